#pragma once
#include "transfer/RunContext.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TDM1;

// The declaration-information query over the ministry's REST API: every DOSYASORGU row at
// MESAJSTATU 0 is asked for once per run; the answer goes into the row's RS_ columns and
// SONUCJSON, the row becomes 10 (answered) or 90 (failed), and the inspection-line colour of
// the declaration file is kept in FAALIYETRAPOREK.HATDURUMU.
//
// The client is its own: a fixed HTTPS address (setting BeyannameAPIAdres replaces it), its
// own time-out, no proxy, HTTP Basic with the data module's service user name and password.
class BeyannameSorgu
{
public:
    // The REST client's own connect and read time-out (the SOAP ServiceTimeOut does not apply).
    static constexpr int DefaultTimeoutMs = 30000;
    // The pause between two requests.
    static constexpr int PauseMs = 1000;

    explicit BeyannameSorgu(RunContext &ctx);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // How the pause between two rows is spent (a blocking sleep unless replaced).
    void setWait(std::function<void(int ms)> wait) { m_wait = std::move(wait); }

    // GumrukDosyaSorgulamaYap: one pass over the rows to query. Errors it does not record in
    // a row (opening the queue, writing a row's error values) end the run.
    void run();

    // "https://" + host + ":8443/BeyannameAPI/Beyanname/BeyannameBilgiGetir".
    static QString builtInAddress(const QString &egeHost);
    // The address of this pass: the setting BeyannameAPIAdres, else the built-in one.
    static QString address(const TDM1 &dm);
    // {"musavirTC":..,"musavirSifre":..,"beyannameNo":..} with every character below U+0020
    // and above U+007F as a \u escape.
    static QByteArray requestBody(const QString &musavirTC, const QString &musavirSifre, const QString &beyannameNo);
    // HATDURUMU of a line colour (exact match): SARI 1, MAVI/MAVİ 2, KIRMIZI 3, YESIL/YEŞİL 4, else 0.
    static int hatDurumu(const QString &renk);
    // One of the six colour texts that update the inspection line.
    static bool isHatRengi(const QString &renk);

private:
    void queryRow(bool first);
    // Writes the columns from `bilgi`, the object "beyannameBilgi" of `answerText`.
    void mapAnswer(const class QJsonObject &bilgi, const QString &answerText);
    void updateInspectionLine(const QString &hat1, const QString &hat2);

    RunContext &m_ctx;
    int m_timeoutMs = DefaultTimeoutMs;
    std::function<void(int)> m_wait;
    QString m_user, m_password, m_address;
};

// The run's hook: one pass with the built-in client settings.
void GumrukDosyaSorgulamaYap(RunContext &ctx);
