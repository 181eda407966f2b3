/*
 * Reads INI text from a file or a string into sections of key/value pairs. Section and key names
 * are folded to trimmed lower case both when stored and when looked up. The constructor decodes
 * the file's bytes and hands the text to parse, while fromText parses the given text directly.
 */
#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QStringDecoder>

namespace {
QString fold(const QString &s) { return s.trimmed().toLower(); }

QString decode(const QByteArray &raw)
{
    QByteArray bytes = raw;
    // A leading byte-order mark would otherwise decode as U+FEFF, and then the first line would
    // not start with '['.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // One invalid UTF-8 sequence anywhere sends the whole buffer through the ANSI codec, so the
    // two decodings are never mixed.
    if (!utf8.hasError())
        return text;
    return Ansi::toUnicode(bytes);
}
} // namespace

IniFile::IniFile(const QString &path, Comments comments)
{
    QFile f(path);
    // An unreadable file leaves m_exists false and no sections, and no exception is thrown.
    if (!f.open(QIODevice::ReadOnly))
        return;
    m_exists = true;
    parse(decode(f.readAll()), comments);
}

IniFile IniFile::fromText(const QString &text, Comments comments)
{
    IniFile ini;
    ini.m_exists = true;
    ini.parse(text, comments);
    return ini;
}

void IniFile::parse(const QString &text, Comments comments)
{
    QString section;
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            // A missing ']' takes the rest of the line, so "[Main" and "[Main]x" both give "main".
            section = fold(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            inSection = true;
            // Creates the section even if no key follows it, so hasSection still finds it.
            m_sections[section];
            continue;
        }
        if (!inSection)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = fold(line.left(eq));
        QString value = line.mid(eq + 1).trimmed();
        const bool quoted = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
        if (!quoted && comments == Comments::AlsoTrailing) {
            // A ';' ends the value only when a blank comes before it. For example, "a;b" stays
            // whole but "a ;b" becomes "a".
            for (int i = 1; i < value.size(); ++i) {
                if (value.at(i) == QLatin1Char(';') && value.at(i - 1).isSpace()) {
                    value = value.left(i).trimmed();
                    break;
                }
            }
        }
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        auto &keys = m_sections[section];
        // When a key is repeated, the first value wins.
        if (!keys.contains(key))
            keys.insert(key, value);
    }
}

bool IniFile::hasSection(const QString &section) const { return m_sections.contains(fold(section)); }

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const auto it = m_sections.constFind(fold(section));
    return it != m_sections.constEnd() && it->contains(fold(key));
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const auto it = m_sections.constFind(fold(section));
    if (it == m_sections.constEnd())
        return def;
    const auto kv = it->constFind(fold(key));
    return kv == it->constEnd() ? def : *kv;
}
