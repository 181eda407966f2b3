/*
 * Builds, overrides and lists the seven customs service addresses, all from one shared table of
 * entries. Each entry pairs an ini key with a member pointer into ServiceAddresses, the service
 * unit whose path ends the address, and the key's rule. defaults() fills every field from the
 * provider host, applyIni() then overlays "ServisAdresleri.ini", and memoLines() shows the result
 * with user information stripped.
 */
#include "transfer/ServiceAddresses.h"

#include "GumrukWSDL/GumrukService.h"
#include "platform/IniFile.h"
#include "platform/http/HttpClient.h"

#include <QFileInfo>

using gumruk::Unit;

const QList<ServiceAddresses::Entry> &ServiceAddresses::entries()
{
    // A function-local static, built on the first call and shared by every later one; its order is
    // the memo's order.
    static const QList<Entry> list = {
        {"KontrolHizmetiWSAdres", &ServiceAddresses::KontrolHizmetiWSAdres, Unit::EGE_KONTROL_WS_PROD, IniRule::Replaces},
        {"TescilHizmetiWSAdres", &ServiceAddresses::TescilHizmetiWSAdres, Unit::EGE_TESCIL_WS_PROD, IniRule::Replaces},
        {"BeyannameSorgulamaWSAdres", &ServiceAddresses::BeyannameSorgulamaWSAdres, Unit::EGE_GUMRUK_WS_PROD,
         IniRule::Replaces},
        {"HatBildirWSAdres", &ServiceAddresses::HatBildirWSAdres, Unit::EGE_HAT_BILDIR_WS_PROD, IniRule::Replaces},
        {"GumrukIdareleriNotlariWSAdres", &ServiceAddresses::GumrukIdareleriNotlariWSAdres, Unit::EGE_GIN_PROD,
         IniRule::Replaces},
        {"IGHBWSAdres", &ServiceAddresses::IGHBWSAdres, Unit::EGE_IGHB_PROD, IniRule::Replaces},
        {"FazlaMesaiWSAdres", &ServiceAddresses::FazlaMesaiWSAdres, Unit::EGE_FAZLA_MESAI_WS_PROD,
         IniRule::ReplacesWhenSet},
    };
    return list;
}

const ServiceAddresses::Entry *ServiceAddresses::entryOf(Unit unit)
{
    // Linear search; the first entry with the unit wins, and null comes back when no entry names
    // it.
    for (const Entry &e : entries())
        if (e.unit == unit)
            return &e;
    return nullptr;
}

ServiceAddresses ServiceAddresses::defaults(const QString &egeHost)
{
    ServiceAddresses a;
    // An empty host takes the provider's default, so no field is left empty: an empty field
    // would fall back to the built-in address, which is plain http for two of the services.
    const QString base = QStringLiteral("https://") + gumruk::providerHost(egeHost) + QStringLiteral(":8443");
    for (const Entry &e : entries())
        a.*(e.field) = base + QLatin1String(gumruk::serviceRow(e.unit).path);
    return a;
}

void ServiceAddresses::applyIni(const QString &iniPath)
{
    if (!QFileInfo(iniPath).isFile())
        return;
    const IniFile ini(iniPath);
    const QString section = QStringLiteral("Adresler");
    for (const Entry &e : entries()) {
        const QString value = ini.readString(section, QLatin1String(e.key), QString());
        // A Replaces key missing from the file reads as an empty string and so empties the field,
        // while a missing FazlaMesaiWSAdres key keeps the default.
        if (e.rule == IniRule::Replaces || !value.isEmpty())
            this->*(e.field) = value;
    }
}

QStringList ServiceAddresses::memoLines() const
{
    QStringList out;
    const QList<Entry> &list = entries();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The separator goes before every entry but the first, so seven entries give 7×2+6 = 20
        // lines.
        if (i > 0)
            out << QStringLiteral("---------------------");
        out << QLatin1String(list.at(i).key) << http::displayUrl(this->*(list.at(i).field));
    }
    return out;
}
