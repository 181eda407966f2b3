#include "transfer/ServiceAddresses.h"

#include "GumrukWSDL/GumrukService.h"
#include "platform/IniFile.h"
#include "platform/http/HttpClient.h"

#include <QFileInfo>

// Position matters: applyIni and memoLines walk this table by index and treat entry 6,
// FazlaMesaiWSAdres, differently from the first six.
const ServiceAddresses::Entry ServiceAddresses::entries[7] = {
    {"KontrolHizmetiWSAdres", &ServiceAddresses::KontrolHizmetiWSAdres, "/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"},
    {"TescilHizmetiWSAdres", &ServiceAddresses::TescilHizmetiWSAdres, "/EXT/Gumruk/EGE/Provider/TescilWS"},
    {"BeyannameSorgulamaWSAdres", &ServiceAddresses::BeyannameSorgulamaWSAdres, "/EXT/Gumruk/EGE/Provider/GumrukWS"},
    {"HatBildirWSAdres", &ServiceAddresses::HatBildirWSAdres, "/EXT/Gumruk/EGE/Provider/HatBildirWS"},
    {"GumrukIdareleriNotlariWSAdres", &ServiceAddresses::GumrukIdareleriNotlariWSAdres,
     "/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS"},
    {"IGHBWSAdres", &ServiceAddresses::IGHBWSAdres, "/EXT/Gumruk/EGE/Provider/IGHB"},
    {"FazlaMesaiWSAdres", &ServiceAddresses::FazlaMesaiWSAdres, "/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"},
};

ServiceAddresses ServiceAddresses::defaults(const QString &egeHost)
{
    ServiceAddresses a;
    // An empty host takes the provider's default, so no field is left empty: an empty field
    // would fall back to the built-in address, which is plain http for two of the services.
    const QString base = QStringLiteral("https://") + gumruk::providerHost(egeHost) + QStringLiteral(":8443");
    for (const Entry &e : entries)
        a.*(e.field) = base + QLatin1String(e.path);
    return a;
}

void ServiceAddresses::applyIni(const QString &iniPath)
{
    // Without the ini file every address is left as it was.
    if (!QFileInfo(iniPath).isFile())
        return;
    const IniFile ini(iniPath);
    const QString section = QStringLiteral("Adresler");
    // The first six keys always overwrite their fields, and an absent key leaves the field empty;
    // FazlaMesaiWSAdres is replaced only by a non-empty value.
    for (int i = 0; i < 6; ++i)
        this->*(entries[i].field) = ini.readString(section, QLatin1String(entries[i].key), QString());
    const QString fazla = ini.readString(section, QLatin1String(entries[6].key), QString());
    if (!fazla.isEmpty())
        FazlaMesaiWSAdres = fazla;
}

QStringList ServiceAddresses::memoLines() const
{
    QStringList out;
    // Each entry gives its key and displayed URL, with a separator line between entries but not
    // after the last: 7 entries give 20 lines.
    for (int i = 0; i < 7; ++i) {
        out << QLatin1String(entries[i].key) << http::displayUrl(this->*(entries[i].field));
        if (i < 6)
            out << QStringLiteral("---------------------");
    }
    return out;
}
