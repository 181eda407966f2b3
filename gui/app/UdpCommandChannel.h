#pragma once
#include "util/Kripto.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QUdpSocket;

// What the command channel needs from the main window. TfrmMain implements it; tests use a
// fake. Every method runs on the main thread, inside the handling of one datagram.
class UdpCommandHost
{
public:
    virtual ~UdpCommandHost() = default;

    // "MSJ": one transfer run.
    virtual void BitBtn2Click() = 0;
    // "REF": the counters refresh. Like every counters refresh it ends with
    // UdpCommandChannel::SendCounters(), which sends "CNT:" while a console is registered.
    virtual void BitBtn3Click() = 0;
    // "CLR": empties the customs console.
    virtual void BitBtn5Click() = 0;
    // "GCT:": the channel sets the remote request, calls the deletion, and sets the request
    // back to empty once the deletion has been handled (also when it failed), so a later
    // use of the menu item asks through its dialog instead of resending old credentials.
    // A "GCT:" with more than four ":" (a password holding ":") is not carried out.
    virtual void SetRemoteGeciciTescil(const QString &REMOTE_GeciciEDIKodu,
                                       const QString &REMOTE_GeciciEDISifre,
                                       const QString &REMOTE_GeciciTescilNo) = 0;
    virtual void lemdeKalmGeiciTescilNoSil1Click() = 0;

    // A run is executing right now, further up the stack (a modal box inside it lets the
    // event loop turn). Datagrams that arrive then wait until it has returned. Not the busy
    // flag UygulamaIslemde: a flag left set by a failed clean-up holds back nothing, since
    // only "MSJ" meets the run's own busy guard.
    virtual bool RunExecuting() const = 0;

    // Texts of the status datagrams.
    virtual QString EditGidecekSayisiText() const = 0;
    virtual QString EditGUIDAlinacakText() const = 0;
    virtual QString EditCevapAlinacakText() const = 0;
    virtual QString EditPortText() const = 0;
    virtual QString MemoServisAdresleriText() const = 0; // lines by "\n" or CR LF
    virtual QString Konsol1Text() const = 0;             // lines by "\n" or CR LF
};

// Field KolonNo (from 1) of a ":"-separated text: the characters between the (k-1)-th and
// the k-th ":". A field not closed by ":" is empty.
QString KolonGetir(const QString &GelenStr, int KolonNo);
// Turkish letters that arrived in the Western code page: U+00D0, U+00DD, U+00DE, U+00F0,
// U+00FD, U+00FE become Ğ, İ, Ş, ğ, ı, ş.
QString KarakterDuzelt(const QString &Gelen);

// The local UDP command channel: enciphered commands in, plain status datagrams out to the
// registered console client on 127.0.0.1:44444.
//
// Wiring by the window:
//   channel = new UdpCommandChannel(*this, dm.Anahtar, KriptoParams::fromSettings(...), this);
//   quint16 port = bindUdpListener(socket);  // binds 40410, 40411, 40412, else any port
//   channel->setListener(&socket);
//   EditPort := port;
//   both console panes' change -> channel->Konsol1Change();
//   end of every counters refresh -> channel->SendCounters();
//   k1Click -> channel->Close().
class UdpCommandChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxCommandDatagram = 8192;
    static constexpr quint16 StatusPort = 44444;
    // Largest payload of one UDP datagram over IPv4.
    static constexpr qsizetype MaxStatusDatagram = 65507;
    // Datagrams kept while a run or another command is being handled; more are dropped.
    static constexpr int MaxWaitingDatagrams = 256;

    UdpCommandChannel(UdpCommandHost &host, const QString &Anahtar, const KriptoParams &params,
                      QObject *parent = nullptr);
    ~UdpCommandChannel() override;

    // Takes a socket the window has bound (bindUdpListener); the channel reads it but does
    // not own it.
    void setListener(QUdpSocket *boundSocket);
    quint16 listenerPort() const;
    // Stops the listener and the status sender (program end).
    void Close();

    // Handles one inbound datagram, as read from the listener. Waits in line while another
    // datagram or a run is being handled.
    void IdUDPServer1UDPRead(const QByteArray &datagram);

    bool ConsoleRunning() const { return m_consoleRunning; }
    // A command is being handled (its handler is on the stack).
    bool handling() const { return m_handling; }
    // "CNT:" with the three counters, while a console client is registered.
    void SendCounters();
    // "PRT:", "SER:", "KON:" in that order, while a console client is registered.
    void Konsol1Change();

    // A status datagram cut to one UDP datagram, keeping the newest lines of body.
    static QByteArray fitStatusDatagram(const QByteArray &prefix, const QByteArray &body,
                                        qsizetype maxSize = MaxStatusDatagram);

private:
    void readListener();
    void processWaiting();
    void handle(const QByteArray &datagram);
    void sendStatus(const QString &prefix, const QString &text);

    UdpCommandHost &m_host;
    QString m_key;
    KriptoParams m_params;
    QUdpSocket *m_listener = nullptr;
    QUdpSocket *m_sender = nullptr;
    bool m_consoleRunning = false;
    bool m_handling = false;
    QList<QByteArray> m_waiting;
    QTimer m_retry;
};
