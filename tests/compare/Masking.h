#pragma once
// What two runs of the same build are bound to differ in, taken out of a record before two
// records are compared: the times of the run (a date-time of the recording's days keeps its
// shape, each digit a '#'), generated ids (UUIDs, numbered by their first appearance in the
// session, so that an id that names another, a journal entry's removal or a claim, still
// shows which; a journal line's checksum, which covers its id), a database file's device and
// inode, libcurl's elapsed milliseconds, and the texts of one session that another session
// has otherwise (its folder, the fakes' ports, the command channel's port, the instance
// name), each given as a literal with the token that stands for it. Everything else stays as
// it is: a time the fixtures wrote (another year) is compared.
#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class Masking
{
public:
    // Date-times from `first` to `last` (a day more on either side) are the run's own.
    Masking(const QDate &first, const QDate &last);

    // `text` stands for the session's own value (longest first when they overlap).
    void addLiteral(const QString &text, const QString &token);
    // A new session: its literals and its ids go.
    void newSession();

    QString apply(const QString &text);

private:
    bool isRunDate(int year, int month, int day) const;
    QString maskDateTimes(const QString &text) const;
    QString numberIds(const QString &text);

    QDate m_first, m_last;
    QList<QPair<QString, QString>> m_literals;
    QHash<QString, int> m_ids;
};
