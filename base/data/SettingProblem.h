#pragma once
#include <QString>

// A value of dovrek.ini that the program cannot take: its key, and the red line that names it
// and says what is taken instead. A secret's value never appears in it (the cipher's line
// names only its keys). Every such line reaches the console through
// TDM1::reportSettingProblem.
struct SettingProblem
{
    QString key;
    QString line;

    // [Veritabani] KilitBeklemeSuresi: not a whole number of milliseconds, 0 or more; ms is waited.
    static SettingProblem lockWait(const QString &text, int ms);
    // [Veritabani] SunucuSertifikasinaGuven: neither 0 nor 1; the certificate is verified.
    static SettingProblem serverCertificateTrust(const QString &text);
    // [Veritabani] SurucuTuru: none of its values; the driver is identified by its library.
    static SettingProblem driverKind(const QString &text);
    // [Ayarlar] ServiceTimeOut: not a positive whole number of milliseconds; ms is used.
    static SettingProblem serviceTimeOut(const QString &text, int ms);
    // [Ayarlar] KriptoM, KriptoR, KriptoX or KriptoW out of its range; the defaults are used.
    static SettingProblem commandCipher();
};
