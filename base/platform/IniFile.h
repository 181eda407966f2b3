#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// A read-only INI file with the Windows profile rules: section and key names compare
// without regard to case, the first of two equal keys wins, values are trimmed and one
// pair of enclosing double or single quotes is removed; lines starting with ';' are comments.
// The file is UTF-16 (little or big endian) when it starts with that byte-order mark, UTF-8
// with or without one when it decodes as UTF-8, otherwise ANSI (Windows-1254).
class IniFile
{
public:
    // AlsoTrailing: " ; note" after a value is dropped, except inside a quoted value.
    enum class Comments { WholeLine, AlsoTrailing };
    explicit IniFile(const QString &path, Comments comments = Comments::WholeLine);
    static IniFile fromText(const QString &text, Comments comments = Comments::WholeLine);

    bool exists() const { return m_exists; }
    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;

private:
    IniFile() = default;
    void parse(const QString &text, Comments comments);
    bool m_exists = false;
    QHash<QString, QHash<QString, QString>> m_sections; // keys folded to lower case
};
