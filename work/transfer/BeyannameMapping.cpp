/*
 * Turns a declaration's XML text, whose top element must be Gelen, into a request object of the
 * EGE_KONTROL_WS_PROD model. A table-driven mapping does the work: each EntryMap names a model
 * class and lists rows of element name, value rule and flag condition, and list or object rows
 * point to the table of their entries. SourceTree parses the text once into a flat vector of
 * elements linked by index, with names interned as integers. Mapper then walks the tables from
 * GelenMap down, matching each table row to the first child element of that name and converting
 * its text by the row's rule. BeyannameFlags, taken from the data module, decides which
 * conditional rows are sent at all.
 */
#include "transfer/BeyannameMapping.h"

#include "GumrukWSDL/EGE_KONTROL_WS_PROD_Model.h"
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/soap/XmlNode.h"
#include "util/fonksiyonlar.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

// Copies the send flags from the data module one for one, so the mapping reads a snapshot of these
// settings rather than the module itself; a flag not copied here keeps whatever BeyannameFlags
// defaults to.
BeyannameFlags BeyannameFlags::fromDM(const TDM1 &dm)
{
    BeyannameFlags f;
    f.FAZLAMESAIIDGIDECEK = dm.FAZLAMESAIIDGIDECEK;
    f.LIMANKODUGIDECEK = dm.LIMANKODUGIDECEK;
    f.ACENTASEVKBILDIRIMNOGONDER = dm.ACENTASEVKBILDIRIMNOGONDER;
    f.ODESAYMANLIKBILGIGONDER = dm.ODESAYMANLIKBILGIGONDER;
    f.MARKAGONDER = dm.MARKAGONDER;
    f.COKLUKONTEYNERACIK = dm.COKLUKONTEYNERACIK;
    f.MUAFVERGIKODUGONDER = dm.MUAFVERGIKODUGONDER;
    f.HAVACILIKYAKITTURUGONDER = dm.HAVACILIKYAKITTURUGONDER;
    f.ODEMESEKLIKALEMARRAY = dm.ODEMESEKLIKALEMARRAY;
    f.KALEMODEMESEKLIGONDER = dm.KALEMODEMESEKLIGONDER;
    f.TBFIDGIDECEK = dm.TBFIDGIDECEK;
    f.SIPARISKODUYIKDVMATRAHACIK = dm.SIPARISKODUYIKDVMATRAHACIK;
    f.YURTDISIDETAYLIGONDER = dm.YURTDISIDETAYLIGONDER;
    f.STMAGUSTOS2015 = dm.STMAGUSTOS2015;
    f.KALEMLERDEREFERANSTARIHIACIK = dm.KALEMLERDEREFERANSTARIHIACIK;
    f.GIRISCIKISAMACIACIK = dm.GIRISCIKISAMACIACIK;
    f.KIYMETBILDIRIMGONDER = dm.KIYMETBILDIRIMGONDER;
    f.BELGELERDEVIZETARIHIACIK = dm.BELGELERDEVIZETARIHIACIK;
    return f;
}

// Switches on each flag in the list below, so every row whose condition only asks for flags on is
// sent.
BeyannameFlags BeyannameFlags::allOn()
{
    BeyannameFlags f;
    // The braced list is an initializer_list of pointers to members, so one loop sets them all; a
    // flag added to BeyannameFlags has to be added here as well as in fromDM to be covered.
    for (bool *b : {&f.FAZLAMESAIIDGIDECEK, &f.LIMANKODUGIDECEK, &f.ACENTASEVKBILDIRIMNOGONDER,
                    &f.ODESAYMANLIKBILGIGONDER, &f.MARKAGONDER, &f.COKLUKONTEYNERACIK, &f.MUAFVERGIKODUGONDER,
                    &f.HAVACILIKYAKITTURUGONDER, &f.ODEMESEKLIKALEMARRAY, &f.KALEMODEMESEKLIGONDER,
                    &f.TBFIDGIDECEK, &f.SIPARISKODUYIKDVMATRAHACIK, &f.YURTDISIDETAYLIGONDER, &f.STMAGUSTOS2015,
                    &f.KALEMLERDEREFERANSTARIHIACIK, &f.GIRISCIKISAMACIACIK, &f.KIYMETBILDIRIMGONDER,
                    &f.BELGELERDEVIZETARIHIACIK})
        *b = true;
    return f;
}

namespace beyanname {

using F = BeyannameFlags;

// Tables. A row's name is both the source element and the target property; rows are in the
// order of assignment (which only decides which of two bad fields is reported first).

// Envelope (root element Gelen); IP is never assigned, so no IP element is sent.
const EntryMap GelenMap{&EGE_KONTROL_WS_PROD::Gelen, {
    {"RefID", Rule::T},
    {"KullaniciAdi", Rule::T},
    {"Sifre", Rule::T},
    {"BeyannameBilgi", Rule::Object, always(), &BeyannameMap},
}};

// Declaration (BeyannameBilgi): header fields, header lists, items, valuation and closing groups.
const EntryMap BeyannameMap{&EGE_KONTROL_WS_PROD::BeyannameBilgi2, {
    {"Beyanname_no", Rule::T},
    {"Rejim", Rule::T},
    {"GUMRUK", Rule::T},
    {"Basitlestirilmis_usul", Rule::T},
    {"Yuk_belgeleri_sayisi", Rule::I},
    {"Kap_adedi", Rule::I},
    {"Ticaret_ulkesi", Rule::T},
    {"Referans_no", Rule::T},
    {"Birlik_kayit_numarasi", Rule::T},
    {"Birlik_kripto_numarasi", Rule::T},
    {"Cikis_ulkesi", Rule::T},
    {"Gidecegi_ulke", Rule::T},
    {"Gidecegi_sevk_ulkesi", Rule::T},
    {"Cikistaki_aracin_tipi", Rule::T},
    {"Cikistaki_aracin_kimligi", Rule::T},
    {"Cikistaki_aracin_ulkesi", Rule::T},
    {"Teslim_sekli", Rule::T},
    {"Teslim_yeri", Rule::T},
    {"Konteyner", Rule::T},
    {"Sinirdaki_aracin_tipi", Rule::T},
    {"Sinirdaki_aracin_kimligi", Rule::T},
    {"Sinirdaki_aracin_ulkesi", Rule::T},
    {"Toplam_fatura", Rule::D},
    {"Toplam_fatura_dovizi", Rule::T},
    {"Toplam_navlun", Rule::D},
    {"Toplan_navlun_dovizi", Rule::T},
    {"Sinirdaki_tasima_sekli", Rule::T},
    {"Alici_satici_iliskisi", Rule::T},
    {"Toplam_sigorta", Rule::D},
    {"Toplam_sigorta_dovizi", Rule::T},
    {"Yukleme_bosaltma_yeri", Rule::T},
    {"Toplam_yurt_disi_harcamalar", Rule::D},
    {"Toplam_yurt_disi_harcamalarin_dovizi", Rule::T},
    {"Toplam_yurt_ici_harcamalar", Rule::D},
    {"Banka_kodu", Rule::T},
    {"Esyanin_bulundugu_yer", Rule::T},
    {"Varis_gumruk_idaresi", Rule::T},
    {"Antrepo_kodu", Rule::T},
    {"Tasarlanan_guzergah", Rule::T},
    {"Telafi_edici_vergi", Rule::D},
    {"Giris_gumruk_idaresi", Rule::T},
    {"Islemin_niteligi", Rule::T},
    {"Aciklamalar", Rule::T},
    {"Kullanici_kodu", Rule::T},
    {"Referans_tarihi", Rule::T},
    {"Odeme", Rule::T},
    {"Odeme_araci", Rule::T},
    {"Musavir_referansi", Rule::T},
    {"Gonderici_vergi_no", Rule::T},
    {"Alici_vergi_no", Rule::T},
    {"Beyan_sahibi_vergi_no", Rule::T},
    {"Musavir_vergi_no", Rule::T},
    {"Asil_sorumlu_vergi_no", Rule::T},
    {"mail1", Rule::T},
    {"mail2", Rule::T},
    {"mail3", Rule::T},
    {"mobil1", Rule::T},
    {"mobil2", Rule::T},
    {"FazlaMesaiID", Rule::T, on(&F::FAZLAMESAIIDGIDECEK)},
    {"LimanKodu", Rule::T, on(&F::LIMANKODUGIDECEK)},
    {"AcentaSevkBildirimNo", Rule::T, on(&F::ACENTASEVKBILDIRIMNOGONDER)},
    {"OdeSaymanlikBilgi", Rule::T, on(&F::ODESAYMANLIKBILGIGONDER)},
    {"Firma_bilgi", Rule::List, always(), &FirmaMap},
    {"Teminat", Rule::List, always(), &TeminatMap},
    {"Ozetbeyanlar", Rule::List, always(), &OzetbeyanMap},
    {"Kalemler", Rule::List, always(), &KalemMap},
    {"KiymetBildirim", Rule::List, on(&F::KIYMETBILDIRIMGONDER), &KiymetMap},
    {"Sorular_cevaplar", Rule::List, always(), &SoruCevapMap},
    {"Dokumanlar", Rule::List, always(), &DokumanMap},
    {"Vergiler", Rule::List, always(), &VergiMap},
    {"OdemeSekilleri", Rule::List, off(&F::ODEMESEKLIKALEMARRAY), &OdemeSekliMap},
}};

// Parties (entries of Firma_bilgi).
const EntryMap FirmaMap{&EGE_KONTROL_WS_PROD::firma, {
    {"Tip", Rule::T},
    {"Ulke_kodu", Rule::T},
    {"Posta_kodu", Rule::T},
    {"Kimlik_turu", Rule::T},
    {"Faks", Rule::T},
    {"No", Rule::T},
    {"Adi_unvani", Rule::T},
    {"Cadde_s_no", Rule::T},
    {"Telefon", Rule::T},
    {"Il_ilce", Rule::T},
}};

// Guarantees (entries of Teminat).
const EntryMap TeminatMap{&EGE_KONTROL_WS_PROD::Teminat, {
    {"Teminat_sekli", Rule::T},
    {"Teminat_orani", Rule::D},
    {"Banka_mektubu_tutari", Rule::D},
    {"Nakdi_teminat_tutari", Rule::D},
    {"Diger_tutar", Rule::D},
    {"Global_teminat_no", Rule::T},
    {"Aciklama", Rule::T},
    {"Diger_tutar_referansi", Rule::T},
}};

// Summary declarations (entries of Ozetbeyanlar): fields first, then the transport documents.
const EntryMap OzetbeyanMap{&EGE_KONTROL_WS_PROD::Ozetbeyan, {
    {"Ozetbeyan_no", Rule::T},
    {"Ozetbeyan_islem_kapsami", Rule::T},
    {"Ambar_ici", Rule::T},
    {"Baska_rejim", Rule::T},
    {"Aciklama", Rule::T},
    {"ozbyacma_bilgi", Rule::List, always(), &TasimaSenediMap},
}};

// Transport documents (entries of ozbyacma_bilgi).
const EntryMap TasimaSenediMap{&EGE_KONTROL_WS_PROD::tasimasenetleri, {
    {"Tasima_senedi_no", Rule::T},
    {"tasimasatir_bilgi", Rule::List, always(), &TasimaSatiriMap},
}};

// Transport-document lines (entries of tasimasatir_bilgi).
const EntryMap TasimaSatiriMap{&EGE_KONTROL_WS_PROD::tasimasatirlari, {
    {"Tasima_satir_no", Rule::T},
    {"Ambar_kodu", Rule::T},
    {"Acilacak_miktar", Rule::D},
}};

// Items (entries of Kalemler): sub-groups, the item fields, then the payment methods.
const EntryMap KalemMap{&EGE_KONTROL_WS_PROD::kalem, {
    {"tamamlayici_bilgi", Rule::List, always(), &TamamlayiciMap},
    {"tcgbacmakapatma_bilgi", Rule::List, always(), &TcgbAcmaKapatmaMap},
    {"marka_model_bilgi", Rule::List, on(&F::MARKAGONDER), &MarkaMap},
    {"konteyner_Bilgi", Rule::List, on(&F::COKLUKONTEYNERACIK), &KonteynerMap},
    {"VergiMuafiyetleri", Rule::List, on(&F::MUAFVERGIKODUGONDER), &VergiMuafiyetiMap},
    {"HavacilikYakitTurleri", Rule::List, on(&F::HAVACILIKYAKITTURUGONDER), &HavacilikYakitTuruMap},
    {"Gtip", Rule::T},
    {"Imalatci_firma_bilgisi", Rule::T},
    {"Kalem_sira_no", Rule::I},
    {"Mensei_ulke", Rule::T},
    {"Brut_agirlik", Rule::D},
    {"Net_agirlik", Rule::D},
    {"Tamamlayici_olcu_birimi", Rule::T},
    {"Istatistiki_miktar", Rule::D0},
    {"Uluslararasi_anlasma", Rule::T},
    {"Algilama_birimi_1", Rule::T},
    {"Algilama_miktari_1", Rule::D},
    {"Algilama_birimi_2", Rule::T},
    {"Algilama_miktari_2", Rule::D},
    {"Muafiyetler_1", Rule::T},
    {"Muafiyetler_2", Rule::T},
    {"Muafiyetler_3", Rule::T},
    {"Muafiyetler_4", Rule::T},
    {"Muafiyetler_5", Rule::T},
    {"Algilama_birimi_3", Rule::T},
    {"Algilama_miktari_3", Rule::D},
    {"Teslim_sekli", Rule::T},
    {"Ek_kod", Rule::T},
    {"Ozellik", Rule::T},
    {"Fatura_miktari", Rule::D},
    {"Fatura_miktarinin_dovizi", Rule::T},
    {"Sinir_gecis_ucreti", Rule::D},
    {"Navlun_miktari", Rule::D},
    {"Navlun_miktarinin_dovizi", Rule::T},
    {"Istatistiki_kiymet", Rule::D},
    {"Sigorta_miktari", Rule::D},
    {"Sigorta_miktarinin_dovizi", Rule::T},
    {"Tarifedeki_tanimi", Rule::T},
    {"Ticari_tanimi", Rule::T},
    {"Marka", Rule::T},
    {"Numara", Rule::T},
    {"Cinsi", Rule::T},
    {"Adedi", Rule::D},
    {"Miktar_birimi", Rule::T},
    {"Mahrece_iade", Rule::T},
    {"Ikincil_islem", Rule::T},
    {"Satir_no", Rule::T},
    {"Miktar", Rule::D},
    {"Kdv_orani", Rule::T},
    {"Kullanilmis_esya", Rule::T},
    {"Aciklama_44", Rule::T},
    {"Imalatci_Vergino", Rule::T},
    {"Yurtici_Diger", Rule::D},
    {"Yurtici_Banka", Rule::D},
    {"Yurtici_Depolama", Rule::D},
    {"Yurtici_Tahliye", Rule::D},
    {"Yurtici_Liman", Rule::D},
    {"Yurtici_Kultur", Rule::D},
    {"Yurtici_Kkdf", Rule::D},
    {"KDV_Iceren_Yurtici_Giderler_Toplami", Rule::D, on(&F::SIPARISKODUYIKDVMATRAHACIK)},
    {"Yurtici_Cevre", Rule::D0},
    {"Yurtici_Diger_Aciklama", Rule::T, on(&F::YURTDISIDETAYLIGONDER)},
    {"Muafiyet_Aciklamasi", Rule::T},
    {"Referans_Tarihi", Rule::T, on(&F::KALEMLERDEREFERANSTARIHIACIK)},
    {"YurtDisi_Komisyon", Rule::D, on(&F::YURTDISIDETAYLIGONDER)},
    {"YurtDisi_Demuraj", Rule::D, on(&F::YURTDISIDETAYLIGONDER) & on(&F::STMAGUSTOS2015)},
    {"YurtDisi_Royalti", Rule::D, on(&F::YURTDISIDETAYLIGONDER)},
    {"YurtDisi_Faiz", Rule::D, on(&F::YURTDISIDETAYLIGONDER) & on(&F::STMAGUSTOS2015)},
    {"YurtDisi_Diger", Rule::D, on(&F::YURTDISIDETAYLIGONDER)},
    {"YurtDisi_Komisyon_Dovizi", Rule::T, on(&F::YURTDISIDETAYLIGONDER)},
    {"YurtDisi_Demuraj_Dovizi", Rule::T, on(&F::YURTDISIDETAYLIGONDER) & on(&F::STMAGUSTOS2015)},
    {"YurtDisi_Royalti_Dovizi", Rule::T, on(&F::YURTDISIDETAYLIGONDER)},
    {"YurtDisi_Faiz_Dovizi", Rule::T, on(&F::YURTDISIDETAYLIGONDER) & on(&F::STMAGUSTOS2015)},
    {"YurtDisi_Diger_Dovizi", Rule::T, on(&F::YURTDISIDETAYLIGONDER)},
    {"YurtDisi_Diger_Aciklama", Rule::T, on(&F::YURTDISIDETAYLIGONDER)},
    {"Kalem_Islem_Niteligi", Rule::T, on(&F::GIRISCIKISAMACIACIK)},
    {"Giris_Cikis_Amaci", Rule::T, on(&F::GIRISCIKISAMACIACIK)},
    {"Giris_Cikis_Amaci_Aciklama", Rule::T, on(&F::GIRISCIKISAMACIACIK)},
    {"STM_IlKodu", Rule::T, on(&F::STMAGUSTOS2015)},
    {"OdemeSekli", Rule::T, off(&F::ODEMESEKLIKALEMARRAY) & on(&F::KALEMODEMESEKLIGONDER)},
    {"EsyaGeriGelmeSebebi", Rule::T},
    {"EsyaGeriGelmeSebebiAciklamasi", Rule::T},
    {"SiparisTuru", Rule::T, on(&F::SIPARISKODUYIKDVMATRAHACIK)},
    {"OdemeSekilleri", Rule::List, on(&F::ODEMESEKLIKALEMARRAY), &KalemOdemeSekliMap},
}};

// Supplementary information (entries of tamamlayici_bilgi).
const EntryMap TamamlayiciMap{&EGE_KONTROL_WS_PROD::tamamlayici, {
    {"Tamamlayici_bilgi", Rule::T},
    {"Tamamlayici_bilgi_orani", Rule::T},
}};

// Earlier declaration lines the item closes (entries of tcgbacmakapatma_bilgi).
const EntryMap TcgbAcmaKapatmaMap{&EGE_KONTROL_WS_PROD::tcgbacmakapatma, {
    {"Kapatilan_beyanname_no", Rule::T},
    {"Kapatilan_kalem_no", Rule::I},
    {"Kapatilan_miktar", Rule::D},
    {"Aciklama", Rule::T},
}};

// Brands and models (entries of marka_model_bilgi).
const EntryMap MarkaMap{&EGE_KONTROL_WS_PROD::Marka, {
    {"Marka_Turu", Rule::T},
    {"Marka_Tescil_No", Rule::T},
    {"Marka_Adi", Rule::T},
    {"Marka_Kiymeti", Rule::D},
    {"Referans_No", Rule::T},
    {"Model_Yili", Rule::T},
    {"Model", Rule::T},
    {"Motor_hacmi", Rule::T},
    {"Silindir_adedi", Rule::I},
    {"Renk", Rule::T},
    {"MotorTipi", Rule::T2},
    {"MotorNo", Rule::T1},
    {"MotorGucu", Rule::I},
    {"Vites", Rule::T2},
    {"IMEINo", Rule::T1},
}};

// Containers (entries of konteyner_Bilgi).
const EntryMap KonteynerMap{&EGE_KONTROL_WS_PROD::Konteyner, {
    {"Konteyner_No", Rule::T},
    {"Ulke_Kodu", Rule::T},
}};

// Tax exemptions (entries of VergiMuafiyetleri).
const EntryMap VergiMuafiyetiMap{&EGE_KONTROL_WS_PROD::VergiMuafiyeti, {
    {"VergiMuafiyetKodu", Rule::T},
}};

// Aviation-fuel invoices (entries of HavacilikYakitTurleri).
const EntryMap HavacilikYakitTuruMap{&EGE_KONTROL_WS_PROD::HavacilikYakitTuru, {
    {"VergiNumarasi", Rule::T},
    {"TicariUnvan", Rule::NotMapped},
    {"FaturaTarihi", Rule::T},
    {"FaturaNumarasi", Rule::T},
    {"ToplamFaturaMiktar", Rule::D},
    {"YakitTuru", Rule::T},
}};

// Payment methods of an item (entries of the item's OdemeSekilleri).
const EntryMap KalemOdemeSekliMap{&EGE_KONTROL_WS_PROD::OdemeSekli, {
    {"OdemeSekliKodu", Rule::T},
    {"OdemeTutari", Rule::D},
    {"TBFID", Rule::T, on(&F::TBFIDGIDECEK)},
}};

// Valuation entries (entries of KiymetBildirim): valuation items first, then the fields.
const EntryMap KiymetMap{&EGE_KONTROL_WS_PROD::Kiymet, {
    {"KiymetKalemler", Rule::OptionalList, always(), &KiymetKalemMap},
    {"TeslimSekli", Rule::T},
    {"FaturaTarihiSayisi", Rule::T},
    {"SozlesmeTarihiSayisi", Rule::T},
    {"GumrukIdaresiKarari", Rule::T},
    {"AliciSatici", Rule::T},
    {"Munasebet", Rule::T},
    {"Emsal", Rule::T},
    {"AliciSaticiAyrintilar", Rule::T},
    {"Kisitlamalar", Rule::T},
    {"Edim", Rule::T},
    {"KisitlamalarAyrintilar", Rule::T},
    {"Royalti", Rule::T},
    {"RoyaltiKosullar", Rule::T},
    {"SaticiyaIntikal", Rule::T},
    {"SaticiyaIntikalKosullar", Rule::T},
    {"SehirYer", Rule::T},
    {"Taahutname", Rule::T},
}};

// Valuation items (entries of KiymetKalemler).
const EntryMap KiymetKalemMap{&EGE_KONTROL_WS_PROD::KiymetKalem, {
    {"KiymetKalemNo", Rule::I},
    {"BeyannameKalemNo", Rule::I},
    {"DolayliOdeme", Rule::D0},
    {"Komisyon", Rule::D0},
    {"Tellaliye", Rule::D0},
    {"KapAmbalajBedeli", Rule::D0},
    {"IthalaKatilanMalzeme", Rule::D0},
    {"IthalaUretimAraclar", Rule::D0},
    {"IthalaUretimTuketimMalzemesi", Rule::D0},
    {"PlanTaslak", Rule::D0},
    {"RoyaltiLisans", Rule::D0},
    {"DolayliIntikal", Rule::D0},
    {"Nakliye", Rule::D0},
    {"Sigorta", Rule::D0},
    {"GirisSonrasiNakliye", Rule::D0},
    {"TeknikYardim", Rule::D0},
    {"DigerOdemeler", Rule::D0},
    {"DigerOdemelerNiteligi", Rule::T},
    {"VergiHarcFon", Rule::D0},
}};

// Questions and answers (entries of Sorular_cevaplar).
const EntryMap SoruCevapMap{&EGE_KONTROL_WS_PROD::Soru_Cevap, {
    {"Kalem_no", Rule::I},
    {"Soru_no", Rule::T},
    {"Cevap", Rule::T},
}};

// Documents (entries of Dokumanlar).
const EntryMap DokumanMap{&EGE_KONTROL_WS_PROD::Dokuman, {
    {"Kalem_no", Rule::I},
    {"Kod", Rule::T},
    {"Dogrulama", Rule::T},
    {"Belge_tarihi", Rule::T},
    {"Referans", Rule::T},
    {"Vize_Tarihi", Rule::T, on(&F::BELGELERDEVIZETARIHIACIK)},
}};

// Taxes (entries of Vergiler).
const EntryMap VergiMap{&EGE_KONTROL_WS_PROD::Vergi, {
    {"Kalem_no", Rule::I},
    {"Kod", Rule::T},
    {"Aciklama", Rule::T},
    {"Miktar", Rule::D},
    {"Oran", Rule::T},
    {"Odeme_sekli", Rule::T},
    {"Vergi_matrahi", Rule::D},
}};

// Declaration-level payment methods (entries of OdemeSekilleri).
const EntryMap OdemeSekliMap{&EGE_KONTROL_WS_PROD::OdemeSekli, {
    {"OdemeSekliKodu", Rule::T},
    {"OdemeTutari", Rule::D0},
    {"TBFID", Rule::NotMapped},
}};
// Every table defined above, 21 in all, gathered in one array. A new table needs both the list and
// the count changed; a count larger than the list leaves null pointers at the end.
const EntryMap *const AllMaps[21] = {
    &GelenMap, &BeyannameMap, &FirmaMap, &TeminatMap, &OzetbeyanMap, &TasimaSenediMap, &TasimaSatiriMap,
    &KalemMap, &TamamlayiciMap, &TcgbAcmaKapatmaMap, &MarkaMap, &KonteynerMap, &VergiMuafiyetiMap,
    &HavacilikYakitTuruMap, &KalemOdemeSekliMap, &KiymetMap, &KiymetKalemMap, &SoruCevapMap, &DokumanMap,
    &VergiMap, &OdemeSekliMap,
};

// ---------------------------------------------------------------------------------------------
// Value rules

namespace {

// Whether nothing but blanks and control characters (everything up to U+0020) stands in the
// text: such an amount counts as empty.
bool blankAfterTrim(const QString &text)
{
    // Any character above U+0020 makes the text non-blank: " \t\r\n" counts as blank, while a
    // non-breaking space (U+00A0) does not.
    for (QChar c : text)
        if (c.unicode() > 0x20)
            return false;
    return true;
}

} // namespace

// Used for Rule::D fields. Example: "" and "   " both give "0"; any text with a visible character
// goes to OndNokta whole, its blanks included.
QString decimalText(const QString &text)
{
    return blankAfterTrim(text) ? QStringLiteral("0") : OndNokta(text);
}

// Used for Rule::D0 fields: only the empty string becomes "0", and a blanks-only amount reaches
// OndNokta as it stands, which is why the source tree keeps blanks-only text exactly.
QString decimalTextUntrimmed(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("0") : OndNokta(text);
}

// An empty field maps to 0, and so does a missing element, since fieldText gives an empty string
// for it.
qint32 integerValue(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // An optional sign and decimal digits, nothing else (no blanks, no hexadecimal form): the
    // declaration application writes plain digits, and anything else is a broken message.
    qsizetype i = (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
    // A lone sign leaves nothing after it, so "+" and "-" fail here and never reach toLongLong; "
    // 12" fails too, since a blank is neither a sign nor a digit.
    bool ok = i < text.size();
    for (; ok && i < text.size(); ++i)
        ok = text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    // The digit check runs first, so toLongLong only ever sees a sign and digits; it can still
    // fail when the digits exceed what a 64-bit value holds.
    qlonglong v = 0;
    if (ok)
        v = text.toLongLong(&ok);
    // The range check makes the cast below exact: "2147483648" parses as a qlonglong but exceeds
    // qint32 and throws, while "-2147483648" is accepted.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw ConvertError::notInteger(text.size() > 64 ? text.left(64) + QStringLiteral("...") : text);
    return qint32(v);
}

// ---------------------------------------------------------------------------------------------
// Source document

namespace {

// The declaration XML as a compact tree of elements only. A leaf element keeps its text exactly,
// blanks-only text included (QDom drops such text, which would turn a blanks amount that must
// be sent as blanks into "0"); text beside child elements, comments and processing
// instructions are no nodes. Element names are interned, so a field lookup compares integers.
//
// Our own reader rather than QXmlStreamReader: a declaration of a thousand items is over 10 MB
// of text, and the mapping runs inside the send phase for every queued declaration. It checks
// well-formedness (tags nest and match, names, entity and character references, one top
// element), refuses a DOCTYPE, which a declaration never carries, and, like the answers, a
// nesting deeper than soap::XmlNode::MaxDepth.
class SourceTree
{
public:
    // Links are indices into m_elements rather than pointers, so the vector may reallocate while
    // the tree is built without invalidating any link.
    struct Element
    {
        int name = -1; // symbol
        int firstChild = -1;
        int lastChild = -1;
        int nextSibling = -1;
        // A span is read straight from m_src, so it is only usable while the source string lives
        // unchanged.
        qsizetype textOffset = 0; // text as a span of the source, when it needs no decoding
        qsizetype textLength = 0;
        // Set once the text needs reference or line-end decoding, or arrives in more than one
        // piece; from then on the span fields are no longer read.
        int decoded = -1; // else its decoded text in m_decoded
        // Once true, the element's text is dropped and later text is ignored, so an element
        // carries either text or children, never both.
        bool hasChildElements = false;
    };

    // Keeps a pointer into xml rather than a copy: names and undecoded texts are views of it, so
    // xml must outlive the tree.
    explicit SourceTree(const QString &xml);

    const Element &at(int i) const { return m_elements[size_t(i)]; }
    // Elements are appended in document order and the top element is the first start tag, so index
    // 0 is the root whenever any element exists.
    int root() const { return m_elements.empty() ? -1 : 0; }
    // Looks the name up among those the document holds; -1 means no element of the document has
    // that name, which is how a table row absent from the document is recognised.
    int symbol(const QString &name) const
    {
        auto it = m_symbols.find(std::u16string_view(reinterpret_cast<const char16_t *>(name.utf16()), size_t(name.size())));
        return it == m_symbols.end() ? -1 : it->second;
    }
    // Symbols are numbered from 0 in order of first appearance, so a vector of this size can be
    // indexed by symbol.
    int symbolCount() const { return int(m_names.size()); }
    QString nameOf(int element) const
    {
        const std::u16string_view n = m_names[size_t(at(element).name)];
        return QString(reinterpret_cast<const QChar *>(n.data()), qsizetype(n.size()));
    }
    // Returns the decoded string when there is one, else a string built from the source span; an
    // element without text gives a null QString.
    QString text(int element) const
    {
        const Element &e = at(element);
        if (e.decoded >= 0)
            return m_decoded[size_t(e.decoded)];
        return e.textLength ? QString(m_src + e.textOffset, e.textLength) : QString();
    }

private:
    // Throws and never returns, so a failed check can call it and rely on nothing after it
    // running.
    [[noreturn]] void fail(qsizetype pos, const QString &what) const;
    bool startsWith(qsizetype pos, const char *s) const;
    qsizetype find(qsizetype from, const char *s) const; // -1 when missing
    qsizetype readName(qsizetype pos) const;             // end of the name at pos
    qsizetype skipBlanks(qsizetype pos) const;
    void addText(int element, qsizetype from, qsizetype to, bool cdata);
    void decodeInto(QString &out, qsizetype from, qsizetype to) const;
    qsizetype startTag(qsizetype pos, std::vector<int> &open);

    const QChar *m_src;
    qsizetype m_len;
    std::vector<Element> m_elements;
    // Keys are views into the source, so interning copies no strings; every element of one name
    // shares one symbol.
    std::unordered_map<std::u16string_view, int> m_symbols;
    std::vector<std::u16string_view> m_names;
    // Texts that needed decoding or were assembled from several pieces; Element::decoded indexes
    // into it.
    std::vector<QString> m_decoded;
};

// The four XML whitespace characters; every other control character counts as content.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// ASCII letters, underscore, colon and everything from U+00C0 up may start a name, which admits
// letters such as ş or ğ in element names.
bool isNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c >= 0xC0;
}

// Digits, hyphen, dot and U+00B7 may follow the first character of a name but not start it.
bool isNameChar(char16_t c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
}

void SourceTree::fail(qsizetype pos, const QString &what) const
{
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < pos && i < m_len; ++i)
        if (m_src[i] == u'\n') {
            ++line;
            lineStart = i + 1;
        }
    throw DovrekError(QStringLiteral("EDOMParseError"), QStringLiteral("Beyanname XML okunamadı: %1 (satır %2, sütun %3)")
                                                             .arg(what)
                                                             .arg(line)
                                                             .arg(pos - lineStart + 1));
}

// Compares against an ASCII literal without building a QString; running past the end of the source
// counts as no match.
bool SourceTree::startsWith(qsizetype pos, const char *s) const
{
    for (; *s; ++s, ++pos)
        if (pos >= m_len || m_src[pos] != QLatin1Char(*s))
            return false;
    return true;
}

// A plain forward scan used to find the ends of comments, processing instructions and CDATA
// sections, so an unclosed one costs a single pass over the rest of the source.
qsizetype SourceTree::find(qsizetype from, const char *s) const
{
    const char16_t first = char16_t(s[0]);
    for (qsizetype i = from; i < m_len; ++i)
        if (m_src[i] == first && startsWith(i, s))
            return i;
    return -1;
}

// Fails at once when pos holds no name-start character, so "</>" or "< a>" is reported here; the
// result is the end of the name, not the name.
qsizetype SourceTree::readName(qsizetype pos) const
{
    if (pos >= m_len || !isNameStart(m_src[pos].unicode()))
        fail(pos, QStringLiteral("geçersiz eleman adı"));
    qsizetype i = pos + 1;
    while (i < m_len && isNameChar(m_src[i].unicode()))
        ++i;
    return i;
}

qsizetype SourceTree::skipBlanks(qsizetype pos) const
{
    while (pos < m_len && isBlank(m_src[pos].unicode()))
        ++pos;
    return pos;
}

// Character data as XML reads it: references resolved, CR LF and a lone CR become LF.
void SourceTree::decodeInto(QString &out, qsizetype from, qsizetype to) const
{
    // run marks the first source character not yet copied; each plain stretch is appended in one
    // piece when a reference or CR interrupts it and once more at the end.
    qsizetype run = from;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = m_src[i].unicode();
        if (c == u'\r') {
            out.append(m_src + run, i - run);
            out.append(QLatin1Char('\n'));
            // Skipping the LF after a CR turns "a\r\nb" into "a\nb" rather than two line breaks.
            if (i + 1 < to && m_src[i + 1] == u'\n')
                ++i;
            run = i + 1;
        } else if (c == u'&') {
            out.append(m_src + run, i - run);
            // A reference must end with ';' within the next 11 characters; the longest accepted
            // form, such as "&#x0010FFFF;", fits, and a stray '&' with no ';' close by fails
            // instead of being taken literally.
            const qsizetype semi = [&] {
                for (qsizetype j = i + 1; j < to && j < i + 12; ++j)
                    if (m_src[j] == u';')
                        return j;
                return qsizetype(-1);
            }();
            if (semi < 0)
                fail(i, QStringLiteral("bozuk karakter başvurusu"));
            // ref is the name between '&' and ';'. Only the five predefined entities and numeric
            // references are known, since a DOCTYPE that could declare others is refused.
            const QStringView ref(m_src + i + 1, semi - i - 1);
            if (ref == u"lt")
                out.append(QLatin1Char('<'));
            else if (ref == u"gt")
                out.append(QLatin1Char('>'));
            else if (ref == u"amp")
                out.append(QLatin1Char('&'));
            else if (ref == u"quot")
                out.append(QLatin1Char('"'));
            else if (ref == u"apos")
                out.append(QLatin1Char('\''));
            else if (ref.startsWith(u'#')) {
                const bool hex = ref.startsWith(u"#x");
                const QStringView digits = ref.mid(hex ? 2 : 1);
                // At most eight digits keeps code within a uint: 0xFFFFFFFF or 99999999 at worst,
                // both far above 0x10FFFF.
                bool ok = !digits.isEmpty() && digits.size() <= 8;
                uint code = 0;
                for (QChar d : digits) {
                    const char16_t u = d.unicode();
                    const int v = (u >= u'0' && u <= u'9') ? u - u'0'
                        : (hex && u >= u'a' && u <= u'f') ? u - u'a' + 10
                        : (hex && u >= u'A' && u <= u'F') ? u - u'A' + 10
                                                             : -1;
                    if (v < 0)
                        ok = false;
                    // A bad digit adds 0 so the loop can finish; ok is already false, and the
                    // reference fails below.
                    code = code * (hex ? 16 : 10) + uint(v < 0 ? 0 : v);
                }
                // Rejects NUL, values beyond Unicode, surrogate halves and control characters
                // other than tab, LF and CR: "&#x9;" passes, "&#x1;" fails.
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)
                    || (code < 0x20 && code != 0x9 && code != 0xA && code != 0xD))
                    fail(i, QStringLiteral("geçersiz karakter başvurusu"));
                const char32_t cp = char32_t(code);
                // fromUcs4 yields a surrogate pair above U+FFFF, so one reference may add two
                // QChars to the text.
                out.append(QString::fromUcs4(&cp, 1));
            } else {
                fail(i, QStringLiteral("tanımsız varlık \"%1\"").arg(ref.toString()));
            }
            // The loop's ++i then carries on just past the ';'.
            i = semi;
            run = semi + 1;
        }
    }
    out.append(m_src + run, to - run);
}

void SourceTree::addText(int element, qsizetype from, qsizetype to, bool cdata)
{
    Element &e = m_elements[size_t(element)];
    // An element that already has child elements keeps no text, and an empty chunk changes
    // nothing.
    if (e.hasChildElements || from == to)
        return;
    // A chunk is plain when it needs no decoding: no reference and no CR for text, and no CR for
    // CDATA, which has no references.
    bool plain = true;
    if (!cdata)
        for (qsizetype i = from; i < to && plain; ++i)
            plain = m_src[i] != u'&' && m_src[i] != u'\r';
    else
        for (qsizetype i = from; i < to && plain; ++i)
            plain = m_src[i] != u'\r';
    // The common case, the first and only text of a leaf, is kept as a span with no copy:
    // "<Kap_adedi>12</Kap_adedi>" stores the offset of "12" and length 2.
    if (plain && e.decoded < 0 && e.textLength == 0) {
        e.textOffset = from;
        e.textLength = to - from;
        return;
    }
    // A second piece (text after a comment or a CDATA section) or a chunk that needs decoding: the
    // span so far is copied into its own string, and all of the element's text collects there from
    // now on.
    if (e.decoded < 0) {
        e.decoded = int(m_decoded.size());
        m_decoded.emplace_back(m_src + e.textOffset, e.textLength);
        e.textLength = 0;
    }
    QString &out = m_decoded[size_t(e.decoded)];
    // CDATA is copied literally except for line ends, so "&amp;" inside it stays five characters.
    if (cdata) {
        for (qsizetype i = from; i < to; ++i) {
            if (m_src[i] == u'\r') {
                out.append(QLatin1Char('\n'));
                if (i + 1 < to && m_src[i + 1] == u'\n')
                    ++i;
            } else {
                out.append(m_src[i]);
            }
        }
    } else {
        decodeInto(out, from, to);
    }
}

// A start tag at pos ("<" already seen at pos - 1); returns the position after it.
qsizetype SourceTree::startTag(qsizetype pos, std::vector<int> &open)
{
    // The name is read first, so a malformed tag is reported as a name error before the depth
    // check.
    const qsizetype nameEnd = readName(pos);
    // open holds the ancestors, so its size is the new element's depth; a start tag when MaxDepth
    // elements are already open fails.
    if (open.size() >= size_t(soap::XmlNode::MaxDepth))
        fail(pos - 1, QStringLiteral("%1 düzeyden derin iç içe eleman").arg(soap::XmlNode::MaxDepth));
    const std::u16string_view name(reinterpret_cast<const char16_t *>(m_src + pos), size_t(nameEnd - pos));
    // Interns the name: its first occurrence gets the next symbol number, and later ones reuse it.
    auto it = m_symbols.find(name);
    if (it == m_symbols.end()) {
        it = m_symbols.emplace(name, int(m_names.size())).first;
        m_names.push_back(name);
    }
    const int idx = int(m_elements.size());
    m_elements.emplace_back();
    m_elements.back().name = it->second;
    // The new element becomes the last child of the innermost open element, so children stay in
    // document order.
    if (!open.empty()) {
        Element &parent = m_elements[size_t(open.back())];
        if (!parent.hasChildElements) {
            // Text before the first child element (indentation) is no part of anything.
            parent.hasChildElements = true;
            parent.firstChild = idx;
            parent.textLength = 0;
            parent.decoded = -1;
        } else {
            // Keeping lastChild makes each append constant time instead of a walk along the
            // sibling chain.
            m_elements[size_t(parent.lastChild)].nextSibling = idx;
        }
        parent.lastChild = idx;
    } else if (idx != 0) {
        fail(pos - 1, QStringLiteral("birden çok kök eleman"));
    }

    // Attributes: checked for form, not kept (the declaration is read by element names only).
    qsizetype i = nameEnd;
    for (;;) {
        const qsizetype afterBlanks = skipBlanks(i);
        if (afterBlanks >= m_len)
            fail(afterBlanks, QStringLiteral("kapanmamış etiket"));
        // A '>' leaves the element open for content; "/>" closes it at once, so it is never pushed
        // onto open.
        if (m_src[afterBlanks] == u'>') {
            open.push_back(idx);
            return afterBlanks + 1;
        }
        if (m_src[afterBlanks] == u'/') {
            if (afterBlanks + 1 >= m_len || m_src[afterBlanks + 1] != u'>')
                fail(afterBlanks, QStringLiteral("bozuk etiket"));
            return afterBlanks + 2;
        }
        // No blank after a name or a value: `a="1"b="2"` fails here, as XML requires blanks
        // between attributes.
        if (afterBlanks == i)
            fail(i, QStringLiteral("bozuk etiket"));
        i = skipBlanks(readName(afterBlanks));
        if (i >= m_len || m_src[i] != u'=')
            fail(i, QStringLiteral("öznitelikte \"=\" yok"));
        i = skipBlanks(i + 1);
        if (i >= m_len || (m_src[i] != u'"' && m_src[i] != u'\''))
            fail(i, QStringLiteral("öznitelik değeri tırnaksız"));
        // Either quote may delimit the value, and the other one may appear inside it.
        const QChar quote = m_src[i];
        qsizetype end = i + 1;
        while (end < m_len && m_src[end] != quote) {
            if (m_src[end] == u'<')
                fail(end, QStringLiteral("öznitelik değerinde \"<\""));
            ++end;
        }
        if (end >= m_len)
            fail(i, QStringLiteral("kapanmamış öznitelik değeri"));
        QString ignored;
        decodeInto(ignored, i + 1, end); // checks the references
        i = end + 1;
    }
}

// The views and spans made below all point into xml's data and stay valid only while xml lives
// unchanged.
SourceTree::SourceTree(const QString &xml) : m_src(xml.constData()), m_len(xml.size())
{
    // Only a starting capacity: the vector grows past it when needed, and the index links survive
    // that.
    m_elements.reserve(size_t(m_len / 48) + 16);
    std::vector<int> open; // elements from the root to the current one
    qsizetype pos = 0;
    // A leading byte-order mark is skipped rather than reported as text outside the element.
    if (m_len > 0 && m_src[0] == QChar(0xFEFF))
        pos = 1;
    bool rootClosed = false;
    while (pos < m_len) {
        // Character data runs up to the next '<'.
        if (m_src[pos] != u'<') {
            qsizetype end = pos;
            while (end < m_len && m_src[end] != u'<')
                ++end;
            // Outside any element only blanks may stand, before the root as well as after it.
            if (open.empty()) {
                for (qsizetype i = pos; i < end; ++i)
                    if (!isBlank(m_src[i].unicode()))
                        fail(i, QStringLiteral("eleman dışında metin"));
            } else {
                addText(open.back(), pos, end, false);
            }
            pos = end;
            continue;
        }
        // Comments and processing instructions are skipped wherever they stand, the XML
        // declaration included; their text never becomes part of an element's text.
        if (startsWith(pos, "<!--")) {
            const qsizetype end = find(pos + 4, "-->");
            if (end < 0)
                fail(pos, QStringLiteral("kapanmamış açıklama"));
            pos = end + 3;
        } else if (startsWith(pos, "<?")) {
            const qsizetype end = find(pos + 2, "?>");
            if (end < 0)
                fail(pos, QStringLiteral("kapanmamış işlem talimatı"));
            pos = end + 2;
        } else if (startsWith(pos, "<![CDATA[")) {
            if (open.empty())
                fail(pos, QStringLiteral("eleman dışında CDATA"));
            const qsizetype end = find(pos + 9, "]]>");
            if (end < 0)
                fail(pos, QStringLiteral("kapanmamış CDATA"));
            addText(open.back(), pos + 9, end, true);
            pos = end + 3;
        } else if (startsWith(pos, "<!")) {
            fail(pos, QStringLiteral("DOCTYPE ve bildirimler desteklenmiyor"));
        } else if (startsWith(pos, "</")) {
            const qsizetype nameEnd = readName(pos + 2);
            const std::u16string_view name(reinterpret_cast<const char16_t *>(m_src + pos + 2), size_t(nameEnd - pos - 2));
            // A closing tag must name exactly the innermost open element; blanks may stand before
            // its '>'.
            if (open.empty() || m_names[size_t(m_elements[size_t(open.back())].name)] != name)
                fail(pos, QStringLiteral("kapanış etiketi açılanla eşleşmiyor"));
            const qsizetype gt = skipBlanks(nameEnd);
            if (gt >= m_len || m_src[gt] != u'>')
                fail(gt, QStringLiteral("bozuk kapanış etiketi"));
            open.pop_back();
            // Closing the root sets rootClosed, so a second top-level start tag fails below.
            rootClosed = open.empty();
            pos = gt + 1;
        } else {
            if (rootClosed)
                fail(pos, QStringLiteral("birden çok kök eleman"));
            pos = startTag(pos + 1, open);
            // A self-closing root leaves open empty, so it too counts as the root being closed.
            rootClosed = open.empty();
        }
    }
    // An input of blanks, comments or nothing fails here; an element left unclosed fails next,
    // naming the innermost one.
    if (m_elements.empty())
        fail(pos, QStringLiteral("kök eleman yok"));
    if (!open.empty())
        fail(pos, QStringLiteral("kapanmamış eleman \"%1\"").arg(nameOf(open.back())));
}

// ---------------------------------------------------------------------------------------------
// Engine

class Mapper
{
public:
    // Holds references to the tree and the flags; both must outlive the mapper, which
    // KontrolGelenOlustur ensures by using it as a temporary.
    Mapper(const SourceTree &tree, const BeyannameFlags &flags) : m_tree(tree), m_flags(flags) {}

    // Fills `obj` from the element `node` (-1: a missing element, every field empty).
    void fill(soap::SoapObject &obj, const EntryMap &map, int node);

private:
    // Row of each element name of the document in one table (-1: not a field of it).
    const std::vector<int> &rowsBySymbol(const EntryMap &map);
    QString fieldText(int node, const FieldRow &row) const;
    soap::SoapObject::Items buildList(int listNode, const EntryMap &entries);

    const SourceTree &m_tree;
    const BeyannameFlags &m_flags;
    // One lookup vector per table, built on first use, so a table reached once for each of a
    // thousand items is resolved only once.
    std::unordered_map<const EntryMap *, std::vector<int>> m_rowsBySymbol;
};

// Builds a vector indexed by this document's symbol numbers that holds the table row of each name,
// -1 for names the table lacks; should a table list one name twice, the first row wins.
const std::vector<int> &Mapper::rowsBySymbol(const EntryMap &map)
{
    auto it = m_rowsBySymbol.find(&map);
    if (it != m_rowsBySymbol.end())
        return it->second;
    std::vector<int> rows(size_t(m_tree.symbolCount()), -1);
    for (size_t i = 0; i < map.rows.size(); ++i) {
        // A row whose name never occurs in the document has no symbol and so is never matched.
        const int sym = m_tree.symbol(map.rows[i].name);
        if (sym >= 0 && rows[size_t(sym)] < 0)
            rows[size_t(sym)] = int(i);
    }
    return m_rowsBySymbol.emplace(&map, std::move(rows)).first->second;
}

// A missing element gives a null string, which the value rules treat as empty: 0 for Rule::I, "0"
// for Rule::D and Rule::D0.
QString Mapper::fieldText(int node, const FieldRow &row) const
{
    if (node < 0)
        return QString();
    // An element with children where a text field is expected is refused rather than read as
    // empty.
    if (m_tree.at(node).hasChildElements)
        throw DovrekError(QStringLiteral("EXMLDocError"),
                          QStringLiteral("Element \"%1\" does not contain a single text node").arg(row.name));
    return m_tree.text(node);
}

soap::SoapObject::Items Mapper::buildList(int listNode, const EntryMap &entries)
{
    soap::SoapObject::Items items;
    // A missing list element gives no items, and so does one with no child elements.
    if (listNode < 0)
        return items;
    // Counting first lets the list reserve its storage exactly once.
    int count = 0;
    for (int c = m_tree.at(listNode).firstChild; c >= 0; c = m_tree.at(c).nextSibling)
        ++count;
    items.reserve(size_t(count));
    // Entries by position, whatever their element names.
    for (int c = m_tree.at(listNode).firstChild; c >= 0; c = m_tree.at(c).nextSibling) {
        // Each child becomes a new object of the table's model class, filled from that child with
        // the same table.
        items.push_back(std::make_unique<soap::SoapObject>(*entries.cls));
        fill(*items.back(), entries, c);
    }
    return items;
}

void Mapper::fill(soap::SoapObject &obj, const EntryMap &map, int node)
{
    const size_t rowCount = map.rows.size();
    // First child element of each field name.
    int foundStack[128];
    std::vector<int> foundHeap;
    int *found = foundStack;
    if (rowCount > std::size(foundStack)) {
        foundHeap.resize(rowCount);
        found = foundHeap.data();
    }
    std::fill(found, found + rowCount, -1);
    if (node >= 0) {
        const std::vector<int> &bySymbol = rowsBySymbol(map);
        for (int c = m_tree.at(node).firstChild; c >= 0; c = m_tree.at(c).nextSibling) {
            // Only the first child of each name is kept; a repeated field element after it is
            // ignored.
            const int r = bySymbol[size_t(m_tree.at(c).name)];
            if (r >= 0 && found[r] < 0)
                found[r] = c;
        }
    }

    for (size_t i = 0; i < rowCount; ++i) {
        const FieldRow &row = map.rows[i];
        // A row whose condition does not hold is not set at all, not even as empty. Example: the
        // declaration's OdemeSekilleri (off ODEMESEKLIKALEMARRAY) and each item's OdemeSekilleri
        // (on ODEMESEKLIKALEMARRAY) never both pass, so that flag decides at which level payment
        // methods are sent.
        if (!row.when.holds(m_flags))
            continue;
        const QString &prop = row.name;
        switch (row.rule) {
        // Always set, the empty string included, so a missing element still sends an empty field.
        case Rule::T:
            obj.set(prop, fieldText(found[i], row));
            break;
        // Left unset when the text is empty, a missing element included.
        case Rule::T1: {
            const QString t = fieldText(found[i], row);
            if (!t.isEmpty())
                obj.set(prop, t);
            break;
        }
        // Like T1, but a lone "." also counts as no value.
        case Rule::T2: {
            const QString t = fieldText(found[i], row);
            if (!t.isEmpty() && t != QLatin1String("."))
                obj.set(prop, t);
            break;
        }
        case Rule::I:
            obj.storeInt(prop, integerValue(fieldText(found[i], row)));
            break;
        case Rule::D:
            obj.store(prop, decimalText(fieldText(found[i], row)));
            break;
        case Rule::D0:
            obj.store(prop, decimalTextUntrimmed(fieldText(found[i], row)));
            break;
        // The nested object is created even when its element is missing, and then gets each
        // field's empty value.
        case Rule::Object:
            fill(obj.newObject(prop), *row.entries, found[i]);
            break;
        // An empty or missing list is not stored at all.
        case Rule::List: {
            soap::SoapObject::Items items = buildList(found[i], *row.entries);
            if (!items.empty())
                obj.storeList(prop, std::move(items));
            break;
        }
        case Rule::OptionalList: {
            soap::SoapObject::Items items = buildList(found[i], *row.entries);
            if (!items.empty())
                obj.setList(prop, std::move(items));
            break;
        }
        // The row stays in the table but sets nothing, as for TicariUnvan of an aviation-fuel
        // entry.
        case Rule::NotMapped:
            break;
        }
    }
}

} // namespace

// Parses the whole declaration before building anything, so malformed XML fails before any object
// exists; the tree lives only for this call.
std::unique_ptr<soap::SoapObject> KontrolGelenOlustur(const QString &declarationXml, const BeyannameFlags &flags)
{
    const SourceTree tree(declarationXml);
    // Only a root named Gelen is mapped, and GelenMap is then applied to it from the top.
    if (tree.root() < 0 || tree.nameOf(tree.root()) != QLatin1String("Gelen"))
        throw DovrekError(QStringLiteral("EXMLDocError"),
                          QStringLiteral("Beyanname XML'inin kök elemanı \"Gelen\" değil"));
    auto gelen = std::make_unique<soap::SoapObject>(EGE_KONTROL_WS_PROD::Gelen);
    // A temporary mapper: its lookup vectors are indexed by this document's symbol numbers, which
    // another document numbers differently, so they are dropped with it.
    Mapper(tree, flags).fill(*gelen, GelenMap, tree.root());
    return gelen;
}

} // namespace beyanname
