/*
 * Refreshes each reference list in turn. For every list it sends a login request for the list's
 * operation through the frame's port and reads the answer's Sonuc; on Success it merges the items
 * in Veri into the list's table by MEDOSID. Each list runs under its own guardedCall and its own
 * try, so a list that fails leaves the later ones to run, and only StopRequested reaches the
 * caller. All lists share the data module's DsMEDOS_Tablo, which is reopened on each list's table.
 */
#include "medos/MEDOS_TabloGuncelle.h"

#include "data/DataModule1.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_Fonksiyonlar.h"
#include "medos/service20200427.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/GuardedCall.h"

namespace {


// Builds one list's entry with its three console texts. For name "UlkeListesi" and plural
// "güncellemeleri" the success text is "UlkeListesi tablo güncellemeleri başarılı", and the error
// text is "HATA: UlkeListesi tablo güncellemeleri başarısız".
MedosReferenceList list(const char *operation, const char *table, bool withDirectorate, const QString &name,
                        const QString &plural)
{
    return {QString::fromLatin1(operation), QString::fromLatin1(table), withDirectorate,
            name + QStringLiteral(" tablo güncellemesi yapılıyor"),
            name + QStringLiteral(" tablo ") + plural + QStringLiteral(" başarılı"),
            QStringLiteral("HATA: ") + name + QStringLiteral(" tablo ") + plural + QStringLiteral(" başarısız")};
}

// Writes the items into the list's table: each item looked up by MEDOSID from the first row.
void storeItems(Dataset &tablo, const MedosReferenceList &l, const MEDOS_Tablo_Array_Type &items)
{
    // DsMEDOS_Tablo is shared by every list, so it is closed before its statement is swapped for
    // this list's table.
    tablo.close();
    // The table name comes from the fixed list above, never from outside.
    tablo.setSql(QStringLiteral("SELECT * FROM ") + l.table);
    tablo.open();
    for (const MEDOS_Tablo_Type &item : items) {
        // Every item restarts the scan at the first row; reaching eof means no row has this id, so
        // a new row is appended.
        tablo.first();
        while (!tablo.eof() && tablo.asInteger(QStringLiteral("MEDOSID")) != item.Id)
            tablo.next();
        if (tablo.eof())
            tablo.append();
        else
            tablo.edit();
        // Texts are cut to their columns' widths by the dataset.
        tablo.setValue(QStringLiteral("MEDOSID"), item.Id);
        tablo.setValue(QStringLiteral("KODU"), item.Kodu);
        tablo.setValue(QStringLiteral("ADI"), item.Adi);
        // Only a list built with withDirectorate true, which here is the customs offices, writes
        // the two directorate columns; other tables are not asked for them.
        if (l.withDirectorate) {
            tablo.setValue(QStringLiteral("BAGLIOLDUGUMUDURLUKADI"), item.BagliOlduguMudurlukAdi);
            tablo.setValue(QStringLiteral("BAGLIOLDUGUMUDURLUKADRES"), item.BagliOlduguMudurlukAdres);
        }
        // Every row the answer names is set back to not cancelled, including one that was
        // cancelled before.
        tablo.setValue(QStringLiteral("IPTAL"), false);
        tablo.post();
    }
    tablo.close();
}

void refreshList(MedosFrame &frame, const MedosReferenceList &l)
{
    TDM1 &dm = frame.dataModule();
    ConsoleSink &console = frame.console();
    Dataset &tablo = dm.DsMEDOS_Tablo;
    MEDOS_Tablo_Array_Type VeriBilgi;
    guardedCall(
        console, GuardedCallKind::Medos,
        [&] {
            std::unique_ptr<soap::SoapObject> request = frame.loginRequest(l.operation);

            console.MEDOSKonsolaYaz(l.startText, SIYAH);

            service20200427::MedosResponse answer;
            {
                // The port object exists only for this block and is released before the answer is
                // read.
                std::unique_ptr<service20200427::TobbMedosPortType> ws = frame.port();
                answer = ws->call(l.operation, *request);
            }

            MEDOS_Sonuc_Type SonucBilgi;
            MEDOS_Sonuc(answer.Sonuc, SonucBilgi);
            // A Durum that is neither Success nor Error writes nothing to the console and stores
            // nothing.
            if (SonucBilgi.Durum == QLatin1String("Success")) {
                MEDOS_Veri(answer.Veri, VeriBilgi);
                // An empty Veri leaves the table untouched but still prints the success line.
                if (!VeriBilgi.isEmpty())
                    storeItems(tablo, l, VeriBilgi);
                console.MEDOSKonsolaYaz(l.successText, SIYAH);
            } else if (SonucBilgi.Durum == QLatin1String("Error")) {
                console.MEDOSKonsolaYaz(l.errorText, KIRMIZI);
            }
            // VeriBilgi is captured by reference from outside the lambda, so it is emptied here
            // before the guard returns.
            VeriBilgi.clear();
        },
        [&](const std::exception &) {
            // A row still being edited is dropped; the rows already posted stay.
            tablo.close();
            // After a failure the dataset is closed here, so the next list starts from a closed
            // dataset whatever happened in this one.
            return false;
        });
}

} // namespace

const QVector<MedosReferenceList> &MedosReferenceLists()
{
    // Only the first list's success and error texts say "güncellemesi"; the customs
    // offices are spelt with Turkish letters.
    static const QVector<MedosReferenceList> lists = [] {
        QVector<MedosReferenceList> v{
            list("BelgeListesi", "MEDOS_BelgeListesi", false, QStringLiteral("BelgeListesi"),
                 QStringLiteral("güncellemesi")),
            list("GumrukListesi", "MEDOS_GumrukListesi", true, QStringLiteral("GümrükListesi"),
                 QStringLiteral("güncellemeleri")),
            list("UlkeListesi", "MEDOS_UlkeListesi", false, QStringLiteral("UlkeListesi"),
                 QStringLiteral("güncellemeleri")),
            list("BirimListesi", "MEDOS_BirimListesi", false, QStringLiteral("BirimListesi"),
                 QStringLiteral("güncellemeleri")),
            list("DovizListesi", "MEDOS_DovizListesi", false, QStringLiteral("DovizListesi"),
                 QStringLiteral("güncellemeleri")),
            list("EvrakTurListesi", "MEDOS_EvrakTurListesi", false, QStringLiteral("EvrakTurListesi"),
                 QStringLiteral("güncellemeleri")),
        };
        return v;
    }();
    return lists;
}

void MEDOSTabloGuncelle(MedosFrame &frame)
{
    // The lists run in MedosReferenceLists order, each list getting its own try.
    for (const MedosReferenceList &l : MedosReferenceLists()) {
        try {
            refreshList(frame, l);
        } catch (const StopRequested &) {
            throw; // the queue row stays for the next start
        } catch (...) {
            // The console itself failing must not stop the other lists either.
        }
    }
}

void RegisterTabloGuncelle(MedosDispatcher &d)
{
    d.setTabloGuncelle([](MedosFrame &frame) { MEDOSTabloGuncelle(frame); });
}
