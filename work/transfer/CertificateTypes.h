#pragma once
#include "data/StatusCodes.h"

// The twelve certificate types of the MEDOS queue in the order the run's dispatch tests
// them, with the prefix of their operations' names ("ATR_ReferansaGonder_IYO321"); types
// 324 and 325 have no endorsement request and no number change.
struct CertificateType
{
    int type;
    const char *prefix;
    bool endorse;
};

inline constexpr CertificateType CertificateTypes[] = {
    {MedosMessageType::ATR, "ATR_", true},
    {MedosMessageType::EUR1, "EUR1_", true},
    {MedosMessageType::EURMED, "EURMED_", true},
    {MedosMessageType::MENSESAHADETNAMESI, "MENSESAHADETNAMESI_", false},
    {MedosMessageType::FormA, "FormA_", false},
    {MedosMessageType::IRAN, "IRAN_", true},
    {MedosMessageType::MALEZYA, "MALEZYA_", true},
    {MedosMessageType::D8MENSE, "D8MENSE_", true},
    {MedosMessageType::TRAZMENSE, "TRAZMENSE_", true},
    {MedosMessageType::TPSOICMENSE, "TPSOICMENSE_", true},
    {MedosMessageType::TURPAKMENSE, "TURPAKMENSE_", true},
    {MedosMessageType::TRBAEMENSE, "TRBAEMENSE_", true},
};

// The type a queue row's MessageType stands for: A.TR is queued as 10 or 321.
constexpr int certificateType(int messageType)
{
    return messageType == MedosMessageType::ATRAlias ? MedosMessageType::ATR : messageType;
}

// The entry of a type (after certificateType); null for any other number.
constexpr const CertificateType *findCertificateType(int type)
{
    for (const CertificateType &t : CertificateTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}
