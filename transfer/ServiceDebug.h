#pragma once
#include <QString>

// The "Gümrük Servis Debug" dump: writes an answer's XML into
// <appDir>/GumrukServisDebug/<yyyy.mm.dd>/<MesajTipi>_<MesajReferans>.xml as ANSI text with
// CR LF line ends. For diagnosis only; never reports a failure.
// Callers pass no password in either text.
void GumrukServisDebug(const QString &appDir, const QString &MesajTipi, const QString &MesajReferans,
                       const QString &CevapXML);
