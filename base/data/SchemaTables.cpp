/*
 * Defines, as data, the tables the program owns, the read indexes it adds and the numbered list of
 * column upgrades, and derives from them a varchar width for each known column. Every list is
 * built once in a function-local static and handed out by reference, so the pointers DovrekTable
 * returns stay valid for the rest of the run. SchemaVarcharWidth replays the upgrade list over the
 * create definitions, the MEDOS tables and a few declaration-application columns, giving the width
 * each column reaches on a current database without asking the database itself.
 */
#include "data/SchemaTables.h"

#include "data/SchemaSteps.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Columns are listed in creation order, the key first. Every column but the key is null
// and has no default.
QList<SqlTable> buildDovrekTables()
{
    // Each entry gives the table name, a flag set on every table here, the columns, the primary
    // key's constraint name and column, the foreign keys as constraint, column, referenced table
    // and referenced column, and the indexes as name and column list. IGHBBEYANNAME,
    // WSMESAJGUIDLIST and DOSYASORGU carry foreign keys, so createOwn makes them through the
    // tested create and adds keys and indexes only when a table is new; the last two reference
    // DOSYALAR, a declaration-application table. DOVREKTALEP and DOVREKVERITABANI are made
    // directly by RunSchemaStep through the tested create.
    return {
        {
            QStringLiteral("WSMESAJ"), true,
            {
                {"WSMESAJID", "int", true},
                {"DOSYAID", "int"},
                {"WSTIPI", "int"},
                {"WSREFID", "varchar(50)"},
                {"WSEDIKODU", "varchar(20)"},
                {"WSPASSWORD", "varchar(50)"},
                {"WSMESAJZAMANI", "datetime"},
                {"WSKACINCI", "int"},
                {"WSSTATU", "int"},
                {"WSSTATUSTR", "varchar(100)"},
                {"WSMESAJXML", "text"},
                {"WSMESAJGONDERIMZAMANI", "datetime"},
                {"WSGONDERENKULLANICI", "varchar(20)"},
                {"WSGONDERENIP", "varchar(15)"},
                {"WSGONDERIMSONUCMESAJI", "varchar(255)"},
                {"WSGUID", "varchar(40)"},
                {"WSIMZAKULLANICI", "varchar(20)"},
                {"WSIMZATARIHI", "datetime"},
                {"WSIMZALANMISXML", "image"},
                {"WSMCCEVAPTIPI", "int"},
                {"WSMCCEVAPALIMZAMANI", "datetime"},
                {"WSMCTESCILTARIHI", "varchar(10)"},
                {"WSMCTESCILNO", "varchar(20)"},
                {"WSMCGIDENXML", "text"},
                {"WSMCGELENXML", "text"},
                {"WSMCISLEMEZAMANI", "datetime"},
                {"WSMCALINDI", "bit"},
                {"WSMCOKUNDU", "bit"},
                {"WSCEVAPID", "int"},
                {"WSSORGUSAYAC", "int"},
                {"WSGUMRUKKODU", "varchar(6)"},
                {"WSMUSAVIRREFERANSI", "varchar(40)"},
                {"WSTESCILSORGULA", "bit"},
                {"WSSONUCLANMAMISISLEMDEKIMESAJIPTAL", "bit"},
            },
            QStringLiteral("PK_WSMESAJ"), QStringLiteral("WSMESAJID"),
            {},
            {},
        },
        {
            QStringLiteral("WSMESAJQUE"), true,
            {
                {"WSMESAJQUEID", "int", true},
                {"WSMQWSMESAJID", "int"},
                {"WSMQREFID", "varchar(50)"},
                {"WSMQGUID", "varchar(40)"},
                {"WSMQSTATU", "int"},
                {"WSMQTIPI", "int"},
                {"WSMQGONDERENKULLANICI", "varchar(20)"},
                {"WSMQMESAJZAMANI", "datetime"},
                {"WSMQMESAJGONDERIMZAMANI", "datetime"},
            },
            QStringLiteral("PK_WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"),
            {},
            {},
        },
        {
            QStringLiteral("WSSETTINGS"), true,
            {
                {"WSSETTINGSID", "int", true},
                {"WSSOTOMATIKGONDERIM", "bit"},
                {"WSSCEVAPKONTROLSURESI", "int"},
                {"WSSPROXYKULLANILACAK", "bit"},
                {"WSSPROXYIP", "varchar(50)"},
                {"WSSPROXYPORT", "int"},
            },
            QStringLiteral("PK_WSSETTINGS"), QStringLiteral("WSSETTINGSID"),
            {},
            {},
        },
        {
            QStringLiteral("DOVREK"), true,
            {
                {"DOVREKID", "int", true},
                {"DOVREKIP", "varchar(20)"},
                {"DOVREKIPPORT", "int"},
                {"DOVREKPROC", "int"},
            },
            QStringLiteral("PK_DOVREK"), QStringLiteral("DOVREKID"),
            {},
            {},
        },
        {
            QStringLiteral("IGHB"), true,
            {
                {"IGHBID", "int", true},
                {"REFID", "varchar(36)"},
                {"ACIKLAMA", "varchar(255)"},
                {"TESISKODU", "varchar(60)"},
                {"GUMRUKKODU", "varchar(6)"},
                {"ADRESID", "int"},
                {"PLAKABILGISI", "varchar(255)"},
                {"MESAJXML", "text"},
                {"CEVAPXML", "text"},
                {"CEVAPSTR", "varchar(255)"},
                {"STATU", "int"},
                {"MESAJGONDERIMZAMANI", "datetime"},
                {"MESAJIOLUSTURAN", "int"},
                {"MESAJIGONDEREN", "int"},
                {"MESAJGUID", "varchar(40)"},
            },
            QStringLiteral("PK_IGHB"), QStringLiteral("IGHBID"),
            {},
            {},
        },
        {
            QStringLiteral("IGHBBEYANNAME"), true,
            {
                {"IGHBBEYANNAMEID", "int", true},
                {"IGHBID", "int"},
                {"TESCILNO", "varchar(16)"},
            },
            QStringLiteral("PK_IGHBBEYANNAME"), QStringLiteral("IGHBBEYANNAMEID"),
            {{"FK_IGHBBEYA_REFERENCE_IGHB", "IGHBID", "IGHB", "IGHBID"}},
            {},
        },
        {
            QStringLiteral("FAZLAMESAI"), true,
            {
                {"FAZLAMESAIID", "int", true},
                {"KAYITZAMANI", "datetime"},
                {"KULLANICIADI", "varchar(20)"},
                {"SIFRE", "varchar(50)"},
                {"REFID", "varchar(40)"},
                {"IP", "varchar(15)"},
                {"ISLEMTIPI", "varchar(10)"},
                {"DIGERNO", "varchar(26)"},
                {"BEYANNAMENO", "varchar(16)"},
                {"DOSYAID", "int"},
                {"IRTIBATADSOYAD", "varchar(60)"},
                {"IRTIBATTELEFONNO", "varchar(15)"},
                {"GUMRUKSAHASINDA", "varchar(5)"},
                {"BASLANGICZAMANI", "datetime"},
                {"BITISZAMANI", "datetime"},
                {"ADRES", "varchar(255)"},
                {"UZAKLIK", "int"},
                {"GLOBALHESAPTANODEME", "bit"},
                {"GUMRUKKODU", "varchar(6)"},
                {"ESYANINBULUNDUGUYER", "varchar(8)"},
                {"ESYANINBULUNDUGUYERADI", "varchar(255)"},
                {"ESYANINBULUNDUGUYERKODU", "varchar(40)"},
                {"FIRMAID", "int"},
                {"FIRMAVERGINO", "varchar(15)"},
                {"ODEMEYAPACAKFIRMAID", "int"},
                {"ODEMEYAPACAKFIRMAVERGINO", "varchar(20)"},
                {"OZBYSAYISI", "int"},
                {"NCTSSAYISI", "int"},
                {"ARACADEDI", "int"},
                {"TAHAKKUKFIRMASI", "varchar(12)"},
                {"MESAJGUID", "varchar(40)"},
                {"MESAJDURUM", "varchar(40)"},
                {"HESAPLANANTUTAR", "numeric(18,2)"},
                {"MESAIID", "varchar(40)"},
                {"BASVURUZAMANI", "datetime"},
                {"ONAYLANDI", "bit"},
                {"MESAJIPTALGUID", "varchar(40)"},
                {"IPTALBASVURUZAMANI", "datetime"},
                {"IPTALEDILDI", "bit"},
                {"STATU", "int"},
                {"HATALAR", "varchar(255)"},
                {"MESAJIOLUSTURAN", "int"},
                {"MESAJIGONDEREN", "int"},
                {"IPTALEDEN", "int"},
                {"MESAJXML", "text"},
                {"CEVAPXML", "text"},
            },
            QStringLiteral("PK_FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"),
            {},
            {},
        },
        {
            QStringLiteral("GLOBALHESAPBASVURU"), true,
            {
                {"BASVURUID", "int", true},
                {"HESAPID", "varchar(30)"},
                {"KULLANICIADI", "varchar(20)"},
                {"SIFRE", "varchar(50)"},
                {"REFID", "varchar(40)"},
                {"IP", "varchar(15)"},
                {"ODEMEYAPACAKFIRMAID", "int"},
                {"ODEMEYAPACAKFIRMAVERGINO", "varchar(20)"},
                {"ADRES", "varchar(255)"},
                {"GUMRUKKODU", "varchar(6)"},
                {"MIKTAR", "numeric(18,2)"},
                {"STATU", "int"},
                {"MESAJGUID", "varchar(40)"},
                {"MESAJDURUM", "varchar(255)"},
                {"MESAJXML", "text"},
                {"CEVAPXML", "text"},
                {"AKTIF", "bit"},
                {"KAYITOLUSTURMAZAMANI", "datetime"},
                {"KAYITOLUSTURAN", "int"},
                {"GONDERIMZAMANI", "datetime"},
                {"GONDEREN", "int"},
                {"IPTALGUID", "varchar(40)"},
                {"IPTALBASVURUZAMANI", "datetime"},
                {"IPTALGONDEREN", "int"},
                {"IPTALEDILDI", "bit"},
                {"TRANSFERHESAPID", "varchar(30)"},
                {"TRANSFERMESAJGUID", "varchar(40)"},
                {"TRANSFERMESAJDURUM", "varchar(255)"},
                {"TRANSFERMESAJXML", "text"},
                {"TRANSFERCEVAPXML", "text"},
                {"TRANSFERGONDERIMZAMANI", "datetime"},
                {"TRANSFERGONDEREN", "int"},
                {"TRANSFEREDILDI", "bit"},
            },
            QStringLiteral("PK_GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"),
            {},
            {},
        },
        {
            QStringLiteral("WSMESAJGUIDLIST"), true,
            {
                {"WSMESAJGUIDLISTID", "int", true},
                {"DOSYAID", "int"},
                {"MESAJTURU", "int"},
                {"TESCILGUID", "varchar(40)"},
                {"WSREFID", "varchar(50)"},
                {"GUIDALIMZAMANI", "datetime"},
            },
            QStringLiteral("PK_WSMESAJGUIDLIST"), QStringLiteral("WSMESAJGUIDLISTID"),
            {{"FK_WSMSJGUID_REFERENCE_DOSYALAR", "DOSYAID", "DOSYALAR", "DOSYAID"}},
            {},
        },
        {
            QStringLiteral("WSMESAJCOMMAND"), true,
            {
                {"WSMESAJCOMMANDID", "int", true},
                {"COMMANDTYPE", "varchar(40)"},
                {"PARAMETER1", "varchar(40)"},
                {"PARAMETER2", "varchar(40)"},
                {"PARAMETER3", "varchar(40)"},
                {"PARAMETER4", "varchar(40)"},
                {"PARAMETER5", "varchar(40)"},
                {"PARAMETER6", "varchar(40)"},
                {"PARAMETER7", "varchar(40)"},
                {"STATU", "int"},
                {"KULLANICIID", "int"},
                {"COMMANDTIME", "datetime"},
            },
            QStringLiteral("PK_WSMESAJCOMMAND"), QStringLiteral("WSMESAJCOMMANDID"),
            {},
            {},
        },
        {
            QStringLiteral("MESAJISLEM"), true,
            {
                {"MESAJISLEMID", "int", true},
                {"KULLANICIID", "int"},
                {"REFID", "varchar(50)"},
                {"GUID", "varchar(40)"},
                {"STATU", "int"},
                {"MESAJZAMANI", "datetime"},
            },
            QStringLiteral("PK_MESAJISLEM"), QStringLiteral("MESAJISLEMID"),
            {},
            {},
        },
        {
            QStringLiteral("DOSYASORGU"), true,
            {
                {"DOSYASORGUID", "int", true},
                {"DOSYAID", "int"},
                {"KULLANICIID", "int"},
                {"SORGUZAMANI", "datetime"},
                {"MUSAVIRTC", "varchar(11)"},
                {"MUSAVIRSIFRE", "varchar(50)"},
                {"BEYANNAMENO", "varchar(20)"},
                {"SONUCJSON", "ntext"},
                {"MESAJSTATU", "int"},
                {"RS_BEYANNAMENO", "varchar(20)"},
                {"RS_REJIM", "varchar(4)"},
                {"RS_TESCILTARIHI", "datetime"},
                {"RS_KABULTARIHI", "datetime"},
                {"RS_KAPANMATARIHI", "datetime"},
                {"RS_IMZASAHIBI", "varchar(100)"},
                {"RS_GUMRUK", "varchar(40)"},
                {"RS_TAHSILATBANKAADI", "varchar(120)"},
                {"RS_TAHSILATZAMANI", "datetime"},
                {"RS_TAHSILATTUTARI", "numeric(18,2)"},
                {"RS_GONDERICI", "varchar(80)"},
                {"RS_ALICI", "varchar(80)"},
                {"RS_EKCEZA", "varchar(255)"},
                {"RS_TAHAKKUKEDILEN", "numeric(18,2)"},
                {"RS_BEYANNAMEOZETBILGI", "varchar(255)"},
                {"RS_MUAYENEDURUM", "varchar(255)"},
                {"RS_STATU", "varchar(40)"},
                {"RS_MUAYENETARIHI", "datetime"},
                {"RS_GUMRUKBITISTARIHI", "datetime"},
                {"RS_HAT1", "varchar(16)"},
                {"RS_MUAYENEMEMURU", "varchar(100)"},
                {"RS_TESLIMSEKLI", "varchar(100)"},
                {"RS_ODEMESEKLI", "varchar(60)"},
                {"RS_TOPLAMISTKIYMET", "numeric(18,2)"},
                {"RS_FATURABEDELI", "numeric(18,2)"},
                {"RS_FATURADOVIZI", "varchar(3)"},
                {"RS_NAVLUN", "numeric(18,2)"},
                {"RS_NAVLUNDOVIZI", "varchar(3)"},
                {"RS_SIGORTA", "numeric(18,2)"},
                {"RS_SIGORTADOVIZI", "varchar(3)"},
                {"RS_HAT2", "varchar(16)"},
                {"RS_VERGILER", "varchar(600)"},
                {"RS_ACIKLAMA", "varchar(600)"},
                {"RS_IPTALTARIHI", "datetime"},
                {"RS_DUZELTMEVARMI", "bit"},
                {"RS_SEVKBILDIRIMNO", "varchar(40)"},
                {"RS_MESAIBILGILERI", "varchar(255)"},
                {"RS_HATAKODU", "varchar(4)"},
                {"RS_HATAACIKLAMASI", "varchar(255)"},
            },
            QStringLiteral("PK_DOSYASORGU"), QStringLiteral("DOSYASORGUID"),
            {{"FK_DOSYASOR_REFERENCE_DOSYALAR", "DOSYAID", "DOSYALAR", "DOSYAID"}},
            {{"MESAJSTATU_IDX", "MESAJSTATU"}},
        },
        // A call that a service can accept is claimed here before it leaves, one row for each
        // row its outcome writes, and the claim goes in the transaction of the outcome's post:
        // every installation on the database sees what went out and is not yet recorded.
        {
            QStringLiteral("DOVREKTALEP"), true,
            {
                {"TALEPID", "int", true},
                {"KAYITID", "varchar(80)", false, true}, // the call's journal entry
                {"TABLO", "varchar(64)", false, true},
                {"ANAHTAR", "varchar(64)", false, true},
                {"SURUM", "ntext"},                     // the row as the call left it
                {"KURULUM", "varchar(80)"},              // the installation that made the call
                {"ISTASYON", "varchar(255)"},
                {"KLASOR", "varchar(1024)"},
                {"ZAMAN", "datetime"},
            },
            QStringLiteral("PK_DOVREKTALEP"), QStringLiteral("TALEPID"),
            {},
            {{"DOVREKTALEP_SATIR_IDX", "TABLO, ANAHTAR"}, {"DOVREKTALEP_KAYIT_IDX", "KAYITID"}},
        },
        // The id the database is known by (one row): a kept outcome is posted only into the
        // database that holds the id it was made for, wherever the file or the server went.
        {
            QStringLiteral("DOVREKVERITABANI"), true,
            {
                {"VERITABANIID", "varchar(40)", false, true},
            },
            QStringLiteral("PK_DOVREKVERITABANI"), QStringLiteral("VERITABANIID"),
            {},
            {},
        },
    };
}

} // namespace

// The program's own tables in the order of buildDovrekTables; the creation order is set by
// RunSchemaStep's calls by name, not by this list.
const QList<SqlTable> &DovrekTables()
{
    // Built on the first call; C++ initialises the local static once, even when threads race to
    // that call, and the const list is not changed afterwards, so references and element pointers
    // stay valid.
    static const QList<SqlTable> tables = buildDovrekTables();
    return tables;
}

// Linear, case-insensitive search by name over DovrekTables: "wsmesaj" finds WSMESAJ. The pointer
// refers into the static list, and an unknown name gives nullptr.
const SqlTable *DovrekTable(const QString &name)
{
    // The first match wins; the names in the list are distinct, so at most one can match.
    for (const SqlTable &t : DovrekTables()) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// Each entry names one of the program's tables and an index on it; the column text can list
// several columns, as in the WSMESAJGUIDLIST key. CreateReadIndexes asserts that the table is in
// DovrekTables and issues each index in its guarded form, so an entry added here is created on the
// next run of the step against an existing database.
const QList<SchemaReadIndex> &SchemaReadIndexes()
{
    // Index names are table-prefixed: SQLite's index names are unique in the whole database.
    static const QList<SchemaReadIndex> list = {
        {QStringLiteral("IGHB"), {QStringLiteral("IGHB_STATU_IDX"), QStringLiteral("STATU")}},
        {QStringLiteral("FAZLAMESAI"), {QStringLiteral("FAZLAMESAI_STATU_IDX"), QStringLiteral("STATU")}},
        {QStringLiteral("GLOBALHESAPBASVURU"), {QStringLiteral("GLOBALHESAPBASVURU_STATU_IDX"), QStringLiteral("STATU")}},
        // The file first: it narrows to a few rows even where a GUID parameter bound as wide
        // text cannot seek into the varchar column.
        {QStringLiteral("WSMESAJGUIDLIST"),
         {QStringLiteral("WSMESAJGUIDLIST_KEY_IDX"), QStringLiteral("DOSYAID, TESCILGUID, WSREFID")}},
        {QStringLiteral("IGHBBEYANNAME"), {QStringLiteral("IGHBBEYANNAME_IGHBID_IDX"), QStringLiteral("IGHBID")}},
    };
    return list;
}

// Entries are numbered 1 to 100 in list order, and RunSchemaUpgrades runs them in list order
// within the number stretch it is given; a new entry goes at the end with the next number, which
// falls in the last stretch, 18 upward. Add and AddWithDefault leave both lengths at 0; Widen
// gives the exact current length and the new one, with the widened type as its type text. The
// default column is a literal text handed to the dialect. Tables outside the program's own list,
// such as SABITLER or KALEMLER, belong to the declaration application and are skipped where
// absent.
const QList<SchemaUpgrade> &SchemaUpgrades()
{
    // number, kind, table, column, type, nullity, default, old length, new length
    static const QList<SchemaUpgrade> list = {
    {1, SchemaUpgrade::Add, "IGHB", "CEVAPXML", "text", "null", "", 0, 0},
    {2, SchemaUpgrade::Add, "FAALIYETRAPOREK", "VERGIMAKBUZLARINO", "varchar(30)", "null", "", 0, 0},
    {3, SchemaUpgrade::AddWithDefault, "MEDOS_ATRBelgesi", "BelgeTuru", "int", "null", "321", 0, 0},
    {4, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "KapasiteRaporuTarihi", "datetime", "null", "", 0, 0},
    {5, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "KapasiteRaporuVizeNo", "int", "null", "", 0, 0},
    {6, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "KapasiteRaporu", "varchar(500)", "null", "", 0, 0},
    {7, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "Gozlemler2", "varchar(255)", "null", "", 0, 0},
    {8, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "Gozlemler2UlkeId", "int", "null", "", 0, 0},
    {9, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "MenseiUlkeId", "int", "null", "", 0, 0},
    {10, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "IhracatciYer", "varchar(50)", "null", "", 0, 0},
    {11, SchemaUpgrade::Add, "MEDOS_GumrukListesi", "BAGLIOLDUGUMUDURLUKADI", "varchar(60)", "null", "", 0, 0},
    {12, SchemaUpgrade::Add, "MEDOS_GumrukListesi", "BAGLIOLDUGUMUDURLUKADRES", "varchar(120)", "null", "", 0, 0},
    {13, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "MenseiUlkeId2", "int", "null", "", 0, 0},
    {14, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "MenseiUlkeId3", "int", "null", "", 0, 0},
    {15, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "MenseiUlkeId4", "int", "null", "", 0, 0},
    {16, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "MenseiUlkeId5", "int", "null", "", 0, 0},
    {17, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "MenseKriteri", "varchar(255)", "null", "", 0, 0},
    {18, SchemaUpgrade::Add, "FAZLAMESAI", "MESAJIPTALGUID", "varchar(40)", "null", "", 0, 0},
    {19, SchemaUpgrade::Add, "FAZLAMESAI", "TAHAKKUKFIRMASI", "varchar(12)", "null", "", 0, 0},
    {20, SchemaUpgrade::Add, "FAZLAMESAI", "ESYANINBULUNDUGUYERKODU", "varchar(40)", "null", "", 0, 0},
    {21, SchemaUpgrade::Add, "FAZLAMESAI", "ODEMEYAPACAKFIRMAID", "int", "null", "", 0, 0},
    {22, SchemaUpgrade::Add, "FAZLAMESAI", "ODEMEYAPACAKFIRMAVERGINO", "varchar(20)", "null", "", 0, 0},
    {23, SchemaUpgrade::Add, "FAZLAMESAI", "OZBYSAYISI", "int", "null", "", 0, 0},
    {24, SchemaUpgrade::Add, "FAZLAMESAI", "NCTSSAYISI", "int", "null", "", 0, 0},
    {25, SchemaUpgrade::Add, "FAZLAMESAI", "ARACADEDI", "int", "null", "", 0, 0},
    {26, SchemaUpgrade::Add, "WSMESAJ", "WSMESAJGONDERIMZAMANI", "datetime", "null", "", 0, 0},
    {27, SchemaUpgrade::Add, "WSMESAJQUE", "WSMQMESAJGONDERIMZAMANI", "datetime", "null", "", 0, 0},
    {28, SchemaUpgrade::Add, "WSMESAJ", "WSIMZALANMISXML", "image", "null", "", 0, 0},
    {29, SchemaUpgrade::Add, "WSMESAJ", "WSMCCEVAPTIPI", "int", "null", "", 0, 0},
    {30, SchemaUpgrade::Add, "WSMESAJ", "WSMCCEVAPALIMZAMANI", "datetime", "null", "", 0, 0},
    {31, SchemaUpgrade::Add, "WSMESAJ", "WSMCTESCILTARIHI", "varchar(10)", "null", "", 0, 0},
    {32, SchemaUpgrade::Add, "WSMESAJ", "WSMCTESCILNO", "varchar(20)", "null", "", 0, 0},
    {33, SchemaUpgrade::Add, "WSMESAJ", "WSMCGIDENXML", "text", "null", "", 0, 0},
    {34, SchemaUpgrade::Add, "WSMESAJ", "WSMCGELENXML", "text", "null", "", 0, 0},
    {35, SchemaUpgrade::Add, "WSMESAJ", "WSMCALINDI", "bit", "null", "", 0, 0},
    {36, SchemaUpgrade::Add, "WSMESAJ", "WSMCOKUNDU", "bit", "null", "", 0, 0},
    {37, SchemaUpgrade::Add, "WSMESAJ", "WSCEVAPID", "int", "null", "", 0, 0},
    {38, SchemaUpgrade::AddWithDefault, "DOSYACEVAP", "CEVAPALIMTIPI", "int", "null", "1", 0, 0},
    {39, SchemaUpgrade::Add, "KALEMVERGILER", "VERGININORANISTR", "varchar(10)", "null", "", 0, 0},
    {40, SchemaUpgrade::Widen, "KALEMTARIFEMESAJLARI", "MESAJ", "varchar(600)", "null", "", 400, 600},
    {41, SchemaUpgrade::Add, "KALEMTARIFEMESAJLARI", "KOD", "varchar(6)", "null", "", 0, 0},
    {42, SchemaUpgrade::Widen, "WSMESAJ", "WSGONDERIMSONUCMESAJI", "varchar(255)", "NULL", "", 100, 255},
    {43, SchemaUpgrade::Widen, "DOSYACEVAP", "MESAJREFERANSNO", "varchar(32)", "NULL", "", 24, 32},
    {44, SchemaUpgrade::Widen, "HATALARCEVAP", "MESAJREFERANSNO", "varchar(32)", "NULL", "", 24, 32},
    {45, SchemaUpgrade::AddWithDefault, "HATALARCEVAP", "CEVAPALIMTIPI", "int", "null", "1", 0, 0},
    {46, SchemaUpgrade::AddWithDefault, "DOVREK", "DOVREKPROC", "int", "null", "0", 0, 0},
    {47, SchemaUpgrade::AddWithDefault, "WSMESAJ", "WSSORGUSAYAC", "int", "null", "0", 0, 0},
    {48, SchemaUpgrade::Add, "WSMESAJ", "WSGUMRUKKODU", "varchar(6)", "null", "", 0, 0},
    {49, SchemaUpgrade::Add, "WSMESAJ", "WSMUSAVIRREFERANSI", "varchar(40)", "null", "", 0, 0},
    {50, SchemaUpgrade::Add, "WSMESAJ", "WSTESCILSORGULA", "bit", "null", "", 0, 0},
    {51, SchemaUpgrade::Add, "WSMESAJ", "WSSONUCLANMAMISISLEMDEKIMESAJIPTAL", "bit", "null", "", 0, 0},
    {52, SchemaUpgrade::AddWithDefault, "WSMESAJ", "WSTESCILSORGULASAYAC", "int", "null", "0", 0, 0},
    {53, SchemaUpgrade::Add, "WSMESAJQUE", "WSMQTESCILSORGULA", "bit", "null", "", 0, 0},
    {54, SchemaUpgrade::Add, "WSMESAJQUE", "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL", "bit", "null", "", 0, 0},
    {55, SchemaUpgrade::Add, "WSMESAJ", "WSGECICITESCILIPTAL", "bit", "null", "", 0, 0},
    {56, SchemaUpgrade::Add, "WSMESAJQUE", "WSMQGECICITESCILIPTAL", "bit", "null", "", 0, 0},
    {57, SchemaUpgrade::AddWithDefault, "SABITLER", "DVRVERSION", "numeric(6,2)", "null", "0", 0, 0},
    {58, SchemaUpgrade::AddWithDefault, "WSMESAJ", "WSYENISISTEMMESAJTIPI", "int", "null", "0", 0, 0},
    {59, SchemaUpgrade::Add, "WSMESAJ", "WSHSTESLIMTARIHI", "varchar(10)", "null", "", 0, 0},
    {60, SchemaUpgrade::Add, "WSMESAJ", "WSHSHATSONUCU", "varchar(120)", "null", "", 0, 0},
    {61, SchemaUpgrade::Widen, "WSMESAJ", "WSHSTESLIMTARIHI", "varchar(20)", "NULL", "", 10, 20},
    {62, SchemaUpgrade::Add, "WSMESAJ", "WSSIMESAJIPTALEDILDI", "bit", "null", "", 0, 0},
    {63, SchemaUpgrade::AddWithDefault, "SABITLER", "ALTREJIM4KODUGONDER", "bit", "null", "0", 0, 0},
    {64, SchemaUpgrade::AddWithDefault, "SABITLER", "MARKAGONDER", "bit", "null", "0", 0, 0},
    {65, SchemaUpgrade::AddWithDefault, "SABITLER", "COKLUKONTEYNERACIK", "bit", "null", "0", 0, 0},
    {66, SchemaUpgrade::Widen, "WSMESAJ", "WSHSHATSONUCU", "varchar(500)", "NULL", "", 120, 500},
    {67, SchemaUpgrade::AddWithDefault, "SABITLER", "MUAFVERGIKODUGONDER", "bit", "null", "0", 0, 0},
    {68, SchemaUpgrade::AddWithDefault, "SABITLER", "HAVACILIKYAKITTURUGONDER", "bit", "null", "0", 0, 0},
    {69, SchemaUpgrade::AddWithDefault, "SABITLER", "YURTDISIDETAYLIGONDER", "bit", "null", "0", 0, 0},
    {70, SchemaUpgrade::AddWithDefault, "SABITLER", "KALEMLERDEREFERANSTARIHIACIK", "bit", "null", "0", 0, 0},
    {71, SchemaUpgrade::AddWithDefault, "SABITLER", "GIRISCIKISAMACIACIK", "bit", "null", "0", 0, 0},
    {72, SchemaUpgrade::AddWithDefault, "SABITLER", "BELGELERDEVIZETARIHIACIK", "bit", "null", "0", 0, 0},
    {73, SchemaUpgrade::AddWithDefault, "SABITLER", "STMAGUSTOS2015", "bit", "null", "0", 0, 0},
    {74, SchemaUpgrade::AddWithDefault, "SABITLER", "HBEKALANLARACIK", "bit", "null", "0", 0, 0},
    {75, SchemaUpgrade::AddWithDefault, "SABITLER", "WEBSERVICEGUVENLIKACIK", "bit", "null", "0", 0, 0},
    {76, SchemaUpgrade::AddWithDefault, "PROGRAMSTATUS", "APPINUSE", "int", "null", "0", 0, 0},
    {77, SchemaUpgrade::AddWithDefault, "SABITLER", "KALEMODEMESEKLIGONDER", "bit", "null", "0", 0, 0},
    {78, SchemaUpgrade::Widen, "KALEMLER", "ODEMESEKLI", "varchar(2)", "NULL", "", 1, 2},
    {79, SchemaUpgrade::AddWithDefault, "SABITLER", "ODEMESEKLIKALEMARRAY", "bit", "null", "0", 0, 0},
    {80, SchemaUpgrade::AddWithDefault, "SABITLER", "FAZLAMESAIIDGIDECEK", "bit", "null", "0", 0, 0},
    {81, SchemaUpgrade::AddWithDefault, "SABITLER", "LIMANKODUGIDECEK", "bit", "null", "0", 0, 0},
    {82, SchemaUpgrade::AddWithDefault, "SABITLER", "TBFIDGIDECEK", "bit", "null", "0", 0, 0},
    {83, SchemaUpgrade::AddWithDefault, "SABITLER", "GLOBALHESAPISLEMLERIAKTIF", "bit", "null", "0", 0, 0},
    {84, SchemaUpgrade::Add, "FAZLAMESAI", "GLOBALHESAPID", "varchar(30)", "null", "", 0, 0},
    {85, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "Gozlemler2UlkeId2", "int", "null", "", 0, 0},
    {86, SchemaUpgrade::Add, "MEDOS_ATRBelgesi", "Gozlemler2UlkeId3", "int", "null", "", 0, 0},
    {87, SchemaUpgrade::Widen, "FAZLAMESAI", "BEYANNAMENO", "varchar(26)", "NULL", "", 16, 26},
    {88, SchemaUpgrade::AddWithDefault, "SABITLER", "ACENTASEVKBILDIRIMNOGONDER", "bit", "null", "0", 0, 0},
    {89, SchemaUpgrade::AddWithDefault, "SABITLER", "ODESAYMANLIKBILGIGONDER", "bit", "null", "0", 0, 0},
    {90, SchemaUpgrade::Add, "FAZLAMESAI", "MESAIESLESTIRGUID", "varchar(40)", "null", "", 0, 0},
    {91, SchemaUpgrade::Add, "FAZLAMESAI", "MESAIESLESTIRZAMANI", "datetime", "null", "", 0, 0},
    {92, SchemaUpgrade::AddWithDefault, "FAZLAMESAI", "MESAIESLESTIRILDI", "bit", "null", "0", 0, 0},
    {93, SchemaUpgrade::Add, "FAZLAMESAI", "ESLESTIREN", "int", "null", "", 0, 0},
    {94, SchemaUpgrade::Add, "DOSYASORGU", "RS_DOGRULAMAURL", "varchar(1024)", "null", "", 0, 0},
    {95, SchemaUpgrade::AddWithDefault, "SABITLER", "SIPARISKODUYIKDVMATRAHACIK", "bit", "null", "0", 0, 0},
    {96, SchemaUpgrade::Add, "DOSYASORGU", "RS_REJIMBITISTARIHI", "datetime", "null", "", 0, 0},
    {97, SchemaUpgrade::Add, "DOSYASORGU", "RS_EKTAHAKKUKCEZAKARARIBILGILERI", "varchar(1024)", "null", "", 0, 0},
    {98, SchemaUpgrade::Add, "DOSYASORGU", "RS_BASITLESTIRILMISUSULKODU", "varchar(5)", "null", "", 0, 0},
    {99, SchemaUpgrade::Add, "DOSYASORGU", "RS_KALEMACMAMIKTARBILGILERI", "varchar(4096)", "null", "", 0, 0},
        // The message dataset binds this column, and neither the create statement nor the
        // entries above provide it.
        {100, SchemaUpgrade::Add, "WSMESAJ", "WSGECICITESCILMESAJID", "int", "null", "", 0, 0},
    };
    return list;
}

namespace {

// Upper-cases both parts and joins them with a dot, so lookups ignore letter case: ("Kullanici",
// "logonadi") and ("KULLANICI", "LOGONADI") both give "KULLANICI.LOGONADI".
QString columnKey(const QString &table, const QString &column)
{
    return table.toUpper() + QLatin1Char('.') + column.toUpper();
}

// Declaration-application columns whose widths the program knows.
const struct { const char *table, *column, *type; } knownPeerColumns[] = {
    {"KULLANICI", "LOGONADI", "varchar(12)"},
    {"KULLANICI", "WSKULLANICI", "varchar(20)"},
    {"KULLANICI", "WSSIFRE", "varchar(50)"},
    {"PROGRAMSTATUS", "NAME", "varchar(40)"},
};

// Builds the width table in two passes: first the final type text of every column the program
// knows, then the width of each type that is a plain varchar(n).
QHash<QString, int> buildWidths()
{
    // Key from columnKey to type text; a later insert for the same key replaces the earlier one,
    // which is how the upgrade replay overrides the create types.
    QHash<QString, QString> types;
    auto addTables = [&](const QList<SqlTable> &tables) {
        // Every column of every table is inserted, varchar or not; non-varchar types are filtered
        // out only at the end, but they still count as known to the add and widen tests below.
        for (const SqlTable &t : tables)
            for (const SqlColumn &c : t.columns)
                types.insert(columnKey(t.name, c.name), c.type);
    };
    // The program's create definitions come first, then the MEDOS tables, so for a new database
    // the create types are the starting point the upgrades are checked against.
    addTables(DovrekTables());
    // The MEDOS definitions hold their final create shape without the directorate columns of
    // MEDOS_GumrukListesi, which enter the table through entries 11 and 12.
    addTables(MEDOSTables());
    // Declaration-application columns are not created by the program, so their widths come from
    // this fixed table.
    for (const auto &p : knownPeerColumns)
        types.insert(columnKey(QLatin1String(p.table), QLatin1String(p.column)), QLatin1String(p.type));
    // The entries in order: an add only where the column is not there yet, a widen only
    // from its exact old length (or where the old width is not known to the program).
    for (const SchemaUpgrade &u : SchemaUpgrades()) {
        // Replays the list in its own order, as RunSchemaUpgrades does, so each entry sees the
        // type left by the entries before it.
        const QString key = columnKey(u.table, u.column);
        // The add kinds and the widen differ only in this test; the type written is the entry's
        // type in both branches.
        if (u.kind == SchemaUpgrade::Widen) {
            // A widen applies when the column is unknown or when sqlServerCatalogueLength of its
            // current type equals the entry's old length. KALEMLER.ODEMESEKLI is unknown, so entry
            // 78 sets varchar(2). WSMESAJ.WSHSTESLIMTARIHI gets varchar(10) from entry 59, and
            // entry 61 then makes it varchar(20) when that function reports 10 for varchar(10).
            if (!types.contains(key) || sqlServerCatalogueLength(types.value(key)) == u.oldLength)
                types.insert(key, u.type);
        } else if (!types.contains(key)) {
            // An add keeps any type already known, as for a column the create definition already
            // has.
            types.insert(key, u.type);
        }
    }
    // Only a whole plain varchar(n) text matches, in any letter case; nvarchar, text, ntext,
    // numeric and int types give no width. The static pattern is compiled once.
    static const QRegularExpression varchar(QStringLiteral("^varchar\\((\\d+)\\)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Column key to width; only varchar columns appear, so a missing key stands both for unknown
    // and for not varchar.
    QHash<QString, int> widths;
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        const auto m = varchar.match(it.value());
        // Group 1 holds only the digits, so toInt reads them directly, e.g. 40 from varchar(40); a
        // column typed text, such as WSMESAJ.WSMESAJXML, gets no entry.
        if (m.hasMatch())
            widths.insert(it.key(), m.captured(1).toInt());
    }
    return widths;
}

} // namespace

// The varchar width the column has on a current database, or -1 when the column is unknown or its
// type is not a plain varchar. ("kullanici", "LOGONADI") gives 12 from the fixed peer table;
// ("WSMESAJ", "WSMESAJXML") gives -1 because it is text; ("DOSYASORGU", "RS_DOGRULAMAURL") gives
// 1024 from entry 94.
int SchemaVarcharWidth(const QString &table, const QString &column)
{
    // Built on the first call and reused for every later lookup.
    static const QHash<QString, int> widths = buildWidths();
    // QHash::value with -1 as the fallback does not insert the key; the upper-cased key makes the
    // arguments' letter case irrelevant.
    return widths.value(columnKey(table, column), -1);
}
