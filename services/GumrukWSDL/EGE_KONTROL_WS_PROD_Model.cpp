/*
 * Holds the descriptor tables of the control service's request. Gelen carries four unqualified
 * text fields and then the BeyannameBilgi element, which points at the empty derived class
 * BeyannameBilgi, so all its fields come from BeyannameBilgi2. BeyannameBilgi2 holds the header
 * fields and nine lists. Ozetbeyan nests tasimasenetleri, which nests tasimasatirlari; kalem nests
 * six lists plus OdemeSekli, which also appears at declaration level; Kiymet nests KiymetKalem.
 * Every soap::integer field and every soap::text field without flags carries no Optional flag. Of
 * all the lists, only KiymetKalemler carries Optional.
 */
#include "GumrukWSDL/EGE_KONTROL_WS_PROD_Model.h"
#include "GumrukWSDL/GumrukNamespaces.h"

// Element names are the service's own, letter for letter (Toplan_navlun_dovizi, Taahutname,
// the lower-case firma/kalem/...). Tables refer to each other only by address, so the order
// of dynamic initialisation across files does not matter.

namespace EGE_KONTROL_WS_PROD {

// request envelope of the control service
const soap::ClassDesc Gelen{
    .name = "Gelen", .ns = gumruk::KontrolGelenNamespace,
    .props = {
        soap::text("RefID", soap::Optional | soap::Unqualified),
        soap::text("IP", soap::Optional | soap::Unqualified),
        soap::text("KullaniciAdi", soap::Optional | soap::Unqualified),
        soap::text("Sifre", soap::Optional | soap::Unqualified),
        soap::object("BeyannameBilgi", &BeyannameBilgi, soap::Ref),
    }};

// the declaration; the element BeyannameBilgi is of this type
const soap::ClassDesc BeyannameBilgi2{
    .name = "BeyannameBilgi2", .xmlType = "BeyannameBilgi", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Beyanname_no", soap::Optional),
        soap::text("Rejim", soap::Optional),
        soap::text("GUMRUK", soap::Optional),
        soap::text("Basitlestirilmis_usul", soap::Optional),
        soap::integer("Yuk_belgeleri_sayisi"),
        soap::integer("Kap_adedi"),
        soap::text("Ticaret_ulkesi", soap::Optional),
        soap::text("Referans_no", soap::Optional),
        soap::text("Birlik_kayit_numarasi", soap::Optional),
        soap::text("Birlik_kripto_numarasi", soap::Optional),
        soap::text("Cikis_ulkesi", soap::Optional),
        soap::text("Gidecegi_ulke", soap::Optional),
        soap::text("Gidecegi_sevk_ulkesi", soap::Optional),
        soap::text("Cikistaki_aracin_tipi", soap::Optional),
        soap::text("Cikistaki_aracin_kimligi", soap::Optional),
        soap::text("Cikistaki_aracin_ulkesi", soap::Optional),
        soap::text("Teslim_sekli", soap::Optional),
        soap::text("Teslim_yeri", soap::Optional),
        soap::text("Konteyner", soap::Optional),
        soap::text("Sinirdaki_aracin_tipi", soap::Optional),
        soap::text("Sinirdaki_aracin_kimligi", soap::Optional),
        soap::text("Sinirdaki_aracin_ulkesi", soap::Optional),
        soap::text("Toplam_fatura"),
        soap::text("Toplam_fatura_dovizi", soap::Optional),
        soap::text("Toplam_navlun"),
        soap::text("Toplan_navlun_dovizi", soap::Optional),
        soap::text("Sinirdaki_tasima_sekli", soap::Optional),
        soap::text("Alici_satici_iliskisi", soap::Optional),
        soap::text("Toplam_sigorta"),
        soap::text("Toplam_sigorta_dovizi", soap::Optional),
        soap::text("Yukleme_bosaltma_yeri", soap::Optional),
        soap::text("Toplam_yurt_disi_harcamalar"),
        soap::text("Toplam_yurt_disi_harcamalarin_dovizi", soap::Optional),
        soap::text("Toplam_yurt_ici_harcamalar"),
        soap::text("Banka_kodu", soap::Optional),
        soap::text("Esyanin_bulundugu_yer", soap::Optional),
        soap::text("Varis_gumruk_idaresi", soap::Optional),
        soap::text("Antrepo_kodu", soap::Optional),
        soap::text("Tasarlanan_guzergah", soap::Optional),
        soap::text("Telafi_edici_vergi"),
        soap::text("Giris_gumruk_idaresi", soap::Optional),
        soap::text("Islemin_niteligi", soap::Optional),
        soap::text("Aciklamalar", soap::Optional),
        soap::text("Kullanici_kodu", soap::Optional),
        soap::text("Referans_tarihi", soap::Optional),
        soap::text("Odeme", soap::Optional),
        soap::text("Odeme_araci", soap::Optional),
        soap::text("Musavir_referansi", soap::Optional),
        soap::text("Gonderici_vergi_no", soap::Optional),
        soap::text("Alici_vergi_no", soap::Optional),
        soap::text("Beyan_sahibi_vergi_no", soap::Optional),
        soap::text("Musavir_vergi_no", soap::Optional),
        soap::text("Asil_sorumlu_vergi_no", soap::Optional),
        soap::list("Firma_bilgi", &firma, "firma"),
        soap::list("Teminat", &Teminat, "Teminat"),
        soap::list("Ozetbeyanlar", &Ozetbeyan, "Ozetbeyan"),
        soap::list("Kalemler", &kalem, "kalem"),
        soap::list("Sorular_cevaplar", &Soru_Cevap, "Soru_Cevap"),
        soap::list("Dokumanlar", &Dokuman, "Dokuman"),
        soap::list("Vergiler", &Vergi, "Vergi"),
        soap::list("KiymetBildirim", &Kiymet, "Kiymet"),
        soap::list("OdemeSekilleri", &OdemeSekli, "OdemeSekli"),
        soap::text("mail1", soap::Optional),
        soap::text("mail2", soap::Optional),
        soap::text("mail3", soap::Optional),
        soap::text("mobil1", soap::Optional),
        soap::text("mobil2", soap::Optional),
        soap::text("FazlaMesaiID", soap::Optional),
        soap::text("LimanKodu", soap::Optional),
        soap::text("AcentaSevkBildirimNo", soap::Optional),
        soap::text("OdeSaymanlikBilgi", soap::Optional),
    }};

// a party of the declaration
const soap::ClassDesc firma{
    .name = "firma", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Tip", soap::Optional),
        soap::text("Ulke_kodu", soap::Optional),
        soap::text("Posta_kodu", soap::Optional),
        soap::text("Kimlik_turu", soap::Optional),
        soap::text("Faks", soap::Optional),
        soap::text("No", soap::Optional),
        soap::text("Adi_unvani", soap::Optional),
        soap::text("Cadde_s_no", soap::Optional),
        soap::text("Telefon", soap::Optional),
        soap::text("Il_ilce", soap::Optional),
    }};

// a guarantee
const soap::ClassDesc Teminat{
    .name = "Teminat", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Teminat_sekli", soap::Optional),
        soap::text("Teminat_orani"),
        soap::text("Banka_mektubu_tutari"),
        soap::text("Nakdi_teminat_tutari"),
        soap::text("Diger_tutar"),
        soap::text("Global_teminat_no", soap::Optional),
        soap::text("Aciklama", soap::Optional),
        soap::text("Diger_tutar_referansi", soap::Optional),
    }};

// a summary declaration that the declaration closes
const soap::ClassDesc Ozetbeyan{
    .name = "Ozetbeyan", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::list("ozbyacma_bilgi", &tasimasenetleri, "tasimasenetleri"),
        soap::text("Ozetbeyan_no", soap::Optional),
        soap::text("Ozetbeyan_islem_kapsami", soap::Optional),
        soap::text("Ambar_ici", soap::Optional),
        soap::text("Baska_rejim", soap::Optional),
        soap::text("Aciklama", soap::Optional),
    }};

// a transport document of a summary declaration
const soap::ClassDesc tasimasenetleri{
    .name = "tasimasenetleri", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Tasima_senedi_no", soap::Optional),
        soap::list("tasimasatir_bilgi", &tasimasatirlari, "tasimasatirlari"),
    }};

// a line of a transport document
const soap::ClassDesc tasimasatirlari{
    .name = "tasimasatirlari", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Tasima_satir_no", soap::Optional),
        soap::text("Ambar_kodu", soap::Optional),
        soap::text("Acilacak_miktar"),
    }};

// a declaration item
const soap::ClassDesc kalem{
    .name = "kalem", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::list("tamamlayici_bilgi", &tamamlayici, "tamamlayici"),
        soap::list("tcgbacmakapatma_bilgi", &tcgbacmakapatma, "tcgbacmakapatma"),
        soap::list("marka_model_bilgi", &Marka, "Marka"),
        soap::list("konteyner_Bilgi", &Konteyner, "Konteyner"),
        soap::list("VergiMuafiyetleri", &VergiMuafiyeti, "VergiMuafiyeti"),
        soap::list("HavacilikYakitTurleri", &HavacilikYakitTuru, "HavacilikYakitTuru"),
        soap::text("Gtip", soap::Optional),
        soap::text("Imalatci_firma_bilgisi", soap::Optional),
        soap::integer("Kalem_sira_no"),
        soap::text("Mensei_ulke", soap::Optional),
        soap::text("Brut_agirlik"),
        soap::text("Net_agirlik"),
        soap::text("Tamamlayici_olcu_birimi", soap::Optional),
        soap::text("Istatistiki_miktar"),
        soap::text("Uluslararasi_anlasma", soap::Optional),
        soap::text("Algilama_birimi_1", soap::Optional),
        soap::text("Algilama_miktari_1"),
        soap::text("Algilama_birimi_2", soap::Optional),
        soap::text("Algilama_miktari_2"),
        soap::text("Muafiyetler_1", soap::Optional),
        soap::text("Muafiyetler_2", soap::Optional),
        soap::text("Muafiyetler_3", soap::Optional),
        soap::text("Muafiyetler_4", soap::Optional),
        soap::text("Muafiyetler_5", soap::Optional),
        soap::text("Algilama_birimi_3", soap::Optional),
        soap::text("Algilama_miktari_3"),
        soap::text("Teslim_sekli", soap::Optional),
        soap::text("Ek_kod", soap::Optional),
        soap::text("Ozellik", soap::Optional),
        soap::text("Fatura_miktari"),
        soap::text("Fatura_miktarinin_dovizi", soap::Optional),
        soap::text("Sinir_gecis_ucreti"),
        soap::text("Navlun_miktari"),
        soap::text("Navlun_miktarinin_dovizi", soap::Optional),
        soap::text("Istatistiki_kiymet"),
        soap::text("Sigorta_miktari"),
        soap::text("Sigorta_miktarinin_dovizi", soap::Optional),
        soap::text("Tarifedeki_tanimi", soap::Optional),
        soap::text("Ticari_tanimi", soap::Optional),
        soap::text("Marka", soap::Optional),
        soap::text("Numara", soap::Optional),
        soap::text("Cinsi", soap::Optional),
        soap::text("Adedi"),
        soap::text("Miktar_birimi", soap::Optional),
        soap::text("Mahrece_iade", soap::Optional),
        soap::text("Ikincil_islem", soap::Optional),
        soap::text("Satir_no", soap::Optional),
        soap::text("Miktar"),
        soap::text("Kdv_orani", soap::Optional),
        soap::text("Kullanilmis_esya", soap::Optional),
        soap::text("Aciklama_44", soap::Optional),
        soap::text("Imalatci_Vergino", soap::Optional),
        soap::text("Yurtici_Diger"),
        soap::text("Yurtici_Banka"),
        soap::text("Yurtici_Depolama"),
        soap::text("Yurtici_Tahliye"),
        soap::text("Yurtici_Liman"),
        soap::text("Yurtici_Kultur"),
        soap::text("Yurtici_Kkdf"),
        soap::text("KDV_Iceren_Yurtici_Giderler_Toplami"),
        soap::text("Yurtici_Cevre"),
        soap::text("Yurtici_Diger_Aciklama", soap::Optional),
        soap::text("Muafiyet_Aciklamasi", soap::Optional),
        soap::text("Referans_Tarihi", soap::Optional),
        soap::text("YurtDisi_Komisyon"),
        soap::text("YurtDisi_Demuraj"),
        soap::text("YurtDisi_Royalti"),
        soap::text("YurtDisi_Faiz"),
        soap::text("YurtDisi_Diger"),
        soap::text("YurtDisi_Komisyon_Dovizi", soap::Optional),
        soap::text("YurtDisi_Demuraj_Dovizi", soap::Optional),
        soap::text("YurtDisi_Royalti_Dovizi", soap::Optional),
        soap::text("YurtDisi_Faiz_Dovizi", soap::Optional),
        soap::text("YurtDisi_Diger_Dovizi", soap::Optional),
        soap::text("YurtDisi_Diger_Aciklama", soap::Optional),
        soap::text("Kalem_Islem_Niteligi", soap::Optional),
        soap::text("Giris_Cikis_Amaci", soap::Optional),
        soap::text("Giris_Cikis_Amaci_Aciklama", soap::Optional),
        soap::text("STM_IlKodu", soap::Optional),
        soap::text("OdemeSekli", soap::Optional),
        soap::text("EsyaGeriGelmeSebebi", soap::Optional),
        soap::text("EsyaGeriGelmeSebebiAciklamasi", soap::Optional),
        soap::text("SiparisTuru", soap::Optional),
        soap::list("OdemeSekilleri", &OdemeSekli, "OdemeSekli"),
    }};

// supplementary information of an item
const soap::ClassDesc tamamlayici{
    .name = "tamamlayici", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Tamamlayici_bilgi", soap::Optional),
        soap::text("Tamamlayici_bilgi_orani", soap::Optional),
    }};

// an earlier declaration line that the item closes
const soap::ClassDesc tcgbacmakapatma{
    .name = "tcgbacmakapatma", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Kapatilan_beyanname_no", soap::Optional),
        soap::integer("Kapatilan_kalem_no"),
        soap::text("Kapatilan_miktar"),
        soap::text("Aciklama", soap::Optional),
    }};

// brand and model of an item
const soap::ClassDesc Marka{
    .name = "Marka", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Marka_Turu", soap::Optional),
        soap::text("Marka_Tescil_No", soap::Optional),
        soap::text("Marka_Adi", soap::Optional),
        soap::text("Marka_Kiymeti"),
        soap::text("Referans_No", soap::Optional),
        soap::text("Model_Yili", soap::Optional),
        soap::text("Model", soap::Optional),
        soap::text("Motor_hacmi", soap::Optional),
        soap::integer("Silindir_adedi"),
        soap::text("Renk", soap::Optional),
        soap::text("MotorTipi", soap::Optional),
        soap::text("MotorNo", soap::Optional),
        soap::integer("MotorGucu"),
        soap::text("Vites", soap::Optional),
        soap::text("IMEINo", soap::Optional),
    }};

// a container of an item
const soap::ClassDesc Konteyner{
    .name = "Konteyner", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Konteyner_No", soap::Optional),
        soap::text("Ulke_Kodu", soap::Optional),
    }};

// a tax-exemption code of an item
const soap::ClassDesc VergiMuafiyeti{
    .name = "VergiMuafiyeti", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("VergiMuafiyetKodu", soap::Optional),
    }};

// an aviation-fuel invoice of an item
const soap::ClassDesc HavacilikYakitTuru{
    .name = "HavacilikYakitTuru", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("VergiNumarasi", soap::Optional),
        soap::text("TicariUnvan", soap::Optional),
        soap::text("FaturaTarihi", soap::Optional),
        soap::text("FaturaNumarasi", soap::Optional),
        soap::text("ToplamFaturaMiktar"),
        soap::text("YakitTuru", soap::Optional),
    }};

// a payment method; per item and per declaration
const soap::ClassDesc OdemeSekli{
    .name = "OdemeSekli", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("OdemeSekliKodu", soap::Optional),
        soap::text("OdemeTutari"),
        soap::text("TBFID", soap::Optional),
    }};

// an answer to a question of the declaration form
const soap::ClassDesc Soru_Cevap{
    .name = "Soru_Cevap", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::integer("Kalem_no"),
        soap::text("Soru_no", soap::Optional),
        soap::text("Cevap", soap::Optional),
    }};

// a document
const soap::ClassDesc Dokuman{
    .name = "Dokuman", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::integer("Kalem_no"),
        soap::text("Kod", soap::Optional),
        soap::text("Dogrulama", soap::Optional),
        soap::text("Belge_tarihi", soap::Optional),
        soap::text("Referans", soap::Optional),
        soap::text("Vize_Tarihi", soap::Optional),
    }};

// a tax line
const soap::ClassDesc Vergi{
    .name = "Vergi", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::integer("Kalem_no"),
        soap::text("Kod", soap::Optional),
        soap::text("Aciklama", soap::Optional),
        soap::text("Miktar"),
        soap::text("Oran", soap::Optional),
        soap::text("Odeme_sekli", soap::Optional),
        soap::text("Vergi_matrahi"),
    }};

// a value declaration
const soap::ClassDesc Kiymet{
    .name = "Kiymet", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("TeslimSekli", soap::Optional),
        soap::text("FaturaTarihiSayisi", soap::Optional),
        soap::text("SozlesmeTarihiSayisi", soap::Optional),
        soap::text("GumrukIdaresiKarari", soap::Optional),
        soap::text("AliciSatici", soap::Optional),
        soap::text("Munasebet", soap::Optional),
        soap::text("Emsal", soap::Optional),
        soap::text("AliciSaticiAyrintilar", soap::Optional),
        soap::text("Kisitlamalar", soap::Optional),
        soap::text("Edim", soap::Optional),
        soap::text("KisitlamalarAyrintilar", soap::Optional),
        soap::text("Royalti", soap::Optional),
        soap::text("RoyaltiKosullar", soap::Optional),
        soap::text("SaticiyaIntikal", soap::Optional),
        soap::text("SaticiyaIntikalKosullar", soap::Optional),
        soap::text("SehirYer", soap::Optional),
        soap::text("Taahutname", soap::Optional),
        soap::list("KiymetKalemler", &KiymetKalem, "KiymetKalem", soap::Optional),
    }};

// a value-declaration line
const soap::ClassDesc KiymetKalem{
    .name = "KiymetKalem", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::integer("KiymetKalemNo"),
        soap::integer("BeyannameKalemNo"),
        soap::text("DolayliOdeme"),
        soap::text("Komisyon"),
        soap::text("Tellaliye"),
        soap::text("KapAmbalajBedeli"),
        soap::text("IthalaKatilanMalzeme"),
        soap::text("IthalaUretimAraclar"),
        soap::text("IthalaUretimTuketimMalzemesi"),
        soap::text("PlanTaslak"),
        soap::text("RoyaltiLisans"),
        soap::text("DolayliIntikal"),
        soap::text("Nakliye"),
        soap::text("Sigorta"),
        soap::text("GirisSonrasiNakliye"),
        soap::text("TeknikYardim"),
        soap::text("DigerOdemeler"),
        soap::text("DigerOdemelerNiteligi", soap::Optional),
        soap::text("VergiHarcFon"),
    }};

// the global element BeyannameBilgi
const soap::ClassDesc BeyannameBilgi{
    .name = "BeyannameBilgi", .xmlType = "BeyannameBilgi", .ns = gumruk::AspNetNamespace,
    .props = {}, .base = &BeyannameBilgi2};

// Holds one entry per item class. Only the three top-level classes, Gelen, BeyannameBilgi2 and
// BeyannameBilgi, have none, so 21 classes give 18 entries. Each name is "ArrayOf" plus the class
// name with its first letter raised, for example firma gives "ArrayOfFirma". The size is fixed
// here and in the header. A new array type means raising both counts: extra initialisers fail to
// compile, and missing ones leave null entries at the end.
const ArrayType ArrayTypes[18] = {
    {"ArrayOfFirma", &firma},
    {"ArrayOfTeminat", &Teminat},
    {"ArrayOfOzetbeyan", &Ozetbeyan},
    {"ArrayOfTasimasenetleri", &tasimasenetleri},
    {"ArrayOfTasimasatirlari", &tasimasatirlari},
    {"ArrayOfKalem", &kalem},
    {"ArrayOfTamamlayici", &tamamlayici},
    {"ArrayOfTcgbacmakapatma", &tcgbacmakapatma},
    {"ArrayOfMarka", &Marka},
    {"ArrayOfKonteyner", &Konteyner},
    {"ArrayOfVergiMuafiyeti", &VergiMuafiyeti},
    {"ArrayOfHavacilikYakitTuru", &HavacilikYakitTuru},
    {"ArrayOfOdemeSekli", &OdemeSekli},
    {"ArrayOfSoru_Cevap", &Soru_Cevap},
    {"ArrayOfDokuman", &Dokuman},
    {"ArrayOfVergi", &Vergi},
    {"ArrayOfKiymet", &Kiymet},
    {"ArrayOfKiymetKalem", &KiymetKalem},
};

// Lists every class defined above once each: Gelen, then the two declaration classes, then the
// same 18 classes, in the order of ArrayTypes. The count 21 is repeated in the header, so any
// added class must raise both; otherwise trailing entries stay null or the initialiser fails to
// compile.
const soap::ClassDesc *const Classes[21] = {
    &Gelen, &BeyannameBilgi2, &BeyannameBilgi, &firma, &Teminat, &Ozetbeyan, &tasimasenetleri,
    &tasimasatirlari, &kalem, &tamamlayici, &tcgbacmakapatma, &Marka, &Konteyner, &VergiMuafiyeti,
    &HavacilikYakitTuru, &OdemeSekli, &Soru_Cevap, &Dokuman, &Vergi, &Kiymet, &KiymetKalem,
};

} // namespace EGE_KONTROL_WS_PROD
