#pragma once
// Send for reference (IYO<code>, queue Statu 10) and send for reference with the registered
// declaration (IYS<code>, queue Statu 15) for the twelve certificate types, as operations
// on the certificate frame.
#include "medos/MEDOSFrame.h"

#include <QString>
#include <QStringList>
#include <functional>

class TDM1;

// Registers the 24 operations under the run's names ("ATR_ReferansaGonder_IYO321", ...).
// `ciftTirnak` tells whether the MEDOS tab's "SignedMime alanında \" olacak" box is ticked;
// it is asked at the start of every operation. Without it the box counts as ticked, as the
// window starts.
void RegisterReferansaGonder(MedosDispatcher &d);
void RegisterReferansaGonder(MedosDispatcher &d, std::function<bool()> ciftTirnak);

// The names RegisterReferansaGonder registers, in type order, IYO before IYS.
QStringList ReferansaGonderOperationNames();

// The operation of one type (321 ... 2814); its working files go into dm.appDir().
// Unknown type: DovrekError.
MedosOperation ReferansaGonderOperation(TDM1 &dm, int type, bool withDeclaration, bool ciftTirnak);

// The extension of a document's Uzanti as sent: after the last "." that no "\", "/" or ":"
// follows, ASCII letters upper-cased; empty without such a dot.
QString MEDOS_EvrakUzanti(const QString &uzanti);
