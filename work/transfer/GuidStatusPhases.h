#pragma once
#include "transfer/RunContext.h"

#include <QDateTime>
#include <QString>

class TDM1;

// The GUID of the first in-process operation of kind TIPI + 1 on the day of MesajTarihi whose
// reference is MesajRefID; empty when there is none or the call failed (written to the console).
QString IslemSorgula_ve_GUIDGetir(RunContext &ctx, const QString &EDIKODU, const QString &PASSWORD,
                                  const QString &MesajRefID, const QDateTime &MesajTarihi, int TIPI);

// The provider's text for an operation: the Islem of the last status item of
// IslemSonucGetir4, or empty. A failed call is thrown to the caller.
QString IslemSonucGetirDort(RunContext &ctx, const QString &EDIKODU, const QString &Sifre, const QString &GUID);

// Phases of the queue walk on the current DsWsMesajQue row (the driver tests the entry
// conditions and the run mode).
void GuidPhase(RunContext &ctx);   // 16, signed registration without a GUID
void StatusPhase(RunContext &ctx); // 16 or 17

// Reopens DSWsMesaj for the current queue row's WSMQWSMESAJID; false when there is no row.
bool OpenMessageRow(TDM1 &dm);
