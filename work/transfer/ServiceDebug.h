#pragma once
#include <QString>

#include <functional>

struct RunContext;

// The "Gümrük Servis Debug" dump: writes an answer's XML into
// <appDir>/GumrukServisDebug/<yyyy.mm.dd>/<MesajTipi>_<MesajReferans>.xml as ANSI text with
// CR LF line ends. For diagnosis only; never reports a failure.
// Callers pass no password in either text.
void GumrukServisDebug(const QString &appDir, const QString &MesajTipi, const QString &MesajReferans,
                       const QString &CevapXML);

// The dump of a run's answer when the "Gümrük Servis Debug" box is ticked; a dump that cannot
// be written never stops the run.
void GumrukServisDebug(RunContext &ctx, const QString &MesajTipi, const QString &MesajReferans,
                       const QString &CevapXML);
// The same for an answer whose XML is produced only when the box is ticked: a data set is
// written back to text only for the dump.
void GumrukServisDebug(RunContext &ctx, const QString &MesajTipi, const QString &MesajReferans,
                       const std::function<QString()> &CevapXML);
