#pragma once
// What the journal of accepted outcomes holds on disk, read as the program's next start reads
// it: the journal and every new one beside it. An emptied journal stays as a file.
#include "transfer/OutcomeJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace journalfiles {

inline QList<journal::Entry> entriesAt(const QString &path)
{
    const QFileInfo fi(path);
    QList<QByteArray> files;
    QStringList names{fi.fileName()};
    names += QDir(fi.absolutePath()).entryList({fi.fileName() + QStringLiteral(".yeni*")}, QDir::Files | QDir::Hidden);
    for (const QString &n : std::as_const(names)) {
        QFile f(QDir(fi.absolutePath()).filePath(n));
        if (f.open(QIODevice::ReadOnly))
            files << f.readAll();
    }
    return journal::parseFiles(files).entries;
}

// No entry left to post.
inline bool holdsNothing(const QString &path)
{
    return entriesAt(path).isEmpty();
}

} // namespace journalfiles
