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

// A database statement or connection failed. Most such errors mean the database refuses
// work (a lost connection, a lock held past the time-out, a full disk) and end the run, so
// nothing more goes out while nothing can be recorded. An error that the row's own data
// causes (a constraint it breaks, a value the column cannot hold, a row that is gone) ends
// only that row's pass.
class DatabaseError : public DovrekError
{
public:
    enum class Cause { Refused, RowData };
    explicit DatabaseError(const QString &message, Cause cause = Cause::Refused)
        : DovrekError(QStringLiteral("EDatabaseError"), message), m_cause(cause) {}
    Cause cause() const { return m_cause; }
    bool rowData() const { return m_cause == Cause::RowData; }

private:
    Cause m_cause;
};

// A value could not be converted (an integer text that is not an integer, ...).
class ConvertError : public DovrekError
{
public:
    explicit ConvertError(const QString &message) : DovrekError(QStringLiteral("EConvertError"), message) {}
    // The usual cases, the value between quotes as it came.
    static ConvertError notInteger(const QString &value)
    {
        return ConvertError(QStringLiteral("'%1' geçerli bir tam sayı değil").arg(value));
    }
    static ConvertError notNumber(const QString &value)
    {
        return ConvertError(QStringLiteral("'%1' geçerli bir sayı değil").arg(value));
    }
    static ConvertError notDecimal(const QString &value)
    {
        return ConvertError(QStringLiteral("'%1' geçerli bir ondalık sayı değil").arg(value));
    }
    static ConvertError notBoolean(const QString &value)
    {
        return ConvertError(QStringLiteral("'%1' geçerli bir mantıksal değer değil").arg(value));
    }
    static ConvertError notDateTime(const QString &value)
    {
        return ConvertError(QStringLiteral("'%1' geçerli bir tarih ve saat değil").arg(value));
    }
};

// The program is stopping (platform/StopRequest.h). Thrown where a run would start a new call
// after a stop: it ends the run through its normal clean-up, and the error reports let it pass
// without a line (the stopping line is written).
class StopRequested : public DovrekError
{
public:
    StopRequested() : DovrekError(QStringLiteral("EStopRequested"), QStringLiteral("Durdurma istendi")) {}
};

// True for an error after which a run must not go on: the database refused a statement, or
// the program is stopping.
inline bool endsRun(const std::exception &e)
{
    if (dynamic_cast<const StopRequested *>(&e))
        return true;
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    return db && !db->rowData();
}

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
