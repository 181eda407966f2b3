/*
 * Each scenario drives one Session: it starts it, seeds database rows with sql, queues the fake
 * services' replies, sends channel commands (mostly MSJ) and stops it. A failed start returns at
 * once, so the rest of that scenario, its stop included, is skipped. The helpers at the top build
 * the shared rows and reply envelopes, and scenarios() lists every function under its name with a
 * middle member left empty for all but three. Two scenarios stop and start a second time, so the
 * second start meets what the first run left behind.
 */
#include "Scenarios.h"

#include "support/LockingPeer.h"

namespace {

// Passed twice by mesai to rootAnswer; root leaves both of those arguments out.
const QString kAspNet = QString::fromLatin1(FakeAnswers::AspNetNs);

// ---------------------------------------------------------------- rows of the declaration application

void file(Session &s, int id = 1)
{
    // The default id 1 matches the DOSYAID 1 that message writes into every WSMESAJ row, and every
    // scenario that calls message calls file first.
    s.sql(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (%1)").arg(id));
}

// A message with its queue row (the same key), queued at `statu`.
void message(Session &s, int id, int tipi, int statu, const QString &ref, const QString &xml, const QString &guid = QString(),
             const QString &flags = QStringLiteral("0, 0, 0"), const QString &tescilNo = QString())
{
    // Successive single-argument arg calls fill the lowest remaining marker, so id, tipi, ref and
    // statu take %1 to %4 and the last call fills %5 to %7. Only the XML has its single quotes
    // doubled, on a copy, so the caller's string is unchanged; ref, guid and tescilNo go in as
    // they are, and the callers here pass them without quotes.
    s.sql(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU, WSSTATUSTR,"
                         " WSGUID, WSMESAJXML, WSYENISISTEMMESAJTIPI, WSMCTESCILNO, WSSORGUSAYAC)"
                         " VALUES (%1, 1, %2, '%3', 'EDI77', 'pw77', %4, 'eski', '%5', '%6', 0, '%7', 0)")
              .arg(id)
              .arg(tipi)
              .arg(ref)
              .arg(statu)
              .arg(guid, QString(xml).replace(QLatin1Char('\''), QStringLiteral("''")), tescilNo));
    // The queue row takes the message's id both as its own key and as WSMQWSMESAJID; flags is
    // pasted in as the last three values, so it has to be three comma-separated numbers, as the
    // default "0, 0, 0" is.
    s.sql(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                         " WSMQMESAJZAMANI, WSMQMESAJGONDERIMZAMANI, WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                         " WSMQGECICITESCILIPTAL) VALUES (%1, %1, '%2', '%3', %4, %5, '2024-03-06 09:00:00',"
                         " '2024-03-07 10:15:00', %6)")
              .arg(id)
              .arg(ref, guid)
              .arg(statu)
              .arg(tipi)
              .arg(flags));
}

// The ref appears twice, as RefID and inside Beyanname_no.
QString declarationXml(const QString &ref)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Gelen><RefID>%1</RefID><KullaniciAdi>m</KullaniciAdi>"
                          "<Sifre>s</Sifre><BeyannameBilgi><Beyanname_no>B-%1</Beyanname_no><Kap_adedi>3</Kap_adedi>"
                          "<Brut_agirlik>12,5</Brut_agirlik></BeyannameBilgi></Gelen>")
        .arg(ref);
}

void declaration(Session &s, int id, const QString &ref)
{
    // A tipi 0 message queued at statu 10 with this XML and no GUID.
    message(s, id, 0, 10, ref, declarationXml(ref));
}

void signedRegistration(Session &s, int id, const QString &ref)
{
    // A tipi 1 message at statu 12 with empty XML; the signed content is written afterwards by the
    // UPDATE, cast to a BLOB in WSIMZALANMISXML, with the ref in its text.
    message(s, id, 1, 12, ref, QString());
    s.sql(QStringLiteral("UPDATE WSMESAJ SET WSIMZALANMISXML = CAST('IMZALI-BEYANNAME-%1' AS BLOB) WHERE WSMESAJID = %2")
              .arg(ref)
              .arg(id));
}

// ---------------------------------------------------------------- answers

FakeReply root(const QString &operation, const QString &content)
{
    // The answer element is the operation name plus "Response": "Kontrol" gives "KontrolResponse".
    return FakeReply::envelope(FakeAnswers::rootAnswer(operation + QStringLiteral("Response"), content));
}

FakeReply mesai(const QString &operation, const QString &content)
{
    // Same as root, but with kAspNet given for the two extra rootAnswer arguments.
    return FakeReply::envelope(FakeAnswers::rootAnswer(operation + QStringLiteral("Response"), content, kAspNet, kAspNet));
}

FakeReply dataSet(const QString &operation, const QList<FakeAnswers::Item> &items)
{
    return FakeReply::envelope(FakeAnswers::dataSetAnswer(operation, items));
}

FakeReply text(const QString &operation, const QString &answer)
{
    // The answer is escaped before queryAnswer wraps it.
    return FakeReply::envelope(FakeAnswers::queryAnswer(operation, FakeAnswers::escape(answer)));
}

FakeReply medos(const QString &operation, const QString &sonuc, const QString &veri = QStringLiteral("{}"))
{
    // The body is built here in the urn:TobbMedos namespace; Sonuc and Veri carry JSON text and
    // are escaped, and Veri defaults to an empty JSON object.
    return FakeReply::envelope(QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc><Veri>%3</Veri></%1Response>")
                                   .arg(operation, FakeAnswers::escape(sonuc), FakeAnswers::escape(veri)));
}

const QString kMedosSuccess = QStringLiteral(R"({"Durum":"Success","Aciklama":"Tamam"})");

// ---------------------------------------------------------------- the scenarios

// The start on a new database and the commands of the channel that send nothing queued.
void commands(Session &s)
{
    if (!s.start())
        return;
    s.command(QStringLiteral("REF"));
    s.reply(Service::Gumruk, text(QStringLiteral("IslemdeKalmisGeciciNumaraSil"), QStringLiteral("Geçici numara silindi")));
    // The trailing colon is the only difference from the next command, which its comment treats as
    // carrying no number.
    s.command(QStringLiteral("GCT:EDI5:gizliSifre:24P77:"));
    s.command(QStringLiteral("GCT:EDI5:gizliSifre:24P78")); // no number: nothing is asked
    s.command(QStringLiteral("MSJ"));                       // nothing queued
    s.stop();
}

// Declarations sent for control (accepted and followed up by the status and result queries in
// the same pass, and one answered with an error), a line query and a notes query.
void controlSend(Session &s)
{
    if (!s.start())
        return;
    file(s);
    declaration(s, 1, QStringLiteral("R-1"));
    // Row 2 is tipi 3 and row 3 tipi 4, each with its own XML, both queued at statu 10 beside the
    // two declarations at rows 1 and 4.
    message(s, 2, 3, 10, QStringLiteral("H-2"),
            QStringLiteral("<Hat><Gelen><RefID>H-2</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
                           "<hatBilgi><Gumruk_idaresi>340100</Gumruk_idaresi><Kullanici_kodu>K1</Kullanici_kodu>"
                           "<Beyanname_no>24340100EX000001</Beyanname_no></hatBilgi></Gelen></Hat>"));
    message(s, 3, 4, 10, QStringLiteral("N-3"),
            QStringLiteral("<GINServiceReqRes><Gelen><RefID>N-3</RefID><KullaniciAdi>u</KullaniciAdi><Sifre>p</Sifre><ginBilgi>"
                           "<Gumruk_idaresi>340100</Gumruk_idaresi><Muhur_no>12</Muhur_no><Cikis_suresi>3</Cikis_suresi>"
                           "</ginBilgi></Gelen></GINServiceReqRes>"));
    declaration(s, 4, QStringLiteral("R-4"));
    // Two Kontrol replies, one accepted with GUID G-1 and one an error; G-1 comes back below with
    // ref R-1 in the state query.
    s.reply(Service::Kontrol, root(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("Kontrol Edildi ş"))));
    s.reply(Service::Kontrol, root(QStringLiteral("Kontrol"), FakeAnswers::rootError(QStringLiteral("Beyanname hatalı: kap adedi"))));
    s.reply(Service::HatBildir, root(QStringLiteral("HatBildir"), FakeAnswers::rootResponse(QStringLiteral("HG-2"), QStringLiteral("Hat alındı"))));
    // The GIN answer carries an empty GUID.
    s.reply(Service::Gin, root(QStringLiteral("GINServiceReqRes"), FakeAnswers::rootResponse(QString(), QStringLiteral("Not alındı"))));
    // The first declaration's state (correct) and result; the other queries get HTTP 500.
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula3"),
                                     {FakeAnswers::listItem(QStringLiteral("R-1"), QStringLiteral("G-1"), QStringLiteral("1"),
                                                            QStringLiteral("2024-03-07T10:20:00"))}));
    s.reply(Service::Gumruk,
            dataSet(QStringLiteral("IslemSonucGetir"),
                    {FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>24340100IM000001</Beyanname_no>"
                                                           "<Tescil_tarihi>2024-03-07</Tescil_tarihi></sonuc>"),
                                            QStringLiteral("<g/>"))}));
    s.command(QStringLiteral("MSJ"));
    s.command(QStringLiteral("MSJ")); // what the first run left at 16 and 17
    s.stop();
}

// Signed registrations: one accepted with its GUID, one answered with an error that the
// operation list then resolves (the record held back meanwhile).
void registration(Session &s)
{
    if (!s.start())
        return;
    file(s);
    signedRegistration(s, 1, QStringLiteral("T-1"));
    signedRegistration(s, 2, QStringLiteral("T-2"));
    s.reply(Service::Tescil, root(QStringLiteral("Tescil"), FakeAnswers::rootResponse(QStringLiteral("TG-1"), QStringLiteral("Tescil alındı"))));
    // The second registration's error; the IslemSorgula list below resolves it, with T-0 matching
    // no row and T-2 coming with GUID TG-2.
    s.reply(Service::Tescil, root(QStringLiteral("Tescil"), FakeAnswers::rootError(QStringLiteral("Hata oluştu: mesaj daha önce gönderilmiş"))));
    // The state query for T-1, with the GUID TG-1 the first Tescil reply gave it.
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula3"),
                                     {FakeAnswers::listItem(QStringLiteral("T-1"), QStringLiteral("TG-1"), QStringLiteral("0"),
                                                            QStringLiteral("2024-03-07T10:20:00"))}));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula"),
                                     {FakeAnswers::listItem(QStringLiteral("T-0"), QStringLiteral("TG-0"), QStringLiteral("0"),
                                                            QStringLiteral("2024-03-07T09:00:00")),
                                      FakeAnswers::listItem(QStringLiteral("T-2"), QStringLiteral("TG-2"), QStringLiteral("0"),
                                                            QStringLiteral("2024-03-07T10:21:00"))}));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The status and result queries of messages already sent: in process (with the provider's
// detail text at the second count), faulty, cancelled, and a result fetched by reference.
void queries(Session &s)
{
    if (!s.start())
        return;
    file(s);
    // Rows 1 to 4 carry GUIDs QG-1 to QG-4 and no XML.
    message(s, 1, 0, 17, QStringLiteral("Q-1"), QString(), QStringLiteral("QG-1"));
    // Only row 1 starts with a query count of 1; message writes 0 for the others.
    s.sql(QStringLiteral("UPDATE WSMESAJ SET WSSORGUSAYAC = 1 WHERE WSMESAJID = 1"));
    message(s, 2, 0, 17, QStringLiteral("Q-2"), QString(), QStringLiteral("QG-2"));
    message(s, 3, 0, 19, QStringLiteral("Q-3"), QString(), QStringLiteral("QG-3"));
    message(s, 4, 0, 118, QStringLiteral("Q-4"), QString(), QStringLiteral("QG-4"));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula3"),
                                     {FakeAnswers::listItem(QStringLiteral("Q-1"), QStringLiteral("QG-1"), QStringLiteral("0"),
                                                            QStringLiteral("2024-03-07T10:20:00"))}));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir4"), {FakeAnswers::statusItem(QStringLiteral("Muayenede"))}));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula3"),
                                     {FakeAnswers::listItem(QStringLiteral("Q-2"), QStringLiteral("QG-2"), QStringLiteral("3"),
                                                            QStringLiteral("2024-03-07T10:20:00"))}));
    // One answer holds an error item and a reply item together.
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir"),
                                     {FakeAnswers::errorItem(QStringLiteral("Beyanname bulunamadı")),
                                      FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Hata>Kap adedi</Hata></sonuc>"),
                                                             QStringLiteral("<g/>"))}));
    s.reply(Service::Gumruk,
            dataSet(QStringLiteral("IslemSonucGetir1"),
                    {FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>24340100IM000004</Beyanname_no></sonuc>"),
                                            QStringLiteral("<g/>"))}));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// A message in process cancelled (one cancellation refused by a fault), and provisional
// numbers deleted from the queue (one whose number is no provisional one waits).
void cancellation(Session &s)
{
    if (!s.start())
        return;
    file(s);
    // The flags set WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL for rows 1 and 4 and
    // WSMQGECICITESCILIPTAL for rows 2 and 3, and the two UPDATEs below set the matching WSMESAJ
    // columns.
    message(s, 1, 1, 17, QStringLiteral("C-1"), QString(), QStringLiteral("CG-1"), QStringLiteral("0, 1, 0"));
    // Rows 2 and 3 differ only in ref, GUID and tescilNo, 5P5 against 5L5.
    message(s, 2, 1, 40, QStringLiteral("C-2"), QString(), QStringLiteral("CG-2"), QStringLiteral("0, 0, 1"), QStringLiteral("5P5"));
    message(s, 3, 1, 40, QStringLiteral("C-3"), QString(), QStringLiteral("CG-3"), QStringLiteral("0, 0, 1"), QStringLiteral("5L5"));
    message(s, 4, 1, 17, QStringLiteral("C-4"), QString(), QStringLiteral("CG-4"), QStringLiteral("0, 1, 0"));
    s.sql(QStringLiteral("UPDATE WSMESAJ SET WSSONUCLANMAMISISLEMDEKIMESAJIPTAL = 1 WHERE WSMESAJID IN (1, 4)"));
    s.sql(QStringLiteral("UPDATE WSMESAJ SET WSGECICITESCILIPTAL = 1 WHERE WSMESAJID IN (2, 3)"));
    // By the comments on the two 500s, the first and last rows' state queries take the first and
    // fourth of these five Gumruk replies.
    s.reply(Service::Gumruk, FakeReply::httpStatus(500)); // the first one's state
    s.reply(Service::Gumruk, FakeReply::fault(QStringLiteral("Servis meşgul")));
    s.reply(Service::Gumruk, text(QStringLiteral("IslemdeKalmisGeciciNumaraSil"), QStringLiteral("Silindi")));
    s.reply(Service::Gumruk, FakeReply::httpStatus(500)); // the last one's state
    s.reply(Service::Gumruk, text(QStringLiteral("SonuclanmamisIslemdekiMesajiIptalet"), QStringLiteral("İptal edildi")));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// An authorised consignor's ready notification with its declarations and sender, sent and its
// result fetched in the same pass.
void readyNotification(Session &s)
{
    if (!s.start())
        return;
    // User 7 is the IGHB row's MESAJGONDEREN and address 3 its ADRESID, so both are inserted
    // before the row that names them.
    s.sql(QStringLiteral("INSERT INTO KULLANICI (KULLANICIID, LOGONADI, WSKULLANICI, WSSIFRE) VALUES (7, 'ali', 'wsali', 'gizli')"));
    s.sql(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (3, '1234567890')"));
    // MESAJGUID starts empty, while CEVAPSTR and CEVAPXML hold old text.
    s.sql(QStringLiteral("INSERT INTO IGHB (IGHBID, REFID, TESISKODU, GUMRUKKODU, ADRESID, PLAKABILGISI, STATU, MESAJIGONDEREN,"
                         " MESAJGUID, CEVAPSTR, CEVAPXML) VALUES (1, 'I-1', 'TES-9', '340100', 3, '34 AB 123', 1, 7, '', 'eski',"
                         " 'eski xml')"));
    // Two declaration numbers under IGHBID 1, in one multi-row insert.
    s.sql(QStringLiteral("INSERT INTO IGHBBEYANNAME (IGHBID, TESCILNO) VALUES (1, '24340100EX000001'), (1, '24340100EX000002')"));
    s.reply(Service::Ighb, root(QStringLiteral("IGHB"), FakeAnswers::rootResponse(QStringLiteral("IG-1"), QStringLiteral("Kuyrukta"))));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir"),
                                     {FakeAnswers::replyItem(QStringLiteral("<?xml version=\"1.0\" ?><IGHBSonuc><Hatalar></Hatalar></IGHBSonuc>"),
                                                             QStringLiteral("<IGHB/>"))}));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// Twenty columns, matched one to one by the twenty values of overtimeValues; a column added here
// needs a value at the same place there.
QString overtimeColumns()
{
    return QStringLiteral("KULLANICIADI, SIFRE, REFID, IP, ISLEMTIPI, BEYANNAMENO, IRTIBATADSOYAD, IRTIBATTELEFONNO, GUMRUKSAHASINDA,"
                          " BASLANGICZAMANI, ADRES, UZAKLIK, GLOBALHESAPTANODEME, GLOBALHESAPID, GUMRUKKODU, FIRMAVERGINO,"
                          " ODEMEYAPACAKFIRMAVERGINO, OZBYSAYISI, NCTSSAYISI, ARACADEDI");
}

// Only the ref varies; every other value is fixed.
QString overtimeValues(const QString &ref)
{
    return QStringLiteral("'musavir1', 'gizli', '%1', '10.0.0.5', 'IHR', '24340100EX000001', 'Ayşe Yılmaz', '5551234', 'GICI',"
                          " '2024-03-07 10:05:00', 'Liman cad. 5', 12, 1, 'GH-9', '340100', '1234567890', '9876543210', 2, 3, 4")
        .arg(ref);
}

// An overtime application and the cancellation of another, each followed by its result query.
void overtime(Session &s)
{
    if (!s.start())
        return;
    // The two-argument arg fills %1 with the columns and %2 with the values in one pass. Row 1 at
    // STATU 1 has no MESAIID yet; row 2 at STATU 20 carries MESAIID M-5 and MESAJGUID G-APP.
    s.sql(QStringLiteral("INSERT INTO FAZLAMESAI (FAZLAMESAIID, %1, STATU) VALUES (1, %2, 1)").arg(overtimeColumns(), overtimeValues(QStringLiteral("FM-1"))));
    s.sql(QStringLiteral("INSERT INTO FAZLAMESAI (FAZLAMESAIID, %1, STATU, MESAIID, MESAJGUID, MESAJDURUM) VALUES (2, %2, 20, 'M-5',"
                         " 'G-APP', 'eski')")
              .arg(overtimeColumns(), overtimeValues(QStringLiteral("FM-2"))));
    // Application reply, then cancellation reply on the FazlaMesai fake, followed by two
    // IslemSonucGetir answers, the second with no items.
    s.reply(Service::FazlaMesai, mesai(QStringLiteral("FazlaMesaiBasvuru"), FakeAnswers::rootResponse(QStringLiteral("FG-1"), QStringLiteral("Alındı"))));
    s.reply(Service::FazlaMesai, mesai(QStringLiteral("FazlaMesaiBasvuruIptal"), FakeAnswers::rootResponse(QStringLiteral("FI-2"), QStringLiteral("İptal alındı"))));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir"), {FakeAnswers::statusItem(QStringLiteral("İşlemde"))}));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir"), {}));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The three global-account requests: an application, a cancellation and a balance transfer.
void globalAccount(Session &s)
{
    if (!s.start())
        return;
    const QString columns = QStringLiteral("BASVURUID, HESAPID, KULLANICIADI, SIFRE, REFID, IP, ODEMEYAPACAKFIRMAVERGINO, ADRES,"
                                           " GUMRUKKODU, MIKTAR, TRANSFERHESAPID, MESAJDURUM, TRANSFERMESAJDURUM, STATU");
    // Rows 1, 2 and 3 at STATU 1, 20 and 30. Once %1 holds the columns, arg(id) fills every %2,
    // the key and the H- and GH- codes (2 gives H-2 and GH-2), and arg(statu) fills %3; fourteen
    // columns, fourteen values.
    for (const auto &[id, statu] : {std::pair{1, 1}, std::pair{2, 20}, std::pair{3, 30}})
        s.sql(QStringLiteral("INSERT INTO GLOBALHESAPBASVURU (%1) VALUES (%2, 'H-%2', 'musavir2', 'sifre2', 'GH-%2', '10.1.1.1',"
                             " '1112223334', 'Merkez', '340100', 1500.50, 'H-9', 'eski', 'eskiT', %3)")
                  .arg(columns)
                  .arg(id)
                  .arg(statu));
    s.reply(Service::FazlaMesai, mesai(QStringLiteral("GlobalHesapBasvuru"), FakeAnswers::rootResponse(QStringLiteral("GA-1"), QStringLiteral("Alındı"))));
    // Only the cancellation is answered with an error.
    s.reply(Service::FazlaMesai, mesai(QStringLiteral("GlobalHesapBasvuruIptal"), FakeAnswers::rootError(QStringLiteral("Hesap bulunamadı"))));
    s.reply(Service::FazlaMesai, mesai(QStringLiteral("GlobalHesapBakiyeTransfer"), FakeAnswers::rootResponse(QStringLiteral("GT-3"), QStringLiteral("Alındı"))));
    // As in overtime, one status answer and one empty answer follow the requests.
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir"), {FakeAnswers::statusItem(QStringLiteral("İşlemde"))}));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSonucGetir"), {}));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The command queue: the day's operation list asked for each state, answered with items, a
// fault and an empty list; a command of another kind is removed unread.
void commandQueue(Session &s)
{
    if (!s.start())
        return;
    // PARAMETER3 writes month and day without leading zeros, a form the masking's ISO pattern
    // accepts.
    s.sql(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE, PARAMETER1, PARAMETER2, PARAMETER3, KULLANICIID)"
                         " VALUES ('İŞLEM SORGULA', 'E77', 'P77', '2024-3-7', 7)"));
    // A command of another type, with no parameters.
    s.sql(QStringLiteral("INSERT INTO WSMESAJCOMMAND (COMMANDTYPE) VALUES ('başka')"));
    // Four IslemSorgula answers: two items, the second with a time field that is no date-time,
    // then a fault, an empty data set built directly, and one item at state 3.
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula"),
                                     {FakeAnswers::listItem(QStringLiteral("R1"), QStringLiteral("G1"), QStringLiteral("0"),
                                                            QStringLiteral("2024-03-07T10:20:30")),
                                      FakeAnswers::listItem(QStringLiteral("R2"), QStringLiteral("G2"), QStringLiteral("0"), QStringLiteral("bozuk"))}));
    s.reply(Service::Gumruk, FakeReply::fault(QStringLiteral("Sunucu hatası")));
    s.reply(Service::Gumruk, FakeReply::envelope(FakeAnswers::queryAnswer(QStringLiteral("IslemSorgula"), FakeAnswers::emptyDataSet())));
    s.reply(Service::Gumruk, dataSet(QStringLiteral("IslemSorgula"),
                                     {FakeAnswers::listItem(QStringLiteral("R3"), QStringLiteral("G3"), QStringLiteral("3"),
                                                            QStringLiteral("2024-03-07T11:00:00"))}));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The declaration-information query over REST.
void declarationQuery(Session &s)
{
    if (!s.start())
        return;
    file(s);
    // The query row, id 7 on file 1, names the declaration number that the JSON answer below
    // repeats.
    s.sql(QStringLiteral("INSERT INTO DOSYASORGU (DOSYASORGUID, DOSYAID, MUSAVIRTC, MUSAVIRSIFRE, BEYANNAMENO, MESAJSTATU)"
                         " VALUES (7, 1, '12345678901', 'pw', '24340100IM000123', 0)"));
    // Every key the query reads.
    s.reply(Service::BeyannameApi,
            FakeReply::httpStatus(
                200,
                QStringLiteral(
                    R"({"beyannameBilgi":{"beyannameNo":"24340100IM000123","rejim":"4000","tescilTarihi":"2024-03-07T10:15:00",)"
                    R"("kabulTarihi":"2024-03-07T11:00:05.123","kapanmaTarihi":"2024-03-08T09:00:00","imzaSahibi":"Ayşe Yılmaz",)"
                    R"("gumruk":"340100","tahsilatBankaAdi":"Ziraat Bankası","tahsilatZamani":"2024-03-07T12:30:45+03:00",)"
                    R"("tahsilatTutari":1234.56,"gonderici":"ACME GmbH","alici":"Dovrek Ltd","ekCeza":"","tahakkukEdilen":1000.5,)"
                    R"("beyannameOzetBilgi":"özet","muayeneDurum":"Muayene edildi","statu":"Kapandı",)"
                    R"("muayeneTarihi":"2024-03-07T14:00:00","gumrukBitisTarihi":"2024-03-07T16:45:00","hat1":"KIRMIZI",)"
                    R"("muayeneMemuru":"Mehmet Öz","teslimSekli":"FOB","odemeSekli":"Peşin","toplamIstKiymet":45000.25,)"
                    R"("faturaBedeli":40000,"faturaDovizi":"EUR","navlun":3000.1,"navlunDovizi":"USD","sigorta":150,)"
                    R"("sigortaDovizi":"TRY","hat2":"","vergiler":"KDV:100;GV:20","aciklama":"açıklama",)"
                    R"("iptalTarihi":"0001-01-01T00:00:00","rejimBitisTarihi":"2024-09-07T00:00:00","duzeltmeVarmi":true,)"
                    R"("sevkBildirimNo":"SB-1","mesaiBilgileri":"Mesai yok","ekTahakkukCezaKarariBilgileri":"EK-1",)"
                    R"("dogrulamaUrl":"https://dogrula.example/b?no=1&k=2","basitlestirilmisUsulKodu":"BU1",)"
                    R"("kalemAcmaMiktarBilgileri":[{"kalemNo":1,"miktar":2.5,"birim":"Çift"}]}})")
                    .toUtf8(),
                "application/json; charset=utf-8"));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The MEDOS queue: a refresh of the reference lists, then a certificate sent for reference,
// an endorsement requested and a number changed, one row a run.
void medosOperations(Session &s)
{
    if (!s.start())
        return;
    file(s);
    // Queue row 1, MessageType 0, points at no document (BelgeID 0).
    s.sql(QStringLiteral("INSERT INTO MEDOS_MessageQue (QUEID, MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                         " VALUES (1, 0, 0, 0, '12345678901', 'gizli')"));
    // The three statuses for the MessageType 321 rows; certificate row i+1 gets queue id i+2,
    // because queue id 1 is taken above.
    const QList<int> operations = {10, 20, 30};
    for (int i = 0; i < operations.size(); ++i) {
        const int id = i + 1;
        // Each certificate row uses its id for ATRID and BelgeSira and in the B- and E- numbers,
        // with both signed parts as BLOBs and one pdf document row.
        s.sql(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (ATRID, DOSYAID, BelgeSeri, BelgeSira, BelgeNo, EskiBelgeNo, Statu,"
                             " SignedMime_Signed, BNDSignedMime_Signed) VALUES (%1, 1, 'A', %1, 'B-%1', 'E-%1', 0,"
                             " CAST('imzali' AS BLOB), CAST('bnd-imzali' AS BLOB))")
                  .arg(id));
        s.sql(QStringLiteral("INSERT INTO MEDOS_ATR_Evraklar (ATRID, EvrakTurId, Uzanti, EvrakBase64) VALUES (%1, 3, 'pdf',"
                             " CAST('belge' AS BLOB))")
                  .arg(id));
        s.sql(QStringLiteral("INSERT INTO MEDOS_MessageQue (QUEID, MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                             " VALUES (%1, 321, %2, %3, '12345678901', 'gizli')")
                  .arg(id + 1)
                  .arg(id)
                  .arg(operations.at(i)));
    }
    const QStringList lists = {QStringLiteral("BelgeListesi"), QStringLiteral("GumrukListesi"), QStringLiteral("UlkeListesi"),
                               QStringLiteral("BirimListesi"), QStringLiteral("DovizListesi"), QStringLiteral("EvrakTurListesi")};
    // Six list replies, each with the success JSON; GumrukListesi has one item with two extra
    // fields, the others two items each.
    for (const QString &list : lists)
        s.reply(Service::Medos,
                medos(list, kMedosSuccess,
                      list == QLatin1String("GumrukListesi")
                          ? QStringLiteral(R"([{"Id":4,"Kodu":"D","Adi":"Dört","BagliOlduguMudurlukAdi":"Müdürlük","BagliOlduguMudurlukAdres":"Adres"}])")
                          : QStringLiteral(R"([{"Id":4,"Kodu":"D","Adi":"Dört"},{"Id":5,"Kodu":"B","Adi":"Beş"}])")));
    s.reply(Service::Medos, medos(QStringLiteral("IYO321"), kMedosSuccess));
    s.reply(Service::Medos, medos(QStringLiteral("Vize321"), kMedosSuccess));
    // Only the number change is answered with an error status inside a normal reply.
    s.reply(Service::Medos, medos(QStringLiteral("BelgeNoDegistir321"), QStringLiteral(R"({"Durum":"Error","Aciklama":"Belge no kullanılıyor"})")));
    // As in rowRefusesRecord, three passes run in one start.
    for (int run = 0; run < 3; ++run)
        s.command(QStringLiteral("MSJ"));
    s.stop();
}

// A control send answered with a SOAP fault.
void soapFault(Session &s)
{
    if (!s.start())
        return;
    file(s);
    declaration(s, 1, QStringLiteral("F-1"));
    // The fault takes a second argument, soap:Client, beside its text.
    s.reply(Service::Kontrol, FakeReply::fault(QStringLiteral("Beyanname şeması geçersiz"), QStringLiteral("soap:Client")));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// Calls that get no answer within the service time-out: a control send and an overtime
// application; the next run sends both again.
void timeOut(Session &s)
{
    if (!s.start())
        return;
    file(s);
    declaration(s, 1, QStringLiteral("Z-1"));
    s.sql(QStringLiteral("INSERT INTO FAZLAMESAI (FAZLAMESAIID, %1, STATU) VALUES (1, %2, 1)").arg(overtimeColumns(), overtimeValues(QStringLiteral("FZ-1"))));
    // Built like root("Kontrol", …) but delayed by 4000, while the FazlaMesai call has its
    // connection dropped; the table gives this scenario {0, 1500}.
    s.reply(Service::Kontrol, FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"),
                                                                          FakeAnswers::rootResponse(QStringLiteral("ZG-1"), QStringLiteral("geç"))))
                                  .delayed(4000));
    s.reply(Service::FazlaMesai, FakeReply::dropConnection());
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The database refuses the record of an accepted control send (the declaration application
// holds its write lock past the lock wait): the run stops, the record waits in the journal,
// and the next start posts it before anything is sent.
void refusedPostKept(Session &s)
{
    if (!s.start())
        return;
    file(s);
    declaration(s, 1, QStringLiteral("K-1"));
    declaration(s, 2, QStringLiteral("K-2"));
    // The accepted reply is delayed by 1500, and this scenario's table entry is {1000, 0}.
    s.reply(Service::Kontrol, root(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("KG-1"), QStringLiteral("Alındı")))
                                  .delayed(1500));
    {
        // It takes the lock once the call is on the wire, and holds it until the run is over:
        // the record and the run's end are both refused.
        LockingPeer peer(s.database(), s.fake(Service::Kontrol), 1);
        s.command(QStringLiteral("MSJ"));
        // release comes inside the block, so the peer is released and destroyed before stop runs.
        peer.release();
    }
    s.stop();
    // A reply for the second start's pass, queued while no run is going.
    s.reply(Service::Kontrol, root(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("KG-2"), QStringLiteral("Alındı"))));
    if (!s.start())
        return;
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// Records the row's own data refuses: the whole record of one declaration (its least record
// goes in), the least record of another as well (the run ends, the outcome is kept, and the
// next run cannot post it either and holds its row back); once the row takes it, it is posted.
void rowRefusesRecord(Session &s)
{
    if (!s.start())
        return;
    file(s);
    // Three declarations, W-1 to W-3, each answered below with tamam.
    for (int id = 1; id <= 3; ++id)
        declaration(s, id, QStringLiteral("W-%1").arg(id));
    // Aborts only an update of row 1 that sets WSGONDERIMSONUCMESAJI to tamam, the same text every
    // Kontrol reply below carries.
    s.sql(QStringLiteral("CREATE TRIGGER compare_whole BEFORE UPDATE ON WSMESAJ WHEN NEW.WSMESAJID = 1 AND"
                         " NEW.WSGONDERIMSONUCMESAJI = 'tamam' BEGIN SELECT RAISE(ABORT, 'kayıt reddedildi'); END"));
    // Aborts only an update that puts row 2 at WSSTATU 17; row 3 has no trigger.
    s.sql(QStringLiteral("CREATE TRIGGER compare_least BEFORE UPDATE ON WSMESAJ WHEN NEW.WSMESAJID = 2 AND NEW.WSSTATU = 17"
                         " BEGIN SELECT RAISE(ABORT, 'durum reddedildi'); END"));
    for (int id = 1; id <= 3; ++id)
        s.reply(Service::Kontrol,
                root(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("WG-%1").arg(id), QStringLiteral("tamam"))));
    // Two passes with both triggers in place; both triggers are then dropped, so the third pass's
    // updates are no longer aborted.
    s.command(QStringLiteral("MSJ"));
    s.command(QStringLiteral("MSJ"));
    s.sql(QStringLiteral("DROP TRIGGER compare_whole"));
    s.sql(QStringLiteral("DROP TRIGGER compare_least"));
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

// The database refuses the record of a MEDOS endorsement request: kept, and posted at the next
// start with the line that says what MEDOS answered.
void refusedMedosPostKept(Session &s)
{
    if (!s.start())
        return;
    file(s);
    // One certificate row and its queue row at Statu 20, the same status the second operation of
    // medosOperations uses.
    s.sql(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (ATRID, DOSYAID, BelgeSeri, BelgeSira, BelgeNo, EskiBelgeNo, Statu,"
                         " SignedMime_Signed, BNDSignedMime_Signed) VALUES (1, 1, 'A', 1, 'B-1', 'E-1', 0,"
                         " CAST('imzali' AS BLOB), CAST('bnd-imzali' AS BLOB))"));
    s.sql(QStringLiteral("INSERT INTO MEDOS_MessageQue (QUEID, MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                         " VALUES (1, 321, 1, 20, '12345678901', 'gizli')"));
    // Delayed by 1500 like the Kontrol reply of refusedPostKept, with the same LockingPeer block
    // on the MEDOS fake; no reply is queued for the second start.
    s.reply(Service::Medos, medos(QStringLiteral("Vize321"), kMedosSuccess).delayed(1500));
    {
        LockingPeer peer(s.database(), s.fake(Service::Medos), 1);
        s.command(QStringLiteral("MSJ"));
        peer.release();
    }
    s.stop();
    if (!s.start())
        return;
    s.command(QStringLiteral("MSJ"));
    s.stop();
}

} // namespace

// A function-local static built once; only time-out, refused-post-kept and refused-medos-post-kept
// fill the middle member.
const QList<Scenario> &scenarios()
{
    static const QList<Scenario> list = {
        {QStringLiteral("commands"), {}, commands},
        {QStringLiteral("control-send"), {}, controlSend},
        {QStringLiteral("registration"), {}, registration},
        {QStringLiteral("status-and-result-queries"), {}, queries},
        {QStringLiteral("cancellation-and-provisional-deletion"), {}, cancellation},
        {QStringLiteral("ready-notification"), {}, readyNotification},
        {QStringLiteral("overtime"), {}, overtime},
        {QStringLiteral("global-account"), {}, globalAccount},
        {QStringLiteral("command-queue"), {}, commandQueue},
        {QStringLiteral("declaration-query"), {}, declarationQuery},
        {QStringLiteral("medos-operations"), {}, medosOperations},
        {QStringLiteral("soap-fault"), {}, soapFault},
        {QStringLiteral("time-out"), {0, 1500}, timeOut},
        {QStringLiteral("refused-post-kept"), {1000, 0}, refusedPostKept},
        {QStringLiteral("row-refuses-record"), {}, rowRefusesRecord},
        {QStringLiteral("refused-medos-post-kept"), {1000, 0}, refusedMedosPostKept},
    };
    return list;
}
