#pragma once
#include <QString>
#include <exception>
#include <stdexcept>

// Every error the program raises carries a class name as well as its text: some console
// lines print "<class> hatası oluştu, mesaj : <text>", and tests check the text only.
class DovrekError : public std::runtime_error
{
public:
    DovrekError(const QString &className, const QString &message)
        : std::runtime_error(message.toStdString()), m_className(className), m_message(message) {}
    QString className() const { return m_className; }
    QString message() const { return m_message; }

private:
    QString m_className;
    QString m_message;
};

// A database statement or connection failed.
class DatabaseError : public DovrekError
{
public:
    explicit DatabaseError(const QString &message) : DovrekError(QStringLiteral("EDatabaseError"), message) {}
};

// A value could not be converted (an integer text that is not an integer, ...).
class ConvertError : public DovrekError
{
public:
    explicit ConvertError(const QString &message) : DovrekError(QStringLiteral("EConvertError"), message) {}
};

// The text and the class name of any error, as console lines and error boxes show them.
inline QString errorText(const std::exception &e)
{
    if (const auto *de = dynamic_cast<const DovrekError *>(&e))
        return de->message();
    return QString::fromLocal8Bit(e.what());
}

inline QString errorClassName(const std::exception &e)
{
    if (const auto *de = dynamic_cast<const DovrekError *>(&e))
        return de->className();
    return QStringLiteral("Exception");
}

// The text of the exception being handled, for a catch (...) block.
inline QString currentErrorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Bilinmeyen hata");
    }
}
