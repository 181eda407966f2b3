#pragma once
#include <QString>

// Where the work (runs, phases, schema step, MEDOS operations) writes its console lines.
// The main window is the real sink; tests use a recording one. Colour words are
// "KIRMIZI", "YESIL" and "SIYAH"; any other word keeps the previous colour.
inline const QString KIRMIZI = QStringLiteral("KIRMIZI"); // failures
inline const QString YESIL = QStringLiteral("YESIL");     // sent messages, fetched GUIDs
inline const QString SIYAH = QStringLiteral("SIYAH");     // everything else

class ConsoleSink
{
public:
    virtual ~ConsoleSink() = default;
    virtual void KonsolaYaz(const QString &text, const QString &renk) = 0;
    virtual void MEDOSKonsolaYaz(const QString &text, const QString &renk) = 0;
    // A line on the MEDOS pane when `medos`, else on the customs pane.
    void write(bool medos, const QString &text, const QString &renk)
    {
        if (medos)
            MEDOSKonsolaYaz(text, renk);
        else
            KonsolaYaz(text, renk);
    }
};
