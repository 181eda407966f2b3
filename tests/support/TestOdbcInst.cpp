#include "support/TestOdbcInst.h"

#include <QFile>

TestOdbcInst::TestOdbcInst()
{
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
