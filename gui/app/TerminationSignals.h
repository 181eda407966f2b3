#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as an event of the main thread: the handler sets the program's
// stop (stop::requestFromSignal: a run starts no new call, the call on the wire finishes) and
// writes the signal's number into a socket pair, and a notifier on the other end emits
// received() once the event loop turns again, after the run has ended. A signal during a
// database connection attempt ends the process at once (nothing is on the wire then). SIGINT and SIGHUP that the process inherited as ignored (nohup, a background job)
// stay ignored. One instance per process.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override; // the signals' actions return to what they were

    bool installed() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
