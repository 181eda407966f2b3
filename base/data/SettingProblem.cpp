/*
 * Builds the console lines for dovrek.ini values the program rejects. Each factory pairs the
 * setting's key with a line that quotes the rejected text and names what is used instead. None of
 * them reads the file or judges a value: callers pass the raw text and, where it applies, the
 * fallback they chose.
 */
#include "data/SettingProblem.h"

SettingProblem SettingProblem::lockWait(const QString &text, int ms)
{
    return {QStringLiteral("KilitBeklemeSuresi"),
            QStringLiteral("dovrek.ini: KilitBeklemeSuresi \"%1\" geçersiz (milisaniye, 0 veya üstü bir tam sayı olmalı); "
                           "%2 ms bekleniyor.")
                .arg(text)
                .arg(ms)};
}

SettingProblem SettingProblem::serverCertificateTrust(const QString &text)
{
    return {QStringLiteral("SunucuSertifikasinaGuven"),
            QStringLiteral("dovrek.ini: SunucuSertifikasinaGuven \"%1\" geçersiz (0 veya 1 olmalı); 0 alınıyor: sunucunun "
                           "sertifikası doğrulanır.")
                .arg(text)};
}

SettingProblem SettingProblem::driverKind(const QString &text)
{
    return {QStringLiteral("SurucuTuru"),
            QStringLiteral("dovrek.ini: SurucuTuru \"%1\" geçersiz (boş, FreeTDS, Microsoft ya da Diger olmalı); boş "
                           "alınıyor: sürücü kütüphanesinden tanınır.")
                .arg(text)};
}

SettingProblem SettingProblem::serviceTimeOut(const QString &text, int ms)
{
    // The multi-argument arg fills %1 and %2 in one pass, so any percent markers inside the quoted
    // text stay as written.
    return {QStringLiteral("ServiceTimeOut"),
            QStringLiteral("Servis zaman aşımı ayarı (dovrek.ini, ServiceTimeOut) geçersiz: \"%1\"; %2 ms kullanılıyor.")
                .arg(text, QString::number(ms))};
}

SettingProblem SettingProblem::commandCipher()
{
    // Quotes no value and names only the four keys, so cipher settings never reach the console.
    return {QStringLiteral("KriptoM/R/X/W"),
            QStringLiteral("Komut kanalı şifre ayarları (dovrek.ini, KriptoM/R/X/W) geçersiz.")};
}
