/*
 * Builds four MEDOS operations for each certificate type in Types and registers them on a
 * MedosDispatcher: status query, endorsement request, number change and PDF download. Each is
 * registered under the name TransferRun::certificateOperationName gives for the type code and
 * queue status. Each builder fills a MedosOperation with an operation name of a prefix plus the
 * type code, family codes from MedosFamilies with console texts added here, and fillRequest and
 * successColumns lambdas that MedosFrame::run calls around the call. The status query is built
 * once at registration, while the other three are built each time they run. Number change and PDF
 * pass their bytes through working files in the program's folder.
 */
#include "medos/MEDOS_BelgeIslemleri.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "medos/MEDOS_Fonksiyonlar.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/CertificateTypes.h"
#include "transfer/TransferRun.h"
#include "util/fonksiyonlar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using service20200427::MedosResponse;

namespace {

// SonucAciklama's column width; the status query cuts its own text to it because its
// successColumns sets SonucAciklama again after the frame has set it.
constexpr int SonucAciklamaWidth = 255;

// What the texts of the certificate types differ in, in the dispatch's order.
struct CertificateTexts
{
    // A MedosMessageType value; it ends every operation name built here and is what tag() pads.
    int code;
    // Empty in two entries; when non-empty it ends in a blank, since it is the whole start line
    // before the BelgeNo.
    const char *vizeStart; // start text of the endorsement request
    const char *pdfKind;   // the kind the PDF start text names
    // Has endorsement and number change; stores endorsement data.
    bool endorse() const { return findCertificateType(code)->endorse; }
};

// Registration and operationNames walk this table in order; endorse() dereferences
// findCertificateType's result, so every code here must be a known certificate type.
const CertificateTexts Types[] = {
    {MedosMessageType::ATR, "ATR Vizeye gönderim yapılıyor ", "A.TR"},
    {MedosMessageType::EUR1, "EUR.1 Vizeye gönderim yapılıyor ", "EUR.1"},
    {MedosMessageType::EURMED, "EUR.MED Vizeye gönderim yapılıyor ", "EUR.MED"},
    {MedosMessageType::MENSESAHADETNAMESI, "", "MENŞE ŞAHADETNAMESİ"},
    {MedosMessageType::FormA, "", "FormA"},
    {MedosMessageType::IRAN, "İRAN Menşe Belge Vizeye gönderim yapılıyor ", "İRAN Menşe"},
    {MedosMessageType::MALEZYA, "MALEZYA Menşe Belge Vizeye gönderim yapılıyor ", "MALEZYA Menşe"},
    {MedosMessageType::D8MENSE, "D-8 MENŞE Vizeye gönderim yapılıyor ", "D-8 MENŞE"},
    {MedosMessageType::TRAZMENSE, "TR-AZ MENŞE Vizeye gönderim yapılıyor ", "TR-AZ MENŞE"},
    {MedosMessageType::TPSOICMENSE, "TPS-OIC MENŞE Vizeye gönderim yapılıyor ", "TPS-OIC MENŞE"},
    {MedosMessageType::TURPAKMENSE, "TUR-PAK MENŞE Vizeye gönderim yapılıyor ", "TUR-PAK MENŞE"},
    {MedosMessageType::TRBAEMENSE, "TR-BAE MENŞE Vizeye gönderim yapılıyor ", "TR-BAE MENŞE"},
};

// The code in decimal, appended to an operation prefix such as "BelgeBilgi" or "Vize".
QString codeText(const CertificateTexts &t) { return QString::number(t.code); }

// "-0322- ": the four-digit code between hyphens and a blank.
QString tag(const CertificateTexts &t)
{
    // The code is zero-padded to at least four digits, so 322 gives "-0322- "; a longer code is
    // not cut.
    return QLatin1Char('-') + QStringLiteral("%1").arg(t.code, 4, 10, QLatin1Char('0')) + QStringLiteral("- ");
}

// The A.TR texts go without the tag.
QString tagUnless321(const CertificateTexts &t) { return t.code == MedosMessageType::ATR ? QString() : tag(t); }

// Removes a working file when it goes out of scope, also on an error, so no copy of a signed
// document or a PDF is left behind in the program's folder.
struct WorkingFile
{
    // Empty means the destructor removes nothing.
    QString path;
    ~WorkingFile()
    {
        // Checking existence first lets a caller remove the file itself, as the number change
        // does, without the destructor failing.
        if (!path.isEmpty() && QFileInfo::exists(path))
            QFile::remove(path);
    }
};

// Truncate replaces any earlier file of that name whole; a short write or failed flush throws, and
// the caller's WorkingFile still removes the partial file.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("\"%1\" dosyası oluşturulamadı: %2").arg(path, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw DovrekError(QStringLiteral("EWriteError"),
                          QStringLiteral("\"%1\" dosyasına yazılamadı: %2").arg(path, f.errorString()));
}

// readAll does not throw, so the device's error state is checked afterwards to tell a failed read
// from an empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DovrekError(QStringLiteral("EFOpenError"),
                          QStringLiteral("\"%1\" dosyası açılamadı: %2").arg(path, f.errorString()));
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw DovrekError(QStringLiteral("EReadError"),
                          QStringLiteral("\"%1\" dosyası okunamadı: %2").arg(path, f.errorString()));
    return data;
}

// Used as the whole fillRequest of the status query and PDF, and as the first step of the
// endorsement request.
void setBelgeNo(soap::SoapObject &request, Dataset &certificate)
{
    request.set(QStringLiteral("BelgeNo"), certificate.asString(QStringLiteral("BelgeNo")));
}

// ---- status query ---------------------------------------------------------------------

MedosOperation statusQuery(const CertificateTexts &t)
{
    // changesAtMedos stays false, so the frame posts this outcome as a plain record rather than an
    // accepted call's outcome.
    MedosOperation op;
    op.medosOperation = QStringLiteral("BelgeBilgi") + codeText(t);
    op.family = MedosFamilies::BelgeDurumGetir();
    op.family.startText = QStringLiteral("Belge bilgi istek gönderimi yapılıyor ") + tagUnless321(t);
    op.family.successText = QStringLiteral("Belge bilgileri alındı ") + tagUnless321(t);
    op.family.errorText = QStringLiteral("HATA: Belge bilgi alımı başarısız ") + tagUnless321(t);
    op.fillRequest = setBelgeNo;
    // Read once when the operation is built, so the lambda below keeps the type's flag by value.
    const bool endorsementData = t.endorse();
    // Sonuc is parsed again here because the setter receives only the answer, not the frame's
    // parsed result.
    op.successColumns = [endorsementData](const MedosResponse &answer, const Dataset &, const MedosOperation::ColumnSetter &set) {
        MEDOS_Sonuc_Type SonucBilgi;
        MEDOS_Sonuc(answer.Sonuc, SonucBilgi);
        MEDOS_BelgeBilgi321_Veri_Type VeriBilgi; // every query starts empty
        MEDOS_BelgeBilgi321_Veri(answer.Veri, VeriBilgi);

        set(QStringLiteral("Onay"), VeriBilgi.Onay == 1);
        // A time MEDOS does not send keeps the stored one.
        if (!VeriBilgi.OnayZamani.isEmpty())
            set(QStringLiteral("OnayZamani"), MEDOS_ReturnDateStrToDate(VeriBilgi.OnayZamani));
        // Endorsement status and date are stored only for types that have endorsement.
        if (endorsementData) {
            set(QStringLiteral("Vize"), VeriBilgi.Vize == 1);
            if (!VeriBilgi.VizeZamani.isEmpty())
                set(QStringLiteral("VizeTarihi"), MEDOS_ReturnDateStrToDate(VeriBilgi.VizeZamani));
        }
        set(QStringLiteral("ReferansNo"), VeriBilgi.GtbReferansNo);
        set(QStringLiteral("GtbGUID"), VeriBilgi.GtbGuid);
        // With Ret equal to 1 the reason and rejection time are appended and the whole cut to 255
        // again; a 250-character Aciklama keeps only five more characters.
        QString aciklama = MedosFrame::cut(SonucBilgi.Aciklama, SonucAciklamaWidth);
        if (VeriBilgi.Ret == 1)
            aciklama = MedosFrame::cut(aciklama + QStringLiteral(" - ") + VeriBilgi.RetGerekce
                                           + QStringLiteral(" Ret Zamanı: ") + VeriBilgi.RetZamani,
                                       SonucAciklamaWidth);
        set(QStringLiteral("SonucAciklama"), aciklama);
        set(QStringLiteral("KapasiteRaporu"), VeriBilgi.KapasiteRaporu);
    };
    return op;
}

// ---- endorsement request --------------------------------------------------------------

MedosOperation endorsement(const CertificateTexts &t, TDM1 &dm)
{
    // The endorsement changes state at MEDOS; BelgeNo and the declaration's TESCILNO identify the
    // version it carried.
    MedosOperation op;
    op.medosOperation = QStringLiteral("Vize") + codeText(t);
    op.family = MedosFamilies::VizeIste();
    op.family.startText = QString::fromUtf8(t.vizeStart);
    op.family.successText = QStringLiteral("Vize alındı ") + tagUnless321(t);
    op.family.errorText = QStringLiteral("HATA: Vize gönderimi başarısız ") + tagUnless321(t);
    op.changesAtMedos = true;
    op.versionColumns = {QStringLiteral("BelgeNo")};
    op.carried = {QStringLiteral("DOSYALAR.TESCILNO")};
    // dm is captured by reference; the operation is built and run within one call from the
    // dispatcher's lambda, so the data module is alive throughout.
    op.fillRequest = [&dm](soap::SoapObject &r, Dataset &c) {
        setBelgeNo(r, c);
        r.set(QStringLiteral("BeyanTipi"), QStringLiteral("TCGB"));
        // The registration number of the certificate's declaration file; none found: empty.
        Dataset &q = dm.ADOQuery2;
        // ADOQuery2 is used because ADOQuery1 holds the certificate row that the frame is still
        // reading.
        q.close();
        q.setSql(QStringLiteral("SELECT DOSYAID,TESCILNO,TESCILTARIHI FROM DOSYALAR WHERE DOSYAID = :DOSYAID"));
        q.setParam(QStringLiteral("DOSYAID"), c.value(QStringLiteral("DOSYAID")));
        // Closes ADOQuery2 before the error goes on to the frame's guarded call, so the query is
        // closed on both paths.
        try {
            q.open();
            // With no matching declaration file BeyannameNo is not set at all.
            if (!q.isEmpty()) {
                q.first();
                r.set(QStringLiteral("BeyannameNo"), q.asString(QStringLiteral("TESCILNO")));
            }
        } catch (...) {
            q.close();
            throw;
        }
        q.close();
    };
    op.successColumns = [](const MedosResponse &, const Dataset &, const MedosOperation::ColumnSetter &set) {
        set(QStringLiteral("VizeyeGonderildi"), true);
    };
    return op;
}

// ---- number change --------------------------------------------------------------------

MedosOperation numberChange(const CertificateTexts &t, const QString &appDir, bool ciftTirnak)
{
    // The signed document is part of the version, so a kept outcome is compared against it as well
    // as both numbers.
    MedosOperation op;
    op.medosOperation = QStringLiteral("BelgeNoDegistir") + codeText(t);
    op.family = MedosFamilies::BelgeNoDegistir();
    op.family.startText = QStringLiteral("Belge No değişim gönderimi yapılıyor ") + tag(t);
    op.family.successText = QStringLiteral("Belge no değiştir başarılı ") + tagUnless321(t);
    op.family.errorText = QStringLiteral("HATA: BelgeNoDegistir gönderim başarısız ") + tagUnless321(t);
    op.changesAtMedos = true;
    op.versionColumns = {QStringLiteral("BelgeNo"), QStringLiteral("EskiBelgeNo"), QStringLiteral("BNDSignedMime_Signed")};
    // With the box ticked the encoded document is wrapped in double quotes, otherwise it goes
    // bare.
    const QString quote = ciftTirnak ? QStringLiteral("\"") : QString();
    op.fillRequest = [appDir, quote](soap::SoapObject &r, Dataset &c) {
        const QString belgeNo = c.asString(QStringLiteral("BelgeNo"));
        r.set(QStringLiteral("EskiBelgeNo"), c.asString(QStringLiteral("EskiBelgeNo")));
        r.set(QStringLiteral("YeniBelgeNo"), belgeNo);
        // The signed document goes through its working file, which is gone before the start line.
        WorkingFile file{MedosBelgeIslemleri::numberChangeWorkingFile(appDir, belgeNo)};
        writeBytes(file.path, c.asBytes(QStringLiteral("BNDSignedMime_Signed")));
        // The file is removed right after encoding; if writeBytes or EncodeFile throws, the
        // WorkingFile destructor removes it instead.
        if (QFileInfo::exists(file.path)) {
            r.set(QStringLiteral("SignedMime"), quote + QString::fromLatin1(EncodeFile(file.path)) + quote);
            QFile::remove(file.path);
        }
    };
    op.successColumns = [](const MedosResponse &, const Dataset &, const MedosOperation::ColumnSetter &set) {
        set(QStringLiteral("BelgeNoDegisiklikGonderildi"), true);
    };
    return op;
}

// ---- certificate PDF ------------------------------------------------------------------

MedosOperation certificatePdf(const CertificateTexts &t, const QString &appDir)
{
    // A query like the status one: changesAtMedos stays false and no version columns are kept.
    MedosOperation op;
    op.medosOperation = QStringLiteral("BelgeYazdir") + codeText(t);
    op.family = MedosFamilies::BelgeYazdir();
    op.family.startText = QString::fromUtf8(t.pdfKind) + QStringLiteral(" Belge yazdır istek gönderimi yapılıyor ")
        + tagUnless321(t);
    op.family.successText = QStringLiteral("Belge pdf alındı ") + tagUnless321(t);
    op.family.errorText = QStringLiteral("HATA: Belge pdf alımı başarısız ") + tagUnless321(t);
    op.fillRequest = setBelgeNo;
    op.successColumns = [appDir](const MedosResponse &answer, const Dataset &c, const MedosOperation::ColumnSetter &set) {
        MEDOS_BelgeYazdir321_Veri_Type VeriBilgi;
        MEDOS_BelgeYazdir321_Veri(answer.Veri, VeriBilgi);
        // A short text is no PDF: the stored one stays.
        if (VeriBilgi.PdfBase64.size() <= 10)
            return;
        WorkingFile file{MedosBelgeIslemleri::pdfWorkingFile(appDir, c.asString(QStringLiteral("BelgeNo")))};
        // The PDF bytes are read back into BelgePDF before the working file is removed at the end
        // of the lambda.
        DecodeFile(VeriBilgi.PdfBase64, file.path);
        if (QFileInfo::exists(file.path))
            set(QStringLiteral("BelgePDF"), readBytes(file.path));
    };
    return op;
}

} // namespace

namespace MedosBelgeIslemleri {

// Each character other than a letter, digit, '-', '_' or '.' becomes '_', keeping the length;
// "A/12 3" becomes "A_12_3".
QString fileNamePart(const QString &text)
{
    QString s = text;
    for (QChar &c : s) {
        const bool keep = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
            || c == QLatin1Char('.');
        if (!keep)
            c = QLatin1Char('_');
    }
    return s;
}

// QDir::filePath joins the name to the folder with a separator.
static QString inAppDir(const QString &appDir, const QString &fileName)
{
    return QDir(appDir).filePath(fileName);
}

// E.g. BelgeNo "A 1" in folder D gives D/temp_A_1_base64.pdf.
QString pdfWorkingFile(const QString &appDir, const QString &belgeNo)
{
    return inAppDir(appDir, QStringLiteral("temp_") + fileNamePart(belgeNo) + QStringLiteral("_base64.pdf"));
}

QString numberChangeWorkingFile(const QString &appDir, const QString &belgeNo)
{
    return inAppDir(appDir, QStringLiteral("Temp_bnd_") + fileNamePart(belgeNo) + QStringLiteral(".smi"));
}

// Names come status by status, each in Types order; a pair for which TransferRun gives an empty
// name is skipped.
QStringList operationNames()
{
    QStringList names;
    for (int statu : {MedosQueueStatu::BelgeDurumGetir, MedosQueueStatu::VizeIste, MedosQueueStatu::BelgeNoDegistir,
                      MedosQueueStatu::BelgeYazdir})
        for (const CertificateTexts &t : Types) {
            const QString name = TransferRun::certificateOperationName(t.code, statu);
            if (!name.isEmpty())
                names << name;
        }
    return names;
}

} // namespace MedosBelgeIslemleri

void RegisterBelgeIslemleri(MedosDispatcher &d)
{
    // Types entries are captured by value in each lambda, so the table's order decides only the
    // order of registration.
    for (const CertificateTexts &t : Types) {
        d.registerOperation(TransferRun::certificateOperationName(t.code, MedosQueueStatu::BelgeDurumGetir),
                            statusQuery(t));
        // The working folder and the check box are read when the operation starts.
        d.registerOperation(TransferRun::certificateOperationName(t.code, MedosQueueStatu::BelgeYazdir),
                            [t](MedosFrame &f) {
            // appDir is read at the start of each run, not at registration.
            f.run(certificatePdf(t, f.dataModule().appDir()));
        });
        // Types without endorsement get only the status query and the PDF.
        if (!t.endorse())
            continue;
        d.registerOperation(TransferRun::certificateOperationName(t.code, MedosQueueStatu::VizeIste),
                            [t](MedosFrame &f) {
            // Built per run because its request lambda holds the data module for the declaration
            // lookup.
            f.run(endorsement(t, f.dataModule()));
        });
        d.registerOperation(TransferRun::certificateOperationName(t.code, MedosQueueStatu::BelgeNoDegistir),
                            [t](MedosFrame &f) {
            // The check box is asked before the request is built, so its state when the operation
            // starts decides the quoting.
            const bool ciftTirnak = f.ciftTirnak();
            f.run(numberChange(t, f.dataModule().appDir(), ciftTirnak));
        });
    }
}
