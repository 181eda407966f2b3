/*
 * Describes the MEDOS tables once and creates them on a database. buildMEDOSTables holds the
 * definitions. MEDOSTables builds them on its first call and then hands out that same list.
 * CreateMEDOSTables walks the list in order and picks one of two schema helpers per table,
 * depending on whether the table declares foreign keys. The order of the list matters:
 * MEDOS_ATRBelgesi comes before MEDOS_ATR_Mallar, MEDOS_ATR_Faturalar and MEDOS_ATR_Evraklar,
 * because their foreign keys name its ATRID column, so it must already exist when they are
 * created.
 */
#include "data/SchemaSteps.h"

namespace {

// The MEDOS tables are created under their bare names. Columns in creation order; a new
// MEDOS_ATRBelgesi gets all its 61 columns here (BelgeTuru without a default).
QList<SqlTable> buildMEDOSTables()
{
    // Each entry gives, in order, the table name, a flag, the columns, the primary-key constraint
    // name and its column, the foreign keys as {constraint, column, referenced table, referenced
    // column}, and a final empty list. The six list tables share one shape: a MEDOSID key plus
    // KODU, ADI and IPTAL. Only MEDOS_BelgeListesi uses other widths (varchar(4) and varchar(80)).
    // Each foreign key points at MEDOS_ATRBelgesi.ATRID, which is that table's primary key.
    return {
        {
            QStringLiteral("MEDOS_BelgeListesi"), false,
            {
                {"MEDOSID", "int", false, true},
                {"KODU", "varchar(4)"},
                {"ADI", "varchar(80)"},
                {"IPTAL", "bit"},
            },
            QStringLiteral("PK_MEDOS_BELGELISTESI"), QStringLiteral("MEDOSID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_GumrukListesi"), false,
            {
                {"MEDOSID", "int", false, true},
                {"KODU", "varchar(6)"},
                {"ADI", "varchar(40)"},
                {"IPTAL", "bit"},
            },
            QStringLiteral("PK_MEDOS_GUMRUKLISTESI"), QStringLiteral("MEDOSID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_UlkeListesi"), false,
            {
                {"MEDOSID", "int", false, true},
                {"KODU", "varchar(6)"},
                {"ADI", "varchar(40)"},
                {"IPTAL", "bit"},
            },
            QStringLiteral("PK_MEDOS_ULKELISTESI"), QStringLiteral("MEDOSID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_BirimListesi"), false,
            {
                {"MEDOSID", "int", false, true},
                {"KODU", "varchar(6)"},
                {"ADI", "varchar(40)"},
                {"IPTAL", "bit"},
            },
            QStringLiteral("PK_MEDOS_BIRIMLISTESI"), QStringLiteral("MEDOSID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_DovizListesi"), false,
            {
                {"MEDOSID", "int", false, true},
                {"KODU", "varchar(6)"},
                {"ADI", "varchar(40)"},
                {"IPTAL", "bit"},
            },
            QStringLiteral("PK_MEDOS_DOVIZLISTESI"), QStringLiteral("MEDOSID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_EvrakTurListesi"), false,
            {
                {"MEDOSID", "int", false, true},
                {"KODU", "varchar(6)"},
                {"ADI", "varchar(40)"},
                {"IPTAL", "bit"},
            },
            QStringLiteral("PK_MEDOS_EVRAKTURLISTESI"), QStringLiteral("MEDOSID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_ATRBelgesi"), false,
            {
                {"ATRID", "int", true},
                {"DOSYAID", "int", false, true},
                {"LOGINNAME", "varchar(60)"},
                {"PASSWORD", "varchar(60)"},
                {"BelgeSeri", "varchar(3)", false, true},
                {"BelgeSira", "int", false, true},
                {"BelgeNo", "varchar(16)", false, true},
                {"IhracatciVergiNo", "varchar(20)"},
                {"IhracatciAdi", "varchar(60)"},
                {"IhracatciAdres", "varchar(255)"},
                {"IhracatciYer", "varchar(50)"},
                {"IhracatciUlkeId", "int"},
                {"TasimaBelgesiNo", "varchar(20)"},
                {"TasimaBelgesiTarihi", "datetime"},
                {"MalinGonderildigiSahisAdi", "varchar(60)"},
                {"MalinGonderildigiSahisAdres", "varchar(255)"},
                {"MalinGonderildigiSahisUlkeId", "int"},
                {"IhracUlkesiId", "int"},
                {"VarisUlkesiId", "int"},
                {"GtsSecim", "int"},
                {"TasimayaIliskinBilgiler", "varchar(255)"},
                {"Gozlemler", "varchar(255)"},
                {"GumrukId", "int"},
                {"TaahhutnameSecimi", "varchar(12)"},
                {"ReferansNo", "varchar(40)"},
                {"ReferansTarihi", "datetime"},
                {"Vize", "bit"},
                {"VizeNo", "varchar(40)"},
                {"VizeTarihi", "datetime"},
                {"Onay", "bit"},
                {"OnayZamani", "datetime"},
                {"GtbGUID", "varchar(40)"},
                {"SignedMime_ClearText", "text"},
                {"SignedMime_Signed", "image"},
                {"GonderenKullaniciId", "int"},
                {"GonderimZamani", "datetime"},
                {"Statu", "int"},
                {"SonucAciklama", "varchar(255)"},
                {"EskiBelgeNo", "varchar(16)"},
                {"BNDSignedMime_ClearText", "text"},
                {"BNDSignedMime_Signed", "image"},
                {"BelgePDF", "image"},
                {"BelgeKilitli", "bit"},
                {"ReferansaGonderildi", "bit"},
                {"VizeyeGonderildi", "bit"},
                {"BelgeNoDegisiklikGonderildi", "bit"},
                {"BelgeTuru", "int"},
                {"KapasiteRaporuTarihi", "datetime"},
                {"KapasiteRaporuVizeNo", "int"},
                {"KapasiteRaporu", "varchar(500)"},
                {"Gozlemler2", "varchar(255)"},
                {"Gozlemler2UlkeId", "int"},
                {"Gozlemler2UlkeId2", "int"},
                {"Gozlemler2UlkeId3", "int"},
                {"MenseiUlkeId", "int"},
                {"MenseiUlkeId2", "int"},
                {"MenseiUlkeId3", "int"},
                {"MenseiUlkeId4", "int"},
                {"MenseiUlkeId5", "int"},
                {"MenseKriteri", "varchar(255)"},
                {"SignXOnay", "varchar(60)"},
            },
            QStringLiteral("PK_MEDOS_ATRBELGESI"), QStringLiteral("ATRID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_ATR_Mallar"), false,
            {
                {"MALID", "int", true},
                {"ATRID", "int"},
                {"Bilgi", "varchar(255)"},
                {"Agirlik", "numeric(18,4)"},
                {"BirimId", "int"},
                {"PaketNo", "varchar(20)"},
                {"MenseKriteri", "varchar(1)"},
            },
            QStringLiteral("PK_MEDOS_ATR_MALLAR"), QStringLiteral("MALID"),
            {{"FK_MEDOS_ATR_MALLAR_REF", "ATRID", "MEDOS_ATRBelgesi", "ATRID"}},
            {},
        },
        {
            QStringLiteral("MEDOS_ATR_Faturalar"), false,
            {
                {"FATURAID", "int", true},
                {"ATRID", "int"},
                {"FaturaNo", "varchar(27)"},
                {"FaturaTarihi", "datetime"},
                {"FaturaTutari", "numeric(18,2)"},
                {"FaturaDovizId", "int"},
            },
            QStringLiteral("PK_MEDOS_ATR_FATURALAR"), QStringLiteral("FATURAID"),
            {{"FK_MEDOS_ATR_FATURA_REF", "ATRID", "MEDOS_ATRBelgesi", "ATRID"}},
            {},
        },
        {
            QStringLiteral("MEDOS_ATR_Evraklar"), false,
            {
                {"EVRAKID", "int", true},
                {"ATRID", "int"},
                {"EvrakTurId", "int"},
                {"Uzanti", "varchar(255)"},
                {"EvrakBase64", "image"},
            },
            QStringLiteral("PK_MEDOS_ATR_EVRAKLAR"), QStringLiteral("EVRAKID"),
            {{"FK_MEDOS_ATR_EVRAKLAR_REF", "ATRID", "MEDOS_ATRBelgesi", "ATRID"}},
            {},
        },
        {
            QStringLiteral("MEDOS_MessageQue"), false,
            {
                {"QUEID", "int", true},
                {"MessageType", "int"},
                {"BelgeID", "int"},
                {"Statu", "int"},
                {"GonderimZamani", "datetime"},
                {"GonderenKullaniciId", "int"},
                {"MesajAnahtar", "varchar(40)"},
                {"GidenMesajXML", "text"},
                {"CevapXML", "text"},
                {"LOGINNAME", "varchar(60)"},
                {"PASSWORD", "varchar(60)"},
            },
            QStringLiteral("PK_MEDOS_MESSAGEQUE"), QStringLiteral("QUEID"),
            {},
            {},
        },
        {
            QStringLiteral("MEDOS_Logins"), false,
            {
                {"LOGINID", "int", true},
                {"ACIKLAMA", "varchar(60)"},
                {"LOGINNAME", "varchar(60)"},
                {"PASSWORD", "varchar(60)"},
                {"TCNO", "varchar(11)"},
            },
            QStringLiteral("PK_MEDOS_LOGINS"), QStringLiteral("LOGINID"),
            {},
            {},
        },
    };
}

} // namespace

// Builds the list once and returns a reference to that same list on every call. The reference
// stays valid until the program ends, so callers can keep it and loop over it without copying.
const QList<SqlTable> &MEDOSTables()
{
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together. buildMEDOSTables therefore runs only once.
    static const QList<SqlTable> tables = buildMEDOSTables();
    return tables;
}

// Of the twelve tables, nine have no foreign keys and go to SchemaCreateGuarded. The three detail
// tables go to SchemaCreateTested, in the order MEDOSTables lists them.
void CreateMEDOSTables(SqlRunner &runner, const SqlDialect &dialect)
{
    // The detail tables carry the foreign keys to the certificate table and are created by a
    // tested create, so the key is added only together with a new table; the others are one
    // guarded batch each.
    for (const SqlTable &t : MEDOSTables()) {
        // Example: MEDOS_Logins has an empty foreign-key list and takes the guarded path.
        // MEDOS_ATR_Mallar carries FK_MEDOS_ATR_MALLAR_REF and takes the tested path.
        if (t.foreignKeys.isEmpty())
            SchemaCreateGuarded(runner, dialect, t);
        else
            SchemaCreateTested(runner, dialect, t);
    }
}
