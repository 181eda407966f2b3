// Must not compile: base cannot see the services layer.
#include "GumrukWSDL/GumrukService.h"
