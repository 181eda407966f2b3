#include "transfer/ServiceAddresses.h"

#include "GumrukWSDL/GumrukService.h"
#include "platform/IniFile.h"
#include "platform/http/HttpClient.h"

#include <QFileInfo>

using gumruk::Unit;

const ServiceAddresses::Entry ServiceAddresses::entries[7] = {
    {"KontrolHizmetiWSAdres", &ServiceAddresses::KontrolHizmetiWSAdres, Unit::EGE_KONTROL_WS_PROD},
    {"TescilHizmetiWSAdres", &ServiceAddresses::TescilHizmetiWSAdres, Unit::EGE_TESCIL_WS_PROD},
    {"BeyannameSorgulamaWSAdres", &ServiceAddresses::BeyannameSorgulamaWSAdres, Unit::EGE_GUMRUK_WS_PROD},
    {"HatBildirWSAdres", &ServiceAddresses::HatBildirWSAdres, Unit::EGE_HAT_BILDIR_WS_PROD},
    {"GumrukIdareleriNotlariWSAdres", &ServiceAddresses::GumrukIdareleriNotlariWSAdres, Unit::EGE_GIN_PROD},
    {"IGHBWSAdres", &ServiceAddresses::IGHBWSAdres, Unit::EGE_IGHB_PROD},
    {"FazlaMesaiWSAdres", &ServiceAddresses::FazlaMesaiWSAdres, Unit::EGE_FAZLA_MESAI_WS_PROD},
};

ServiceAddresses ServiceAddresses::defaults(const QString &egeHost)
{
    ServiceAddresses a;
    // An empty host takes the provider's default, so no field is left empty: an empty field
    // would fall back to the built-in address, which is plain http for two of the services.
    const QString base = QStringLiteral("https://") + gumruk::providerHost(egeHost) + QStringLiteral(":8443");
    for (const Entry &e : entries)
        a.*(e.field) = base + QLatin1String(gumruk::serviceRow(e.unit).path);
    return a;
}

void ServiceAddresses::applyIni(const QString &iniPath)
{
    if (!QFileInfo(iniPath).isFile())
        return;
    const IniFile ini(iniPath);
    const QString section = QStringLiteral("Adresler");
    for (int i = 0; i < 6; ++i)
        this->*(entries[i].field) = ini.readString(section, QLatin1String(entries[i].key), QString());
    const QString fazla = ini.readString(section, QLatin1String(entries[6].key), QString());
    if (!fazla.isEmpty())
        FazlaMesaiWSAdres = fazla;
}

QStringList ServiceAddresses::memoLines() const
{
    QStringList out;
    for (int i = 0; i < 7; ++i) {
        out << QLatin1String(entries[i].key) << http::displayUrl(this->*(entries[i].field));
        if (i < 6)
            out << QStringLiteral("---------------------");
    }
    return out;
}
