#pragma once
// The certificate operations that work on a certificate MEDOS already holds: status query
// (BelgeBilgi), endorsement request (Vize), number change (BelgeNoDegistir) and the printed
// form (BelgeYazdir), for every certificate type that has them.
#include "medos/MEDOSFrame.h"

#include <QString>
#include <QStringList>

// Registers every *_BelgeDurumGetir, *_VizeIste, *_BelgeNoDegistir and *BelgeYazdir<code>
// operation under the name the run's certificate table gives it.
void RegisterBelgeIslemleri(MedosDispatcher &d);

namespace MedosBelgeIslemleri {
// The names RegisterBelgeIslemleri registers, in the dispatch's type order per family.
QStringList operationNames();
// What a text from the database may contribute to a working file's name (every certificate
// operation that names a working file after its BelgeNo goes through it): letters, digits,
// "-", "_" and "." stay, anything else (path separators, drive colons, control characters)
// becomes "_", so the file always stays in the program's folder.
QString fileNamePart(const QString &text);
// The working files, in the data module's program folder.
QString pdfWorkingFile(const QString &appDir, const QString &belgeNo);
QString numberChangeWorkingFile(const QString &appDir, const QString &belgeNo);
} // namespace MedosBelgeIslemleri
