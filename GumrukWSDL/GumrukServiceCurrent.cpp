/*
 * Settings are taken from DM1 when it is non-null; otherwise default settings are returned.
 */
#include "GumrukWSDL/GumrukService.h"

#include "data/DataModule1.h"

namespace gumruk {

TransportSettings currentSettings()
{
    return DM1 ? TransportSettings::fromDataModule(*DM1) : TransportSettings();
}

} // namespace gumruk
