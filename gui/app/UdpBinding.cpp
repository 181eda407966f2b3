/*
 * Tries each preferred port in turn and calls abort() after every failed bind so that the next
 * bind starts on a reset socket. Port 0 comes last, and localPort() then reads back the number the
 * system chose. The error text that is thrown is the one left by that final bind.
 */
#include "app/UdpBinding.h"

#include "platform/Errors.h"

#include <QHostAddress>
#include <QUdpSocket>

quint16 bindUdpListener(QUdpSocket &socket, const QList<quint16> &ports)
{
    for (quint16 port : ports) {
        if (socket.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
            return socket.localPort();
        socket.abort(); // a failed bind leaves the socket unusable for the next try
    }
    if (socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress))
        return socket.localPort();
    throw DovrekError(QStringLiteral("EIdCouldNotBindSocket"),
                      QStringLiteral("UDP dinleyicisi başlatılamadı: ") + socket.errorString());
}
