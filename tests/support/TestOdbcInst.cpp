/*
 * Redirects unixODBC's driver registrations to a temporary folder from construction on, writes
 * that folder's odbcinst.ini on request, and separately reads the machine's own file to find
 * FreeTDS.
 */
#include "support/TestOdbcInst.h"

#include <QFile>

TestOdbcInst::TestOdbcInst()
{
    // Set at construction, so the variable is in place before any ODBC call the test makes.
    qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
}

bool TestOdbcInst::write(const QList<std::pair<QString, QString>> &drivers) const
{
    QFile ini(m_dir.filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    for (const auto &[name, library] : drivers)
        text += '[' + name.toUtf8() + "]\nDriver=" + library.toUtf8() + "\n\n";
    return ini.write(text) == text.size();
}

QString TestOdbcInst::freeTdsLibrary()
{
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    if (!ini.open(QIODevice::ReadOnly))
        return QString();
    bool inFreeTds = false;
    for (const QByteArray &raw : ini.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Any section header ends the FreeTDS section and only an exact [FreeTDS] starts it, so
        // the first Driver= line inside it wins.
        if (line.startsWith(QLatin1Char('[')))
            inFreeTds = line == QLatin1String("[FreeTDS]");
        else if (inFreeTds && line.startsWith(QLatin1String("Driver"), Qt::CaseInsensitive) && line.contains(QLatin1Char('=')))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    }
    return QString();
}
