#pragma once
// The program's stop, as every loop and every service call sees it: a signal handler sets it
// (async-signal-safe), and so do the program's own exit commands. A run asks it before each
// call leaves and between its rows, so that a stop ends the run after the call on the wire and
// before the next one: a call cut off by the service manager's kill could be sent again.
#include "platform/Errors.h"

#include <QString>

#include <functional>

namespace stop {

// From a signal handler: async-signal-safe, records the signal's number.
void requestFromSignal(int signalNumber) noexcept;
// From the program's own exit commands; `why` names the command in the stopped line.
void request(const QString &why);
bool requested() noexcept;
// Why the stop came ("SIGTERM", "Programı Kapat komutu", ...); empty while none came.
QString reason();

// Throws StopRequested after a stop, writing the stopping line once. Asked before every call
// leaves, before a call's claim and between a run's rows.
void throwIfRequested();
// Writes the stopping line once, if a stop came: from a call on the wire (libcurl's progress
// callback on the main thread) and at the points above.
void noticeIfRequested();
// Where the stopping line goes (the window's console); without one it goes to standard output.
void setNotice(std::function<void(const QString &)> notice);
// The stopping line itself.
QString stoppingLine();

// Set around a database connection attempt (nothing is on the wire to a service then): a
// termination signal that comes meanwhile ends the process at once, with one line on standard
// error, instead of waiting for a connect that may hang.
class Connecting
{
public:
    Connecting();
    ~Connecting();
    Connecting(const Connecting &) = delete;
    Connecting &operator=(const Connecting &) = delete;

private:
    bool m_outer;
};
// True while a connection attempt is under way (read by the signal handler).
bool connecting() noexcept;
// The bytes the handler writes before it ends the process; made once, outside the handler.
void prepareConnectingExit();

// Back to no stop (tests that run several programs' worth of work in one process).
void clearForTests();

} // namespace stop
