#pragma once
// The program's own files as the system gives them: opened without a link followed where a
// link is not meant to be there, written and read whole (a signal or a short write never cuts
// one short unnoticed), their folder's entry synced, and one wording for a name that holds
// something other than a regular file.
#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace posixfile {

// Opens the name without following a link in its place (a link there fails, ELOOP), never
// inherited by a child, again when a signal interrupts it; what it creates only its user
// reads. -1 with errno when it fails.
int openNoFollow(const QString &path, int flags, mode_t mode = 0600);
// The same through links: for a file that a link may reach on purpose.
int openFollowing(const QString &path, int flags, mode_t mode = 0600);

// All of the bytes, or false with errno (ENOSPC for a write that takes nothing).
bool writeAll(int fd, const char *data, qint64 size);
bool writeAll(int fd, const QByteArray &bytes);
// `size` bytes from `offset`, or false with errno (EIO when the file ends first).
bool preadAll(int fd, char *buf, qint64 size, qint64 offset);
// Reads to the end, handing each piece (at most `chunk` bytes) to `take` as it comes; false
// with errno when a read fails.
bool readEach(int fd, const std::function<void(const char *, qint64)> &take, qint64 chunk = qint64(1) << 20);
// Reads to the end, the first `limit` bytes at most; false with errno when a read fails.
bool readAll(int fd, QByteArray *out, qint64 limit);

// The entry of a new, renamed or removed file reaches the disk too: syncs the folder `path`
// is in (nothing when it cannot be opened).
void syncFolderOf(const QString &path);

// What is at the name, without following a link; false with errno.
bool lstatOf(const QString &path, struct stat *st);
void unlinkName(const QString &path);

// The text for a name that holds something other than a regular file (a folder, a link, a
// socket, anything else); empty for a regular file.
QString notAFile(mode_t mode);
// The same for an open file; a file whose type cannot be read is not a regular file. `st`
// (may be null) gets what fstat gave.
QString openedNotAFile(int fd, struct stat *st = nullptr);

// The system's text for an error number.
QString systemError(int code);

} // namespace posixfile
