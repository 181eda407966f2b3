#pragma once
#include <QList>

class QUdpSocket;

// The command listener's ports, tried in this order.
inline QList<quint16> defaultListenerPorts() { return {40410, 40411, 40412}; }

// The command listener's port: the first of the given ports that can be bound on all IPv4
// addresses, else any free port the system assigns. The port is bound for this socket
// alone (no address sharing), so a port another program holds really counts as taken.
// Returns the port bound; throws DovrekError when not even a free port can be bound.
quint16 bindUdpListener(QUdpSocket &socket, const QList<quint16> &ports = defaultListenerPorts());
