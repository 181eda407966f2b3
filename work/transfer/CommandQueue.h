#pragma once
#include "transfer/RunContext.h"

#include <QDateTime>
#include <QString>

// The command pass of every run: each WSMESAJCOMMAND row is handled ("İŞLEM SORGULA" is the
// one type acted on) and deleted. Errors outside the per-item guard end the run before the
// row is deleted, so the next run handles it again.
void CommandPass(RunContext &ctx);

// Rewrites the MESAJISLEM rows of KullaniciID from the four operation lists (states 0 to 3)
// of the day DateStr. True when the query for state 3 worked and none of its items failed.
bool IslemSorgula_GunlukMesaj(RunContext &ctx, const QString &EDIKODU, const QString &PASSWORD,
                              const QString &DateStr, int KullaniciID);

// An XML dateTime text as local time; invalid when the text is not one.
QDateTime xmlDateTimeToLocal(const QString &text);
