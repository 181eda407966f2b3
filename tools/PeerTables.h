#pragma once
#include <QString>
#include <QStringList>

class Database;

// The declaration application's tables that the program reads (DOSYALAR, ADRES, KULLANICI,
// SABITLER, PROGRAMSTATUS, FAALIYETRAPOREK, KALEMLER, KALEMVERGILER, KALEMTARIFEMESAJLARI,
// DOSYACEVAP, HATALARCEVAP) in SQLite, from the script tarvo_tables.sql built into this
// library: a new embedded database gets them before the program's first start, and the
// tests build their databases from them.
namespace PeerTables {
// The script's statements, one each, without comments.
QStringList statements();
// Creates the tables that are missing; throws DatabaseError.
void createTables(Database &db);
void createTables(const QString &sqliteFile);
// The names of the tables the script creates, in its order.
QStringList tableNames();
} // namespace PeerTables
