/*
 * Runs a service call in a try block and, on a std::exception, writes the console lines of its
 * GuardedCallKind. failureLines holds the whole mapping from kind to lines, and kinds that open
 * with the same text share one constant. A StopRequested is rethrown after the intercept has seen
 * it; any other error goes first to the intercept, which may answer it in place of the lines.
 */
#include "transfer/GuardedCall.h"

#include "platform/ConsoleSink.h"
#include "platform/Errors.h"

namespace {

const QString kServisCagrilamadi = QStringLiteral("Servis çağrılamadı.");
const QString kMesajGonderilemedi = QStringLiteral("Mesaj gönderilemedi");
const QString kTescilGonderilemedi = QStringLiteral("Tescil mesajı gönderilemedi");

QString hataSatiri(const std::exception &e)
{
    return QStringLiteral("HATA: ") + errorText(e);
}

QString sinifSatiri(const std::exception &e)
{
    return errorClassName(e) + QStringLiteral(" hatası oluştu, mesaj : ") + errorText(e);
}

void failureLines(ConsoleSink &console, GuardedCallKind kind, const std::exception &e)
{
    switch (kind) {
    case GuardedCallKind::Query:
        console.KonsolaYaz(kServisCagrilamadi, KIRMIZI);
        console.KonsolaYaz(hataSatiri(e), KIRMIZI);
        break;
    case GuardedCallKind::Send:
        console.KonsolaYaz(kMesajGonderilemedi, KIRMIZI);
        console.KonsolaYaz(hataSatiri(e), KIRMIZI);
        break;
    case GuardedCallKind::LineQuery:
        console.KonsolaYaz(kMesajGonderilemedi, KIRMIZI);
        break;
    case GuardedCallKind::Control:
        console.KonsolaYaz(kMesajGonderilemedi, KIRMIZI);
        console.KonsolaYaz(sinifSatiri(e), SIYAH);
        break;
    case GuardedCallKind::Registration:
        console.KonsolaYaz(kTescilGonderilemedi, KIRMIZI);
        console.KonsolaYaz(sinifSatiri(e), SIYAH);
        break;
    case GuardedCallKind::Requery:
        // One red line, e.g. "Servis çağrılamadı. HATA: " followed by the error's text.
        console.KonsolaYaz(kServisCagrilamadi + QLatin1Char(' ') + hataSatiri(e), KIRMIZI);
        break;
    case GuardedCallKind::Command:
        console.KonsolaYaz(errorClassName(e) + QStringLiteral(" hatası oluştu. Hata Mesajı : ") + errorText(e), KIRMIZI);
        break;
    // Same lines as Query, but through MEDOSKonsolaYaz.
    case GuardedCallKind::Medos:
        console.MEDOSKonsolaYaz(kServisCagrilamadi, KIRMIZI);
        console.MEDOSKonsolaYaz(hataSatiri(e), KIRMIZI);
        break;
    }
}

} // namespace

bool guardedCall(ConsoleSink &console, GuardedCallKind kind, const std::function<void()> &call,
                 const std::function<bool(const std::exception &)> &intercept)
{
    try {
        call();
        return true;
    } catch (const std::exception &e) {
        // A stop ends the run, not only the call: what the call left half done is undone, and
        // the stop goes on up without failure lines.
        if (dynamic_cast<const StopRequested *>(&e)) {
            if (intercept)
                intercept(e);
            throw;
        }
        // The intercept runs once per failure: above for a stop, here for anything else.
        if (intercept && intercept(e))
            return false;
        failureLines(console, kind, e);
        return false;
    }
}
