/*
 * Builds the MEDOS send-to-reference operation (IYO, or IYS with the registered declaration) for
 * each certificate type and registers it with the dispatcher. ReferansaGonderOperation returns a
 * MedosOperation whose fillRequest fills the request members in the service's order. It reads the
 * certificate row and its goods, invoice and document child rows, and writes working files beside
 * the executable so their bytes can be Base64-encoded. carriedBy names the same sources as the
 * operation's version columns and carried items. Every child-row helper shares the data module's
 * ADOQuery2, so they run one at a time and each closes or reopens it. On success the record is
 * marked sent and locked, and the closing step blanks the stored document bytes.
 */
#include "medos/MEDOS_ReferansaGonder.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/CertificateTypes.h"
#include "transfer/TransferRun.h"
#include "util/fonksiyonlar.h"

#include <QFile>

namespace {

// The name the dispatch calls the operation by (IYS: with the registered declaration).
QString operationName(const CertificateType &t, bool withDeclaration)
{
    return TransferRun::certificateOperationName(
        t.type, withDeclaration ? MedosQueueStatu::ReferansaGonderIYS : MedosQueueStatu::ReferansaGonderIYO);
}

// Truncates any existing file and throws when opening, writing every byte or flushing fails, which
// aborts the request being filled.
void writeBytes(const QString &fileName, const QByteArray &data)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("\"%1\" dosyası oluşturulamadı: %2").arg(fileName, f.errorString()));
    if (f.write(data) != data.size() || !f.flush())
        throw DovrekError(QStringLiteral("EWriteError"),
                          QStringLiteral("\"%1\" dosyasına yazılamadı: %2").arg(fileName, f.errorString()));
}

// The Base64 copy of the signed MIME file: one line per text line, each ended by CR LF.
QByteArray asTextLines(const QByteArray &base64)
{
    // Only appends one CR LF when it is missing; "QUJD" becomes "QUJD\r\n", a text already ending
    // in CR LF stays as it is, and empty stays empty.
    if (base64.isEmpty() || base64.endsWith("\r\n"))
        return base64;
    return base64 + "\r\n";
}

// Joins the positive ids of the five columns with commas, skipping the others: 52, 0, 7 gives
// "52,7", and no positive id gives an empty list.
QString originCountries(const Dataset &c)
{
    QString list;
    for (const char *col : {"MenseiUlkeId", "MenseiUlkeId2", "MenseiUlkeId3", "MenseiUlkeId4", "MenseiUlkeId5"}) {
        const int v = c.asInteger(QString::fromLatin1(col));
        if (v > 0) {
            if (!list.isEmpty())
                list += QLatin1Char(',');
            list += QString::number(v);
        }
    }
    return list;
}

QString observationCountries(const Dataset &c)
{
    // The first column is taken as trimmed text without a range test, and only the other two must
    // be positive: "12", 0, 34 gives "12,34".
    QString list = c.asString(QStringLiteral("Gozlemler2UlkeId")).trimmed();
    for (const char *col : {"Gozlemler2UlkeId2", "Gozlemler2UlkeId3"}) {
        const int v = c.asInteger(QString::fromLatin1(col));
        if (v > 0) {
            if (!list.isEmpty())
                list += QLatin1Char(',');
            list += QString::number(v);
        }
    }
    return list;
}

void openChildRows(Dataset &q, const QString &table, int atrid)
{
    // Closed first because the shared dataset may still be open from the previous step, and its
    // SQL cannot be changed while open.
    q.close();
    q.setSql(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ATRID = :ATRID"));
    q.setParam(QStringLiteral("ATRID"), atrid);
    q.open();
}

// Rebuilt for each request from the values the fillRequest lambda captured; dm is a reference, so
// the data module must outlive the operation.
struct Context
{
    TDM1 &dm;
    int type;
    QString programPath; // ends in a separator
    // Either a double quote or empty; it is put around the Base64 SignedMime text.
    QString ciftTirnak;
};

QString signedMime(const Context &x, Dataset &c)
{
    // The number goes to MEDOS as stored; only the file name is cleaned, so that no number
    // can lead out of the program folder or make the file system refuse the file.
    const QString smi = x.programPath + QStringLiteral("Temp_")
        + MedosBelgeIslemleri::fileNamePart(c.asString(QStringLiteral("BelgeNo"))) + QStringLiteral(".smi");
    writeBytes(smi, c.asBytes(QStringLiteral("SignedMime_Signed")));
    // A file missing after the write sends an empty SignedMime instead of failing.
    if (!QFile::exists(smi))
        return QString();
    const QByteArray base64 = EncodeFile(smi);
    // This copy has a fixed name and is not removed, so each send overwrites the last one.
    writeBytes(x.programPath + QStringLiteral("Temp_EncodedBase64TobbFile.txt"), asTextLines(base64));
    QFile::remove(smi);
    return x.ciftTirnak + QString::fromLatin1(base64) + x.ciftTirnak;
}

QString goods(const Context &x, int atrid)
{
    Dataset &q = x.dm.ADOQuery2;
    openChildRows(q, QStringLiteral("MEDOS_ATR_Mallar"), atrid);
    MEDOS_Mallar_Array_Type mallar;
    for (q.first(); !q.eof(); q.next()) {
        MEDOS_Mal_Type m;
        m.Bilgi = q.asString(QStringLiteral("Bilgi"));
        m.Agirlik = q.asFloat(QStringLiteral("Agirlik"));
        m.BirimId = q.asInteger(QStringLiteral("BirimId"));
        // FormA rows add PaketNo and MenseKriteri and use the 325 builder, which is the only one
        // that writes them.
        if (x.type == MedosMessageType::FormA) {
            m.PaketNo = q.asString(QStringLiteral("PaketNo"));
            m.MenseKriteri = q.asString(QStringLiteral("MenseKriteri"));
        }
        mallar.append(m);
    }
    // Left closed so the next helper starts from a closed dataset.
    q.close();
    return x.type == MedosMessageType::FormA ? MEDOS_MallarJSON_for325(mallar) : MEDOS_MallarJSON(mallar);
}

QString invoices(const Context &x, int atrid)
{
    Dataset &q = x.dm.ADOQuery2;
    openChildRows(q, QStringLiteral("MEDOS_ATR_Faturalar"), atrid);
    MEDOS_Faturalar_Array_Type faturalar;
    for (q.first(); !q.eof(); q.next()) {
        MEDOS_Fatura_Type f;
        f.FaturaNo = q.asString(QStringLiteral("FaturaNo"));
        f.FaturaTarihi = q.asDateTime(QStringLiteral("FaturaTarihi"));
        f.FaturaTutari = q.asFloat(QStringLiteral("FaturaTutari"));
        f.FaturaDovizId = q.asInteger(QStringLiteral("FaturaDovizId"));
        faturalar.append(f);
    }
    q.close();
    return MEDOS_FaturalarJSON(faturalar);
}

QString documents(const Context &x, int atrid)
{
    Dataset &q = x.dm.ADOQuery2;
    openChildRows(q, QStringLiteral("MEDOS_ATR_Evraklar"), atrid);
    MEDOS_Evraklar_Array_Type evraklar;
    for (q.first(); !q.eof(); q.next()) {
        MEDOS_Evrak_Type e;
        e.EvrakTurId = q.asInteger(QStringLiteral("EvrakTurId"));
        // Only the upper-case extension is kept: "rapor.pdf" gives "PDF", and a name without a dot
        // gives "", so the working file name ends in a bare dot.
        e.Uzanti = MEDOS_EvrakUzanti(q.asString(QStringLiteral("Uzanti")));
        const QString file = x.programPath + QStringLiteral("Temp_Evrak_")
            + QString::number(q.asInteger(QStringLiteral("EVRAKID"))) + QLatin1Char('.') + e.Uzanti;
        writeBytes(file, q.asBytes(QStringLiteral("EvrakBase64")));
        // A missing file leaves EvrakBase64 empty, but the entry is still sent.
        if (QFile::exists(file)) {
            e.EvrakBase64 = QString::fromLatin1(EncodeFile(file));
            QFile::remove(file);
        }
        evraklar.append(e);
    }
    q.close();
    return MEDOS_EvraklarJSON(evraklar);
}

// BeyannameNo and TescilTarihi from the declaration file; both empty without one.
void declaration(const Context &x, soap::SoapObject &r, Dataset &c)
{
    Dataset &q = x.dm.ADOQuery2;
    q.close();
    q.setSql(QStringLiteral("SELECT DOSYAID,TESCILNO,TESCILTARIHI FROM DOSYALAR WHERE DOSYAID = :DOSYAID"));
    q.setParam(QStringLiteral("DOSYAID"), c.asInteger(QStringLiteral("DOSYAID")));
    q.open();
    // No declaration row sends both members empty; TescilTarihi is set here, which is why fill()
    // skips it.
    if (q.recordCount() > 0) {
        q.first();
        r.set(QStringLiteral("BeyannameNo"), q.asString(QStringLiteral("TESCILNO")));
        r.set(QStringLiteral("TescilTarihi"), MEDOS_DateFormat(q.asDateTime(QStringLiteral("TESCILTARIHI"))));
    } else {
        r.set(QStringLiteral("BeyannameNo"), QString());
        r.set(QStringLiteral("TescilTarihi"), QString());
    }
    // Left open on its result; the goods step reuses it.
}

// Every member after TcKimlikNo and Sifre, in wire order (which is also the order of the
// preparatory work: the declaration lookup, then the files, goods, invoices, documents).
void fill(const Context &x, const QString &operation, soap::SoapObject &r, Dataset &c)
{
    const int atrid = c.asInteger(QStringLiteral("ATRID"));
    for (const QString &m : service20200427::requestMembers(operation)) {
        if (m == QLatin1String("TcKimlikNo") || m == QLatin1String("Sifre") || m == QLatin1String("TescilTarihi"))
            continue; // the frame's, or set with BeyannameNo
        // Taken from the request's own member kind, so a Gozlemler2UlkeId declared as text (323)
        // gets the joined list, and an integer one falls to the generic integer branch below.
        const bool isInt = r.property(m).kind == soap::Kind::Int;
        if (m == QLatin1String("BeyanTipi"))
            r.set(m, QStringLiteral("TCGB"));
        else if (m == QLatin1String("BeyannameNo"))
            declaration(x, r, c);
        else if (m == QLatin1String("TasimaBelgesiTarihi") || m == QLatin1String("KapasiteRaporuTarihi"))
            r.set(m, MEDOS_DateFormat(c.asDateTime(m)));
        else if (m == QLatin1String("MenseUlkeId"))
            r.setInt(m, c.asInteger(QStringLiteral("MenseiUlkeId")));
        else if (m == QLatin1String("MenseUlkeleri"))
            r.set(m, originCountries(c));
        else if (m == QLatin1String("Gozlemler2UlkeId") && !isInt)
            r.set(m, observationCountries(c)); // 323 sends a list
        else if (m == QLatin1String("SignedMime"))
            r.set(m, signedMime(x, c));
        else if (m == QLatin1String("Mallar"))
            r.set(m, goods(x, atrid));
        else if (m == QLatin1String("Faturalar"))
            r.set(m, invoices(x, atrid));
        else if (m == QLatin1String("Evraklar"))
            r.set(m, documents(x, atrid));
        else if (isInt)
            r.setInt(m, c.asInteger(m));
        else
            r.set(m, c.asString(m));
    }
}

// Whatever MEDOS answered, the documents' bytes leave the database with the record.
void emptyDocuments(TDM1 &dm, Dataset &c, AcceptedOutcome &record)
{
    // Adds one keyed row per document row of the certificate, each with EvrakBase64 set to an
    // empty byte array.
    Dataset &q = dm.ADOQuery2;
    openChildRows(q, QStringLiteral("MEDOS_ATR_Evraklar"), c.asInteger(QStringLiteral("ATRID")));
    for (q.first(); !q.eof(); q.next())
        record.set(record.addKeyedRow(q), QStringLiteral("EvrakBase64"), QByteArray(""), Part::Least);
    q.close();
}

// What the send carries from the certificate and the rows around it, as fill() reads them:
// the version its record is compared on. The login is the queue row's, never compared.
void carriedBy(const QString &operation, QStringList *columns, QStringList *carried)
{
    // The request is built only to read each member's kind, the same test fill() makes on
    // Gozlemler2UlkeId; the members skipped match fill()'s, plus the constant BeyanTipi, so any
    // change to how fill() reads a member must be made here too.
    const std::unique_ptr<soap::SoapObject> request = service20200427::newRequest(operation);
    for (const QString &m : service20200427::requestMembers(operation)) {
        if (m == QLatin1String("TcKimlikNo") || m == QLatin1String("Sifre") || m == QLatin1String("BeyanTipi")
            || m == QLatin1String("TescilTarihi"))
            continue;
        if (m == QLatin1String("BeyannameNo"))
            *carried << QStringLiteral("DOSYALAR.TESCILNO") << QStringLiteral("DOSYALAR.TESCILTARIHI");
        else if (m == QLatin1String("MenseUlkeId"))
            *columns << QStringLiteral("MenseiUlkeId");
        else if (m == QLatin1String("MenseUlkeleri"))
            *columns << QStringLiteral("MenseiUlkeId") << QStringLiteral("MenseiUlkeId2") << QStringLiteral("MenseiUlkeId3")
                     << QStringLiteral("MenseiUlkeId4") << QStringLiteral("MenseiUlkeId5");
        else if (m == QLatin1String("Gozlemler2UlkeId") && request->property(m).kind != soap::Kind::Int)
            *columns << QStringLiteral("Gozlemler2UlkeId") << QStringLiteral("Gozlemler2UlkeId2")
                     << QStringLiteral("Gozlemler2UlkeId3");
        else if (m == QLatin1String("SignedMime"))
            *columns << QStringLiteral("SignedMime_Signed");
        else if (m == QLatin1String("Mallar"))
            *carried << (operation.endsWith(QLatin1String("325")) ? QStringLiteral("MEDOS_ATR_Mallar.Mallar325")
                                                                  : QStringLiteral("MEDOS_ATR_Mallar.Mallar"));
        else if (m == QLatin1String("Faturalar"))
            *carried << QStringLiteral("MEDOS_ATR_Faturalar.Faturalar");
        else if (m == QLatin1String("Evraklar"))
            *carried << QStringLiteral("MEDOS_ATR_Evraklar.Evraklar");
        else
            *columns << m;
    }
}

} // namespace

QString MEDOS_EvrakUzanti(const QString &uzanti)
{
    // Scanning from the end stops at a path separator or drive colon, so a dot in a folder name
    // never counts: "C:\a.b\file" gives "", and "x." gives "".
    int dot = -1;
    for (int i = int(uzanti.size()) - 1; i >= 0; --i) {
        const QChar ch = uzanti.at(i);
        if (ch == QLatin1Char('.')) {
            dot = i;
            break;
        }
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('/') || ch == QLatin1Char(':'))
            break;
    }
    if (dot < 0)
        return QString();
    QString ext = uzanti.mid(dot + 1);
    // Only ASCII a-z are raised to upper case; any other character is kept as it is.
    for (QChar &ch : ext)
        if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            ch = QChar(ch.unicode() - 'a' + 'A');
    return ext;
}

MedosOperation ReferansaGonderOperation(TDM1 &dm, int type, bool withDeclaration, bool ciftTirnak)
{
    // An unknown type throws before any part of the operation is built.
    if (!findCertificateType(type))
        throw DovrekError(QStringLiteral("EMedosError"),
                          QStringLiteral("Bilinmeyen MEDOS belge türü: %1").arg(type));
    // E.g. withDeclaration true with type 321 gives "IYS321", which is both the MEDOS operation
    // and the service member set the request uses.
    const QString code = (withDeclaration ? QStringLiteral("IYS") : QStringLiteral("IYO")) + QString::number(type);

    MedosOperation op;
    op.medosOperation = code;
    op.family = withDeclaration ? MedosFamilies::ReferansaGonderIYS() : MedosFamilies::ReferansaGonderIYO();
    op.changesAtMedos = true;
    carriedBy(code, &op.versionColumns, &op.carried);
    op.family.startText = QStringLiteral("Referansa gönderim yapılıyor ") + code + QLatin1Char(' ');
    op.family.successText = QStringLiteral("Referansa gönderim başarılı ") + code + QLatin1Char(' ');
    op.family.errorText = QStringLiteral("HATA: Referansa gönderim başarısız ") + code + QLatin1Char(' ');

    // The working files live beside the executable.
    QString path = dm.appDir();
    // appDir() may lack the trailing separator that Context's path requires.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    const QString quote = ciftTirnak ? QStringLiteral("\"") : QString();
    TDM1 *module = &dm;
    // Captures the module by pointer and the rest by value, so each call builds a fresh Context.
    op.fillRequest = [module, type, code, path, quote](soap::SoapObject &r, Dataset &c) {
        fill(Context{*module, type, path, quote}, code, r, c);
    };
    // The response and the row are not looked at; success always sets both flags.
    op.successColumns = [](const service20200427::MedosResponse &, const Dataset &, const MedosOperation::ColumnSetter &set) {
        set(QStringLiteral("ReferansaGonderildi"), true);
        set(QStringLiteral("BelgeKilitli"), true);
    };
    op.closing = [module](Dataset &c, AcceptedOutcome &record) { emptyDocuments(*module, c, record); };
    return op;
}

QStringList ReferansaGonderOperationNames()
{
    QStringList names;
    for (const CertificateType &t : CertificateTypes)
        names << operationName(t, false) << operationName(t, true);
    return names;
}

void RegisterReferansaGonder(MedosDispatcher &d)
{
    // Without a callback the SignedMime text is always quoted.
    RegisterReferansaGonder(d, [] { return true; });
}

void RegisterReferansaGonder(MedosDispatcher &d, std::function<bool()> ciftTirnak)
{
    for (const CertificateType &t : CertificateTypes) {
        for (const bool withDeclaration : {false, true}) {
            const int type = t.type;
            d.registerOperation(operationName(t, withDeclaration), [type, withDeclaration, ciftTirnak](MedosFrame &frame) {
                // The box is read as the operation starts.
                const bool quoted = ciftTirnak ? ciftTirnak() : true;
                frame.run(ReferansaGonderOperation(frame.dataModule(), type, withDeclaration, quoted));
            });
        }
    }
}
