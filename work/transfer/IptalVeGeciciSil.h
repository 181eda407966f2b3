#pragma once
#include "transfer/RunContext.h"

#include <QString>
#include <functional>

class ConsoleSink;
class Dataset;
class TDM1;

// The two corrective commands of the customs query service: cancelling an operation that
// has not finished, and deleting a provisional registration number left in process.

// Entry conditions of the two phases of the queue walk, on the current queue row.
//   cancellation: modes 0, 1, 3, 4; WSMQSTATU 17 with WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL
//   deletion:     modes 0, 1, 3, 4; WSMQSTATU 40 with WSMQGECICITESCILIPTAL
bool SonuclanmamisMesajIptalFaziCalisir(const Dataset &DsWsMesajQue, int runMode);
bool GeciciTescilSilFaziCalisir(const Dataset &DsWsMesajQue, int runMode);

// Cancellation phase on the current row of ctx.dm.DsWsMesajQue (a PhaseHandler of the run;
// it tests its entry condition itself, so calling it on any row is harmless). Sends
// SonuclanmamisIslemdekiMesajiIptalet with the message's EDI code, password and GUID;
// writes the answer into WSSTATUSTR, clears
// the request flags of the message and the queue row, sets WSSIMESAJIPTALEDILDI, and sets
// ctx.KayitiKuyruktanCikart. WSSTATU is not changed.
// A failed call throws before anything is written: the row, its flags and the message stay
// as they were (the driver ends that row's pass with a red line). DSWsMesaj is closed again
// in every case.
void SonuclanmamisMesajIptalFazi(RunContext &ctx);

// Deletion phase on the current row of ctx.dm.DsWsMesajQue (tests its entry condition itself).
// Only a WSMCTESCILNO that holds a capital "P" is sent (IslemdeKalmisGeciciNumaraSil with the
// message's EDI code, password, number and GUID); any other number leaves everything as it
// is. Answer, flags, removal flag and failures as for the cancellation phase.
void GeciciTescilSilFazi(RunContext &ctx);

// The request of a "GCT:" command (TfrmMain's REMOTE_* fields).
struct GeciciTescilUzakIstek
{
    QString REMOTE_GeciciTescilNo;
    QString REMOTE_GeciciEDIKodu;
    QString REMOTE_GeciciEDISifre;
};

// The menu command "İşlemde Kalmış Geçici Tescil No Sil..." (and "GCT:"): the window's
// lemdeKalmGeiciTescilNoSil1Click calls this.
//  - With a remote number, the remote values become the request; otherwise askDialog runs
//    (the window shows TfrmGeciciSil there, which leaves the values in the data module, or
//    an empty number when the operator cancels).
//  - A number holding a capital "P" or "L" is deleted: flags reloaded, service credentials
//    set, IslemdeKalmisGeciciNumaraSil with an empty GUID. A failed call is written to the
//    console in red and goes no further; "SONUÇ: " and the answer follow in every case.
//  - GeciciTescilNo, GeciciEDIKodu and GeciciSifre are emptied at the end, whatever happened.
// Database errors (reloading the flags) are let through to the window's error report.
void lemdeKalmGeiciTescilNoSil(TDM1 &dm, ConsoleSink &console, const QString &BeyannameSorgulamaWSAdres,
                               const GeciciTescilUzakIstek &remote, const std::function<void()> &askDialog);
