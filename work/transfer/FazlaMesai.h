#pragma once
// The overtime pass of the send/receive run over FAZLAMESAI: applications (status 1),
// cancellations (20) and their results (2, 21) through the overtime service and the customs
// query service.
#include <QString>
#include <memory>

class Dataset;
struct RunContext;
namespace soap {
class SoapObject;
}

namespace FazlaMesai {
// The application request (MesaiBasvuru holding a GelenBasvuruBilgisi) from the current row.
std::unique_ptr<soap::SoapObject> basvuruIstegi(const Dataset &row, bool globalHesapIslemleriAktif);
// The cancellation request (MesaiBasvuruIptal holding a GelenBasvuruIptalBilgisi).
std::unique_ptr<soap::SoapObject> iptalIstegi(const Dataset &row);
// Codes of the coded columns: the trimmed value's code, else the column's text unchanged.
QString islemTipiKodu(const QString &value);
QString esyaYeriKodu(const QString &value);
}

// The whole pass (the run's overtime hook).
void FazlaMesaiIslemleri(RunContext &ctx);
