// The table of customs operations against what the program does with it: every phase and
// step of the run is named by an operation and has its work; the statuses an operation takes
// up are the ones its phase enters on or its dataset selects, and the counters count them;
// the tables its outcome writes are the journal's and the schema's; the services it calls have
// their address entries, read from "ServisAdresleri.ini" with a default.
#include "RunFixture.h"

#include "data/StatusCodes.h"
#include "transfer/AcceptedOutcome.h"
#include "transfer/CustomsOperations.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(const CustomsOperation *)

namespace {

// Values a status column is tried with: every code the tables know, and some they do not.
QList<int> triedStatuses()
{
    QList<int> out;
    for (int s = 0; s <= 120; ++s)
        out.append(s);
    return out;
}

QSet<int> statusesOf(const CustomsOperation &op)
{
    QSet<int> out;
    for (const WorkedStatus &s : op.statuses)
        out.insert(s.status);
    return out;
}

int &counterOf(QueueCounts &c, QueueCounter counter)
{
    static int none = 0;
    switch (counter) {
    case QueueCounter::Gidecek: return c.gidecek;
    case QueueCounter::Guid: return c.guid;
    case QueueCounter::Cevap: return c.cevap;
    case QueueCounter::None: break;
    }
    none = 0;
    return none;
}

// The table's columns, upper case; none when the schema has no such table.
QStringList columnsOf(Database &db, const QString &table)
{
    QStringList out;
    for (const Database::ColumnInfo &c : db.tableInfo(table).columns)
        out.append(c.name.toUpper());
    return out;
}

} // namespace

class TestCustomsOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each phase of the queue walk and each step of the run is some operation's, and a run
    // gets the work of every one.
    void everyPhaseAndStepHasItsWork()
    {
        QSet<RunPhase> phases;
        QSet<RunStep> steps;
        for (const CustomsOperation &op : customsOperations()) {
            steps.insert(op.step);
            QCOMPARE(op.phase == RunPhase::Count, op.step != RunStep::QueueWalk);
            if (op.step == RunStep::QueueWalk)
                phases.insert(op.phase);
        }
        for (int p = 0; p < int(RunPhase::Count); ++p)
            QVERIFY2(phases.contains(RunPhase(p)), qPrintable(QString::number(p)));
        for (int s = 0; s < int(RunStep::Count); ++s) {
            QVERIFY2(steps.contains(RunStep(s)), qPrintable(QString::number(s)));
            // What comes before the walk runs in every run, before the counters are looked at.
            if (s <= int(RunStep::QueueWalk))
                QCOMPARE(runsOnCounters(RunStep(s)), s == int(RunStep::QueueWalk));
        }

        RunFixture f;
        for (int p = 0; p < int(RunPhase::Count); ++p)
            QVERIFY2(bool(f.run->phase(RunPhase(p))), qPrintable(QString::number(p)));
        for (RunStep s : steps) {
            std::function<void(RunContext &)> *hook = f.run->hooks().of(s);
            QCOMPARE(hook == nullptr, s == RunStep::QueueWalk);
            if (hook)
                QVERIFY2(bool(*hook), qPrintable(QString::number(int(s))));
        }
    }

    // Each operation is at its place, so that a pass that names its operation gets its entry
    // (and with it whether its call is claimed).
    void operationsAreAtTheirPlaces()
    {
        const QList<CustomsOperation> &ops = customsOperations();
        QCOMPARE(ops.size(), qsizetype(CustomsOp::Count));
        for (qsizetype i = 0; i < ops.size(); ++i) {
            QVERIFY2(ops.at(i).id == CustomsOp(i), ops.at(i).name);
            QCOMPARE(&customsOperation(CustomsOp(i)), &ops.at(i));
        }
    }

    // A queue row at each status an operation of the queue walk takes up enters its phase (with
    // every flag of the row set and no GUID yet), and a row at any other status enters none of
    // the operation's phases.
    void phasesEnterOnTheOperationsStatuses()
    {
        RunFixture f;
        for (int s : triedStatuses())
            f.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMQSTATU, WSMQGUID, WSMQTESCILSORGULA,"
                                  " WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL, WSMQGECICITESCILIPTAL) VALUES (%1, '', 1, 1, 1)")
                       .arg(s));
        QHash<RunPhase, QSet<int>> named, entered;
        for (const CustomsOperation &op : customsOperations())
            if (op.step == RunStep::QueueWalk)
                named[op.phase] += statusesOf(op);
        Dataset &q = f.dm->DsWsMesajQue;
        q.close();
        q.open();
        for (q.first(); !q.eof(); q.next())
            for (int p = 0; p < int(RunPhase::Count); ++p)
                if (TransferRun::phaseEntry(RunPhase(p), q))
                    entered[RunPhase(p)].insert(q.asInteger(QStringLiteral("WSMQSTATU")));
        q.close();
        for (int p = 0; p < int(RunPhase::Count); ++p)
            QCOMPARE(entered.value(RunPhase(p)), named.value(RunPhase(p)));
    }

    // The rows of the other queues that a step works are the ones its dataset selects: the
    // statuses its operations take up, no other.
    void datasetsSelectTheOperationsStatuses_data()
    {
        QTest::addColumn<const CustomsOperation *>("op"); // the first on its dataset
        QList<Dataset TDM1::*> seen;
        for (const CustomsOperation &op : customsOperations()) {
            if (op.queue == &TDM1::DsWsMesajQue || !op.statusColumn || seen.contains(op.queue))
                continue;
            seen.append(op.queue);
            QTest::newRow(op.queueTable) << &op;
        }
    }
    void datasetsSelectTheOperationsStatuses()
    {
        QFETCH(const CustomsOperation *, op);
        RunFixture f;
        for (int s : triedStatuses())
            f.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(QLatin1String(op->queueTable), QLatin1String(op->statusColumn))
                       .arg(s));
        QSet<int> named, selected;
        for (const CustomsOperation &other : customsOperations()) {
            if (other.queue != op->queue)
                continue;
            QCOMPARE(other.queueTable, op->queueTable);
            named += statusesOf(other);
        }
        Dataset &ds = (*f.dm).*(op->queue);
        ds.close();
        ds.open();
        for (ds.first(); !ds.eof(); ds.next())
            selected.insert(ds.asInteger(QLatin1String(op->statusColumn)));
        ds.close();
        QCOMPARE(selected, named);
    }

    // A row at each status an operation takes up counts once, into the counter its entry
    // names, whenever the operation waits for the counters. Only a message queued for the
    // deletion of its provisional number counts into none (the declaration application's
    // rule); the passes that run in every run are not counted.
    void workedRowsAreCounted_data()
    {
        QTest::addColumn<const CustomsOperation *>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("counter");
        for (const CustomsOperation &op : customsOperations())
            for (const WorkedStatus &s : op.statuses)
                QTest::addRow("%s, %d", op.name, s.status) << &op << s.status << int(s.counter);
    }
    void workedRowsAreCounted()
    {
        QFETCH(const CustomsOperation *, op);
        QFETCH(int, status);
        QFETCH(int, counter);
        const bool uncounted = !runsOnCounters(op->step)
            || (op->queue == &TDM1::DsWsMesajQue && status == MessageStatus::DeleteProvisional);
        QCOMPARE(QueueCounter(counter) == QueueCounter::None, uncounted);

        RunFixture f;
        QueueCounts expected = CountQueues(*f.dm);
        QCOMPARE(expected, QueueCounts{});
        f.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(QLatin1String(op->queueTable), QLatin1String(op->statusColumn))
                   .arg(status));
        ++counterOf(expected, QueueCounter(counter));
        QCOMPARE(CountQueues(*f.dm), expected);
    }

    // The tables an operation's outcome writes are the ones the journal accepts and the schema
    // has: the table with its key, the rows its requests carry with their link and columns,
    // and the queue row that the operation works among them.
    void outcomeTablesAreTheJournalsAndTheSchemas_data()
    {
        QTest::addColumn<QString>("queueTable");
        QTest::addColumn<QList<const OperationTable *>>("tables");
        for (const CustomsOperation &op : customsOperations())
            if (!op.outcome.isEmpty())
                QTest::newRow(op.name) << QString::fromLatin1(op.queueTable) << op.outcome;
        QTest::newRow("certificate operations") << QStringLiteral("MEDOS_MessageQue") << certificateOutcomeTables();
    }
    void outcomeTablesAreTheJournalsAndTheSchemas()
    {
        QFETCH(QString, queueTable);
        QFETCH(QList<const OperationTable *>, tables);
        RunFixture f;
        Database &db = f.dm->TarvoDB;
        bool ownQueue = false;
        for (const OperationTable *t : tables) {
            ownQueue = ownQueue || t->table == queueTable;
            const OutcomeTable *held = outcomeTable(t->table, t->keyField);
            QVERIFY2(held, qPrintable(t->table));
            QCOMPARE(held->carried.size(), t->carried.size());
            const QStringList columns = columnsOf(db, t->table);
            QVERIFY2(columns.contains(t->keyField.toUpper()), qPrintable(t->table + QLatin1Char('.') + t->keyField));
            for (const OperationTable::Carried &c : t->carried) {
                QVERIFY2(held->carriedRows(c.name), qPrintable(c.name));
                QVERIFY2(c.name.contains(QLatin1Char('.')), qPrintable(c.name)); // no column is named so
                QVERIFY2(columns.contains(c.parentField.toUpper()), qPrintable(c.name));
                const QStringList carried = columnsOf(db, c.table);
                QVERIFY2(carried.contains(c.link.toUpper()), qPrintable(c.name));
                for (const QString &col : c.columns)
                    QVERIFY2(carried.contains(col.toUpper()), qPrintable(c.name + QLatin1Char(' ') + col));
            }
        }
        QVERIFY2(ownQueue, qPrintable(queueTable));
    }

    // The services an operation calls have their address entries: the built-in address over
    // the provider host with the service's path, replaced by the key of "ServisAdresleri.ini"
    // and shown in the memo under that key.
    void servicesHaveTheirAddresses_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("operations");
        QMap<int, QStringList> users;
        for (const CustomsOperation &op : customsOperations())
            for (gumruk::Unit u : op.services)
                users[int(u)].append(QString::fromLatin1(op.name));
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QTest::addRow("%s", gumruk::serviceRow(gumruk::Unit(it.key())).unitName) << it.key() << it.value().join(", ");
    }
    void servicesHaveTheirAddresses()
    {
        QFETCH(int, unit);
        QFETCH(QString, operations);
        const ServiceAddresses::Entry *e = ServiceAddresses::entryOf(gumruk::Unit(unit));
        QVERIFY2(e, qPrintable(operations));
        const ServiceAddresses defaults = ServiceAddresses::defaults(QStringLiteral("ege.example"));
        QCOMPARE(defaults.*(e->field), QStringLiteral("https://ege.example:8443")
                                          + QLatin1String(gumruk::serviceRow(gumruk::Unit(unit)).path));

        QTemporaryDir tmp;
        const QString ini = QDir(tmp.path()).filePath(QStringLiteral("ServisAdresleri.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Adresler]\n") + e->key + "=https://other.example/ws\n");
        f.close();
        ServiceAddresses a = defaults;
        a.applyIni(ini);
        QCOMPARE(a.*(e->field), QStringLiteral("https://other.example/ws"));
        const QStringList memo = a.memoLines();
        const qsizetype at = memo.indexOf(QLatin1String(e->key));
        QVERIFY2(at >= 0 && at + 1 < memo.size(), e->key);
        QCOMPARE(memo.at(at + 1), QStringLiteral("https://other.example/ws"));
    }

    // Each service has one entry, and each entry serves an operation.
    void addressEntriesAreTheServices()
    {
        QSet<int> used;
        for (const CustomsOperation &op : customsOperations())
            for (gumruk::Unit u : op.services)
                used.insert(int(u));
        QSet<int> units;
        QSet<QString> keys;
        for (const ServiceAddresses::Entry &e : ServiceAddresses::entries()) {
            QVERIFY2(!units.contains(int(e.unit)), e.key);
            units.insert(int(e.unit));
            keys.insert(QString::fromLatin1(e.key).toLower());
        }
        QCOMPARE(units, used);
        QCOMPARE(keys.size(), ServiceAddresses::entries().size());
        QCOMPARE(ServiceAddresses::defaults(QString()).memoLines().size(), 3 * ServiceAddresses::entries().size() - 1);
    }
};

QTEST_GUILESS_MAIN(TestCustomsOperations)
#include "tst_customsoperations.moc"
