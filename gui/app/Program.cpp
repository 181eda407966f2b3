#include "app/Program.h"

#include "app/PollScheduler.h"
#include "app/UdpCommandChannel.h"
#include "data/DataModule1.h"
#include "forms/ErrorReport.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "medos/MEDOS_ReferansaGonder.h"
#include "medos/MEDOS_TabloGuncelle.h"
#include "transfer/TransferRun.h"
#include "util/Kripto.h"

#include <QCheckBox>
#include <QLineEdit>

#include <functional>

Program::Program(TDM1 &dm, const TfrmMain::Options &options) : frmMain(dm, options)
{
    TfrmMain &w = frmMain;

    QStringList cipherErrors;
    const KriptoParams cipher = KriptoParams::fromSettings(dm.settings(), &cipherErrors);
    auto *channel = new UdpCommandChannel(w, dm.Anahtar, cipher, &w);
    channel->setObjectName(QStringLiteral("IdUDPClient1"));
    w.setUdpChannel(channel);

    // The run reads the counters as the window's first refresh left them.
    auto run = std::make_unique<TransferRun>(dm, w, w, w.runState, w.addresses, [&w] {
        return CounterTexts{w.EditGidecekSayisi->text(), w.EditGUIDAlinacak->text(), w.EditCevapAlinacak->text(),
                            w.EditMEDOSMesajSayisi->text()};
    });
    // The certificate operations read the MEDOS tab's check box as they start.
    auto medos = std::make_unique<MedosDispatcher>(dm, w);
    medos->frame().setPending(&run->pending());
    auto ciftTirnak = [&w] { return w.CheckBoxCiftTirnak->isChecked(); };
    medos->frame().setCiftTirnak(ciftTirnak);
    RegisterReferansaGonder(*medos, ciftTirnak);
    RegisterBelgeIslemleri(*medos);
    RegisterTabloGuncelle(*medos);
    run->hooks().certificates = medos.get();
    TransferRun *kept = run.get();
    w.setMedos(std::move(medos));
    w.setRunEntry(std::move(run));
    w.setScheduler(std::make_unique<PollScheduler>(dm, w, w, w.runState, [kept] { kept->postKept(); }));

    // The cipher's values themselves stay out of the console: they are shared secrets.
    if (!cipherErrors.isEmpty())
        dm.reportSettingProblem(&w, SettingProblem::commandCipher());
    if (const QString timeout = dm.settings().ServiceTimeOutInvalid; !timeout.isEmpty())
        dm.reportSettingProblem(&w, SettingProblem::serviceTimeOut(timeout, dm.ServiceTimeOut));
    // What the data module's creation found (the settings' problems among it).
    for (const QString &warning : dm.startupWarnings())
        w.KonsolaYaz(warning, KIRMIZI);

    // What accepted calls left kept when the program last ended goes in before anything can
    // be sent.
    // A lock that another program holds past the lock wait is said in words.
    const auto startStep = [&dm](const std::function<void()> &step) {
        try {
            step();
        } catch (const DatabaseError &e) {
            ErrorReport::report(dm.startupErrorText(e.message()));
        } catch (...) {
            ErrorReport::report(currentErrorText());
        }
    };
    startStep([kept] { kept->startUp(); });
    startStep([&w] { w.FormCreate(); });
}
