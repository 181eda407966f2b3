#pragma once
// The numbers the queue and request tables carry: what the declaration application asks for
// and how far the program got, and the status texts the program writes with them. The
// declaration application and stored rows rely on both, letter for letter.
#include <QString>

// WSMESAJQUE.WSMQSTATU and WSMESAJ.WSSTATU; a phase that sets one sets the other the same.
namespace MessageStatus {
inline constexpr int ToSend = 10;             // declaration control, line or notes query (kind in WSTIPI)
inline constexpr int AwaitingSignature = 11;  // set by the declaration application only
inline constexpr int SignedToSend = 12;       // signed registration queued
inline constexpr int BeingSent = 15;          // set by the declaration application only; counted as to send
inline constexpr int Sent = 16;               // operation GUID awaited
inline constexpr int InProcess = 17;          // operation code (GUID) received
inline constexpr int Correct = 18;            // operation correct, result to fetch
inline constexpr int Faulty = 19;             // operation faulty, result to fetch
inline constexpr int ReplyStored = 20;        // final
inline constexpr int Unsendable = 21;         // faulty message; set by the declaration application only
inline constexpr int Cancelled = 30;          // final
inline constexpr int DeleteProvisional = 40;  // with WSMQGECICITESCILIPTAL
inline constexpr int ResultByReference = 118; // fetch the result by the message reference

// WSMESAJ.WSSTATUSTR with the status.
inline const QString SentText = QStringLiteral("Gönderildi (16) Cevap bekleniyor.");
inline const QString InProcessText = QStringLiteral("İşlem Kodu alındı (17)");
// The GUID was found in the operation list (the status text; WSGONDERIMSONUCMESAJI with it).
inline const QString InProcessFromListText = QStringLiteral("İşlem Kodu alındı (17) IS ile");
inline const QString GuidFromListMessage = QStringLiteral("İşlem Sorgula ile GUID getirildi.");
inline const QString CorrectText = QStringLiteral("İşlem Kodu alındı (18) Doğru");
inline const QString FaultyText = QStringLiteral("İşlem Kodu alındı (19) Hatalı");
inline const QString CancelledText = QStringLiteral("İşlem Kodu alındı (30) İptal");
inline const QString ReplyText = QStringLiteral("Cevap geldi(20) Cevabı işleyin");
inline const QString ReplyWithErrorsText = QStringLiteral("Cevap geldi(20)Hata var! Cevabı işleyin");
inline const QString ErrorReplyText = QStringLiteral("Cevap geldi(20) ERROR");
inline const QString InvalidSignatureText = QStringLiteral("İmza dosyası geçersiz(20) ERROR");
// The operation's own status text from the result query follows these.
inline const QString InProcessPrefix = QStringLiteral("İKA(17)-");
inline const QString CorrectPrefix = QStringLiteral("İKA(18)D-");
inline const QString FaultyPrefix = QStringLiteral("İKA(19)H-");
inline const QString CancelledPrefix = QStringLiteral("İKA(30)İ-");
} // namespace MessageStatus

// IGHB.STATU (ready notifications).
namespace ReadyNotificationStatus {
inline constexpr int ToSend = 1;
inline constexpr int Sent = 10;      // MESAJGUID holds the operation; the result is fetched
inline constexpr int Concluded = 11; // final
inline constexpr int Error = 90;     // final

// IGHB.CEVAPSTR with the result.
inline const QString ConcludedText = QStringLiteral("İşlem Sonuçlandı (11)");
inline const QString ErrorText = QStringLiteral("Cevap geldi(90) HATA");          // an error reply
inline const QString ErrorListText = QStringLiteral("Cevap geldi(90) Hata var!"); // a result that lists errors
} // namespace ReadyNotificationStatus

// The number plan the overtime and global-account tables share.
namespace ApplicationStatus {
inline constexpr int ToSend = 1;
inline constexpr int Sent = 2; // MESAJGUID
inline constexpr int Approved = 11;
inline constexpr int NotApproved = 12;
inline constexpr int CancellationToSend = 20;
inline constexpr int CancellationSent = 21; // MESAJIPTALGUID, IPTALGUID
inline constexpr int CancellationApproved = 22;
inline constexpr int CancellationRejected = 23;
inline constexpr int Error = 90;

// The result texts of 11 and 90 (FAZLAMESAI.HATALAR; GLOBALHESAPBASVURU.MESAJDURUM, or
// TRANSFERMESAJDURUM for a transfer) read as the ready notifications' do; the text of a
// result's error item follows ErrorText and ": ".
inline const QString &ApprovedText = ReadyNotificationStatus::ConcludedText;
inline const QString &ErrorText = ReadyNotificationStatus::ErrorText;
} // namespace ApplicationStatus

// FAZLAMESAI.STATU (overtime applications). 30 and 31 belong to the match with a declaration,
// which the program does not send; a result answer can still carry a match's outcome.
namespace OvertimeStatus {
using namespace ApplicationStatus;
inline constexpr int MatchApproved = 32;
inline constexpr int MatchRejected = 33;

// FAZLAMESAI.HATALAR with the result; the result's list of errors follows.
inline const QString NotApprovedText = QStringLiteral("Mesai Onaylanmadı!(12)");
inline const QString CancellationApprovedText = QStringLiteral("Mesai iptal talebi onaylandı(22)");
inline const QString CancellationRejectedText = QStringLiteral("Mesai iptal talebi reddedildi!(23)");
inline const QString MatchApprovedText = QStringLiteral("Mesai eşleştir onaylandı(32)");
inline const QString MatchRejectedText = QStringLiteral("Mesai eşleştir talebi reddedildi!(33)");
} // namespace OvertimeStatus

// GLOBALHESAPBASVURU.STATU (global-account requests).
namespace GlobalAccountStatus {
using namespace ApplicationStatus;
inline constexpr int TransferToSend = 30;
inline constexpr int TransferSent = 31; // TRANSFERMESAJGUID
inline constexpr int TransferDone = 32;
inline constexpr int TransferRejected = 33;

// MESAJDURUM (TRANSFERMESAJDURUM for 32 and 33) with the result; the list of errors follows.
inline const QString NotApprovedText = QStringLiteral("G.H.B. Onaylanmadı!(12)");
inline const QString CancellationApprovedText = QStringLiteral("G.H.B. İptal talebi onaylandı(22)");
inline const QString CancellationRejectedText = QStringLiteral("G.H.B. İptal talebi reddedildi!(23)");
inline const QString TransferDoneText = QStringLiteral("G.H. Bakiye Transfer İşlemi Sonuçlandı (32)");
inline const QString TransferRejectedText = QStringLiteral("G.H. Bakiye Transfer Talebi Onaylanmadı!(33)");
} // namespace GlobalAccountStatus

// DOSYASORGU.MESAJSTATU (declaration-information queries).
namespace DeclarationQueryStatus {
inline constexpr int ToQuery = 0;
inline constexpr int Answered = 10;
inline constexpr int Failed = 90;

// RS_HATAKODU of a failure the program itself found (the service's own codes go in otherwise).
inline const QString FailedCode = QStringLiteral("ERR");
} // namespace DeclarationQueryStatus

// MEDOS_MessageQue.MessageType: the certificate type, named like its operations' prefix, or 0
// for the reference lists. A NULL reads as 0.
namespace MedosMessageType {
inline constexpr int ReferenceLists = 0;
inline constexpr int ATRAlias = 10; // A.TR is also queued under 10
inline constexpr int ATR = 321;
inline constexpr int EUR1 = 322;
inline constexpr int EURMED = 323;
inline constexpr int MENSESAHADETNAMESI = 324;
inline constexpr int FormA = 325;
inline constexpr int IRAN = 326;
inline constexpr int MALEZYA = 327;
inline constexpr int D8MENSE = 328;
inline constexpr int TRAZMENSE = 329;
inline constexpr int TPSOICMENSE = 2810;
inline constexpr int TURPAKMENSE = 2812;
inline constexpr int TRBAEMENSE = 2814;
} // namespace MedosMessageType

// MEDOS_MessageQue.Statu: the operation the row asks for, named like the operation, and the
// mark of a row MEDOS has answered. A NULL reads as 0.
namespace MedosQueueStatu {
inline constexpr int TabloGuncelle = 0; // with MessageType 0: refresh the reference lists
inline constexpr int ReferansaGonderIYO = 10;
inline constexpr int ReferansaGonderIYS = 15;
inline constexpr int VizeIste = 20;        // not for 324 and 325
inline constexpr int BelgeNoDegistir = 30; // not for 324 and 325
inline constexpr int BelgeDurumGetir = 40;
inline constexpr int BelgeYazdir = 50;
inline constexpr int Finished = 99; // deleted when the dispatch meets it
} // namespace MedosQueueStatu

// MEDOS_ATRBelgesi.Statu: the outcome of the last operation MEDOS answered with "Success" or
// "Error", the same for every certificate type.
namespace MedosCertificateStatu {
inline constexpr int ReferansaGonderSuccess = 11; // both send-for-reference variants
inline constexpr int ReferansaGonderError = 12;   // also a refused endorsement request
inline constexpr int VizeIsteSuccess = 21;
inline constexpr int BelgeNoDegistirSuccess = 31;
inline constexpr int BelgeNoDegistirError = 32;
inline constexpr int BelgeDurumGetirSuccess = 41;
inline constexpr int BelgeDurumGetirError = 42;
inline constexpr int BelgeYazdirSuccess = 51;
inline constexpr int BelgeYazdirError = 52;
} // namespace MedosCertificateStatu
