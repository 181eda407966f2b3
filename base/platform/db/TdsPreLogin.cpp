/*
 * Probes a SQL Server port with a TDS pre-login over a plain POSIX socket and sorts the reply into
 * an Answer. ask makes one deadline and hands it to connectTo, waitFor and its read loop, so
 * lookup, connecting, sending and reading share a single time budget. preLogin builds the request;
 * encryptionOption parses the payload of a reply that ask has gathered in full.
 */
#include "platform/db/TdsPreLogin.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// VERSION and ENCRYPTION (ENCRYPT_ON), then the terminator; the header's length covers all.
QByteArray preLogin()
{
    QByteArray payload;
    payload += QByteArray("\x00\x00\x0B\x00\x06", 5);
    payload += QByteArray("\x01\x00\x11\x00\x01", 5);
    payload += '\xFF';
    payload += QByteArray("\x0B\x00\x00\x00\x00\x00", 6);
    payload += '\x01';
    QByteArray packet("\x12\x01\x00\x00\x00\x00\x01\x00", 8);
    // The length counts the 8-byte header plus the payload (8 + 18 = 26 here), stored big-endian
    // in bytes 2 and 3.
    const int length = int(payload.size() + packet.size());
    packet[2] = char(length >> 8);
    packet[3] = char(length & 0xFF);
    return packet + payload;
}

// The ENCRYPTION option of a pre-login answer's payload; -1 when it has none.
int encryptionOption(const QByteArray &payload)
{
    // Option entries are five bytes each (token, two-byte offset, two-byte length); the walk stops
    // at the 0xFF terminator or when fewer than five bytes remain. Offsets count from the
    // payload's start.
    for (qsizetype at = 0; at + 5 <= payload.size() && quint8(payload.at(at)) != 0xFF; at += 5) {
        const quint8 token = quint8(payload.at(at));
        const int offset = (quint8(payload.at(at + 1)) << 8) | quint8(payload.at(at + 2));
        const int length = (quint8(payload.at(at + 3)) << 8) | quint8(payload.at(at + 4));
        if (token == 0x01 && length >= 1 && offset < payload.size())
            return quint8(payload.at(offset));
    }
    return -1;
}

bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // Each pass polls for the time still left, clamped to 0 once expired; an interrupted poll
        // is retried, while a time-out or other error gives false.
        const int r = ::poll(&p, 1, int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// A connected socket to one of the host's addresses, or -1.
int connectTo(const QString &host, int port, const QDeadlineTimer &deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    // Addresses are tried in order until one connects or the deadline passes; a failed attempt
    // closes its socket and leaves fd at -1.
    for (addrinfo *a = list; a && fd < 0 && !deadline.hasExpired(); a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        // The socket is non-blocking, so connect usually reports EINPROGRESS; the real outcome is
        // read from SO_ERROR once it turns writable.
        const bool started = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS;
        if (!started || !waitFor(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0
            || error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    return fd;
}

} // namespace

TdsPreLogin::Answer TdsPreLogin::ask(const QString &host, int port, int timeoutMs)
{
    // At least 1 ms, so a zero or negative timeout still makes one short attempt.
    const QDeadlineTimer deadline(qMax(timeoutMs, 1));
    const int fd = connectTo(host, port, deadline);
    if (fd < 0)
        return Answer::NotReached;
    Answer answer = Answer::NoAnswer;
    const QByteArray out = preLogin();
    // MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE; a short send counts as Closed.
    if (::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL) != out.size()) {
        answer = Answer::Closed;
    } else {
        QByteArray in;
        // Should the deadline pass before a full answer, answer stays NoAnswer.
        while (waitFor(fd, POLLIN, deadline)) {
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) { // closed, or reset
                answer = in.isEmpty() ? Answer::Closed : Answer::Other;
                break;
            }
            in.append(chunk, n);
            // The type byte and packet length can be checked only once the 8-byte header is in;
            // bytes past length are ignored.
            if (in.size() < 8)
                continue;
            const int length = (quint8(in.at(2)) << 8) | quint8(in.at(3));
            if (quint8(in.at(0)) != 0x04 || length < 8) {
                answer = Answer::Other;
                break;
            }
            if (in.size() < length)
                continue;
            const int encryption = encryptionOption(in.mid(8, length - 8));
            answer = encryption == 0x00 || encryption == 0x02 ? Answer::NoEncryption
                : encryption == 0x01 || encryption == 0x03    ? Answer::EncryptionOffered
                                                              : Answer::Other;
            break;
        }
    }
    ::close(fd);
    return answer;
}
