#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QStringDecoder>

namespace {
QString fold(const QString &s) { return s.trimmed().toLower(); }

// As the profile functions read a file: UTF-16 by its byte-order mark (the form they write),
// UTF-8 with or without one, else the ANSI code page.
QString decode(const QByteArray &raw)
{
    const auto decoded = [&raw](QStringDecoder::Encoding encoding, qsizetype bom) {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        return QString(decoder(QByteArrayView(raw).sliced(bom)));
    };
    if (raw.startsWith("\xFF\xFE"))
        return decoded(QStringDecoder::Utf16LE, 2);
    if (raw.startsWith("\xFE\xFF"))
        return decoded(QStringDecoder::Utf16BE, 2);
    if (raw.startsWith("\xEF\xBB\xBF"))
        return decoded(QStringDecoder::Utf8, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(raw);
    if (!utf8.hasError())
        return text;
    return Ansi::toUnicode(raw);
}

bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// One pair of enclosing quotes of the same kind, as the profile functions drop them.
bool enclosed(const QString &value)
{
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

// A comment starts at a ';' that follows a blank.
qsizetype commentStart(const QString &value)
{
    for (qsizetype i = 1; i < value.size(); ++i)
        if (value.at(i) == QLatin1Char(';') && value.at(i - 1).isSpace())
            return i;
    return -1;
}

// With trailing comments: a value that opens with a quote runs to the closing quote that
// the end of the line or a comment follows, so a quoted " ;" stays in the value.
QString withoutComment(const QString &value)
{
    if (!value.isEmpty() && isQuote(value.front())) {
        for (qsizetype j = value.indexOf(value.front(), 1); j > 0; j = value.indexOf(value.front(), j + 1)) {
            const QString rest = value.mid(j + 1);
            if (rest.isEmpty() || (rest.front().isSpace() && rest.trimmed().startsWith(QLatin1Char(';'))))
                return value.left(j + 1);
        }
    }
    const qsizetype c = commentStart(value);
    return c < 0 ? value : value.left(c).trimmed();
}
} // namespace

IniFile::IniFile(const QString &path, Comments comments)
{
    QFile f(path);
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
            section = fold(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            inSection = true;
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
        if (comments == Comments::AlsoTrailing)
            value = withoutComment(value);
        if (enclosed(value))
            value = value.mid(1, value.size() - 2);
        auto &keys = m_sections[section];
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
