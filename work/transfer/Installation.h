#pragma once
// The installation that makes the calls: a folder of the program, known by a file in it that
// no copy of the folder shares and no host name changes.
#include <QString>
#include <QStringList>

struct Installation
{
    QString id;
    // The host name at this start: shown in the lines that name the installation, never compared.
    QString workstation;
    QString folder;
    // The machine's own id (/etc/machine-id); empty when the machine has none.
    QString machine;
    // Ids that this folder's file named before this one (a copy, a restored backup, a folder
    // moved to another file system or machine, a file of an older version): claims made
    // under them may be this folder's own, oldest first.
    QStringList formerIds;

    // What tells this machine: its id, and its host name as it is shown.
    struct Machine
    {
        QString id;
        QString hostName;
        static Machine thisOne();
    };

    // Reads "kurulum.kimlik" in `folder`, making it at the first start. The id stays while
    // the file is in the folder it was made in (the folder itself, whatever its name or
    // path on its file system) on the machine it was made on; a copy of the folder, or one
    // on another machine or file system, gets a new id and keeps the one it found among the
    // former ones. The host name is only shown. When a new id cannot be written, the
    // installation is known by its machine and folder (`problem` says why).
    static Installation of(const QString &folder, QString *problem);
    static Installation of(const QString &folder, QString *problem, const Machine &machine);
};
inline const QString kKurulumDosyasi = QStringLiteral("kurulum.kimlik");
