-- The declaration application's tables that Dovrek reads or extends, as far as Dovrek
-- relies on them, for SQLite. Columns that Dovrek adds itself are left out, and columns
-- that it widens keep their old width, so a start brings them up exactly as in the field.
-- One statement per ';' at the end of a line.

create table if not exists DOSYALAR (
  DOSYAID INTEGER PRIMARY KEY,
  TESCILNO varchar(20) null,
  TESCILTARIHI datetime null
);

create table if not exists ADRES (
  ADRESID INTEGER PRIMARY KEY,
  VERGINO varchar(20) null
);

create table if not exists KULLANICI (
  KULLANICIID INTEGER PRIMARY KEY,
  LOGONADI varchar(12) null,
  WSKULLANICI varchar(20) null,
  WSSIFRE varchar(50) null
);

-- DVRVERSION and the feature-flag columns are added by Dovrek's upgrade list.
create table if not exists SABITLER (
  SABITID INTEGER PRIMARY KEY
);

-- APPINUSE is added by Dovrek.
create table if not exists PROGRAMSTATUS (
  PROGRAMSTATUSID INTEGER PRIMARY KEY,
  NAME varchar(40) null,
  STATUS int null
);

-- VERGIMAKBUZLARINO is added by Dovrek.
create table if not exists FAALIYETRAPOREK (
  FAALIYETRAPOREKID INTEGER PRIMARY KEY,
  DOSYAID int null,
  HATDURUMU int null
);

-- ODEMESEKLI is widened from 1 to 2 by Dovrek.
create table if not exists KALEMLER (
  KALEMID INTEGER PRIMARY KEY,
  ODEMESEKLI varchar(1) null
);

-- VERGININORANISTR is added by Dovrek.
create table if not exists KALEMVERGILER (
  KALEMVERGIID INTEGER PRIMARY KEY
);

-- MESAJ is widened from 400 to 600 and KOD added by Dovrek.
create table if not exists KALEMTARIFEMESAJLARI (
  KALEMTARIFEMESAJID INTEGER PRIMARY KEY,
  MESAJ varchar(400) null
);

-- MESAJREFERANSNO is widened from 24 to 32 and CEVAPALIMTIPI added by Dovrek.
create table if not exists DOSYACEVAP (
  DOSYACEVAPID INTEGER PRIMARY KEY,
  MESAJREFERANSNO varchar(24) null
);

create table if not exists HATALARCEVAP (
  HATALARCEVAPID INTEGER PRIMARY KEY,
  MESAJREFERANSNO varchar(24) null
);
