#pragma once
#include "platform/ConsoleSink.h"

#include <QList>
#include <QString>
#include <QStringList>

// A console sink that records every line, for tests of the work classes.
class ConsoleCapture : public ConsoleSink
{
public:
    struct Line { QString pane; QString text; QString renk; }; // pane "GUMRUK" or "MEDOS"
    void KonsolaYaz(const QString &text, const QString &renk) override { lines.append({QStringLiteral("GUMRUK"), text, renk}); }
    void MEDOSKonsolaYaz(const QString &text, const QString &renk) override { lines.append({QStringLiteral("MEDOS"), text, renk}); }

    QStringList texts(const QString &pane = QStringLiteral("GUMRUK")) const;
    bool contains(const QString &text, const QString &renk = QString()) const;
    void clear() { lines.clear(); }

    QList<Line> lines;
};
