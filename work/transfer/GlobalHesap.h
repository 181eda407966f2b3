#pragma once
// The global-account pass of the send/receive run over GLOBALHESAPBASVURU: applications (1),
// cancellations (20), balance transfers (30) and their results (2, 21, 31).
#include <QString>
#include <memory>

class Dataset;
struct RunContext;
namespace soap {
class SoapObject;
}

namespace GlobalHesap {
std::unique_ptr<soap::SoapObject> basvuruIstegi(const Dataset &row); // GlobalHesapBasvuru
std::unique_ptr<soap::SoapObject> iptalIstegi(const Dataset &row);   // GlobalHesapBasvuruIptal
std::unique_ptr<soap::SoapObject> transferIstegi(const Dataset &row); // GlobalHesapBakiyeTransfer
// MIKTAR as the decimal object's text: four decimals, 15 significant digits, "." and no
// trailing zeros (1500.50 -> "1500.5", 100.00 -> "100").
QString tutarMetni(double value);
}

// The whole pass (the run's global-account hook).
void GlobalHesapIslemleri(RunContext &ctx);
