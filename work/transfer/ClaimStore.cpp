/*
 * Reads and writes the claims table DOVREKTALEP, where each claimed outcome row gets a row of its
 * own and all rows of one claim share its KAYITID. insertClaim writes a claim whole in one
 * transaction, and dropClaim and claimExists work by KAYITID. claimsOnRow and allClaims read rows
 * back through claimsIn, which regroups them into whole claims. Each row's SURUM column holds the
 * text built by journal::rowGuardText, and the reference and machine are read back from it.
 */
#include "transfer/ClaimStore.h"

#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "transfer/JournalLine.h"

#include <QHash>

namespace {

const QString kClaimTable = QStringLiteral("DOVREKTALEP");

// The claims of the dataset's rows, each whole.
QList<Claim> claimsIn(Dataset &ds);

} // namespace

// The first case that applies wins: a reference gives "<reference> nolu mesaj", a claim with no
// rows gives "KAYITID " followed by the id, and any other claim gives its first row's table, a
// space and that row's key text.
QString Claim::named() const
{
    if (!reference.isEmpty())
        return reference + QStringLiteral(" nolu mesaj");
    if (rows.isEmpty())
        return QStringLiteral("KAYITID ") + id;
    return rows.first().table + QLatin1Char(' ') + keyText(rows.first().key);
}

QString claimWhen(const QDateTime &t)
{
    // An invalid time prints as the fixed words instead of an empty date text.
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("bilinmeyen bir zamanda");
}

void insertClaim(Database &db, const Claim &c)
{
    // TALEPID = -1 opens the dataset with no rows, only so that rows can be appended to it;
    // TALEPID is the key of the update table.
    Dataset ds(&db, QStringLiteral("DsTalep"), {QStringLiteral("SELECT * FROM DOVREKTALEP WHERE TALEPID = -1")});
    ds.setUpdateTable(kClaimTable, QStringLiteral("TALEPID"));
    // Each outcome row becomes one DOVREKTALEP row carrying the claim's KAYITID and header values;
    // a claim with no rows commits an empty transaction.
    db.beginTransaction();
    try {
        ds.open();
        for (const OutcomeRow &r : c.rows) {
            ds.append();
            ds.setValue(QStringLiteral("KAYITID"), c.id);
            ds.setValue(QStringLiteral("TABLO"), r.table);
            ds.setValue(QStringLiteral("ANAHTAR"), keyText(r.key));
            ds.setValue(QStringLiteral("SURUM"), journal::rowGuardText(r, c.reference, c.machine));
            ds.setValue(QStringLiteral("KURULUM"), c.installation);
            ds.setValue(QStringLiteral("ISTASYON"), c.workstation);
            ds.setValue(QStringLiteral("KLASOR"), c.folder);
            ds.setValue(QStringLiteral("ZAMAN"), c.time);
            ds.post();
        }
        ds.close();
        db.commitTransaction();
    } catch (...) {
        ds.close();
        db.rollbackTransaction();
        throw;
    }
}

void dropClaim(Database &db, const QString &id)
{
    if (id.isEmpty())
        return;
    // Removes every row of the claim at once, because all of them share the KAYITID.
    Dataset ds(&db, QStringLiteral("DsTalepSil"), {QStringLiteral("DELETE FROM DOVREKTALEP WHERE KAYITID = :KAYITID")});
    ds.setParam(QStringLiteral("KAYITID"), id);
    ds.execSql();
}

bool claimExists(Database &db, const QString &id)
{
    Dataset ds(&db, QStringLiteral("DsTalepVar"), {QStringLiteral("SELECT TALEPID FROM DOVREKTALEP WHERE KAYITID = :KAYITID")});
    ds.setParam(QStringLiteral("KAYITID"), id);
    ds.open();
    // One row is enough: a claim counts as present while any of its rows is.
    const bool there = !ds.isEmpty();
    ds.close();
    return there;
}

QList<Claim> claimsOnRow(Database &db, const QString &table, const QVariant &key)
{
    // Every row of each claim that names this one: a claim stands or goes with all its rows.
    Dataset ds(&db, QStringLiteral("DsTalepSatir"),
               {QStringLiteral("SELECT * FROM DOVREKTALEP WHERE KAYITID IN (SELECT KAYITID FROM DOVREKTALEP"
                               " WHERE TABLO = :TABLO AND ANAHTAR = :ANAHTAR)")});
    ds.setParam(QStringLiteral("TABLO"), table);
    ds.setParam(QStringLiteral("ANAHTAR"), keyText(key));
    ds.open();
    return claimsIn(ds);
}

QList<Claim> allClaims(Database &db)
{
    Dataset ds(&db, QStringLiteral("DsTalepler"), {QStringLiteral("SELECT * FROM DOVREKTALEP")});
    ds.open();
    return claimsIn(ds);
}

namespace {

QList<Claim> claimsIn(Dataset &ds)
{
    QList<Claim> claims;
    // Maps each KAYITID to its claim's index in `claims`, so rows of one claim join the same claim
    // whatever order the query returns them in; claims come out in order of first appearance.
    QHash<QString, qsizetype> at;
    if (!ds.isEmpty())
        ds.first();
    for (; !ds.eof(); ds.next()) {
        const QString id = ds.asString(QStringLiteral("KAYITID"));
        // The header columns come from the first row seen for a claim; the values later rows hold
        // for them are not read.
        if (!at.contains(id)) {
            Claim c;
            c.id = id;
            c.installation = ds.asString(QStringLiteral("KURULUM"));
            c.workstation = ds.asString(QStringLiteral("ISTASYON"));
            c.folder = ds.asString(QStringLiteral("KLASOR"));
            c.time = ds.asDateTime(QStringLiteral("ZAMAN"));
            at.insert(id, claims.size());
            claims.append(c);
        }
        OutcomeRow r;
        QString reference, machine;
        Claim &c = claims[at.value(id)];
        // The first readable row that carries a reference or a machine sets it, and later rows
        // never overwrite it.
        if (journal::rowGuardFromText(ds.asBytes(QStringLiteral("SURUM")), &r, &reference, &machine)) {
            if (c.reference.isEmpty())
                c.reference = reference;
            if (c.machine.isEmpty())
                c.machine = machine;
        } else {
            // Nothing of it can be compared: it holds its row, named by the columns that read.
            c.unreadable = true;
            // The row is started again from empty, so only the table and key read as plain columns
            // stand in it.
            r = OutcomeRow{};
            r.table = ds.asString(QStringLiteral("TABLO"));
            r.key = ds.asString(QStringLiteral("ANAHTAR"));
        }
        c.rows.append(r);
    }
    ds.close();
    return claims;
}

} // namespace
