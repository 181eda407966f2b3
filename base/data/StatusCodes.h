#pragma once
// The numbers the queue and request tables carry: what the declaration application asks for
// and how far the program got. The declaration application and stored rows rely on these
// values; the status texts that go with them are the phases' own.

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
} // namespace MessageStatus

// IGHB.STATU (ready notifications).
namespace ReadyNotificationStatus {
inline constexpr int ToSend = 1;
inline constexpr int Sent = 10;      // MESAJGUID holds the operation; the result is fetched
inline constexpr int Concluded = 11; // final
inline constexpr int Error = 90;     // final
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
} // namespace ApplicationStatus

// FAZLAMESAI.STATU (overtime applications). 30 and 31 belong to the match with a declaration,
// which the program does not send; a result answer can still carry a match's outcome.
namespace OvertimeStatus {
using namespace ApplicationStatus;
inline constexpr int MatchApproved = 32;
inline constexpr int MatchRejected = 33;
} // namespace OvertimeStatus

// GLOBALHESAPBASVURU.STATU (global-account requests).
namespace GlobalAccountStatus {
using namespace ApplicationStatus;
inline constexpr int TransferToSend = 30;
inline constexpr int TransferSent = 31; // TRANSFERMESAJGUID
inline constexpr int TransferDone = 32;
inline constexpr int TransferRejected = 33;
} // namespace GlobalAccountStatus

// DOSYASORGU.MESAJSTATU (declaration-information queries).
namespace DeclarationQueryStatus {
inline constexpr int ToQuery = 0;
inline constexpr int Answered = 10;
inline constexpr int Failed = 90;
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
