/*
 * Feeds KeyedRows pairs of row lists and checks that the step from one to the other arrives as
 * fine-grained model signals instead of a reset. Short strings are expanded into row maps, synced
 * into the model twice, and the result is read back both through rows() and through the model's
 * roles. Signal spies and persistent indexes are set up between the two syncs, so they see only
 * the second one. The expected signal totals come from a data table with one line per kind of
 * transition.
 */
#include "core/qml/keyed_rows.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

namespace {

// "k:v" is a row with key k and text v; a bare "k" has the text "k".
QList<QVariantMap> rowsOf(const QStringList &described)
{
    // Only the first colon splits: "b:Beto" gives key "b" and text "Beto", while "b:x:y" keeps
    // "x:y" as its text. Nothing here rejects a repeated key, and the row with "b" twice relies on
    // that.
    QList<QVariantMap> out;
    for (const QString &s : described) {
        const QString key = s.section(QLatin1Char(':'), 0, 0);
        const QString text = s.contains(QLatin1Char(':')) ? s.section(QLatin1Char(':'), 1) : key;
        out.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("text"), text}});
    }
    return out;
}

// Reads the first role, Qt::UserRole, which is "key" because the tests pass that role name first
// to the constructor. Going through data() checks what a view would get, not just the stored maps.
QStringList keysOf(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(Qt::UserRole).toString();
    return out;
}

// Same walk for the second role, Qt::UserRole + 1, which is "text" in the role list the tests
// pass.
QStringList textsOf(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(Qt::UserRole + 1).toString();
    return out;
}

} // namespace

class KeyedRowsTest : public QObject {
    Q_OBJECT
private slots:
    // Each transition must arrive as the rows that changed: a view that is reset goes back to the
    // top and drops its delegates, and a wrong diff shows rows that the list does not hold.
    void aNewListChangesOnlyTheRowsConcerned_data()
    {
        // The columns are filled by position, so each row must stream its values in this order:
        // two lists, then four counts.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("removed");  // rows, over all removals
        QTest::addColumn<int>("inserted"); // rows, over all insertions
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("changed");
        QTest::newRow("the same list") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << 0 << 0 << 0 << 0;
        QTest::newRow("one from the middle") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "c", "d"} << 1 << 0 << 0 << 0;
        // Two separate runs go, b-c and e, which is 2 + 1 = 3 rows. The column counts rows, so it
        // holds however many signals report them.
        QTest::newRow("a run and a single one") << QStringList{"a", "b", "c", "d", "e", "f"} << QStringList{"a", "d", "f"} << 3
                                                << 0 << 0 << 0;
        QTest::newRow("one edited in place") << QStringList{"a", "b", "c"} << QStringList{"a", "b:Beto", "c"} << 0 << 0 << 0 << 1;
        QTest::newRow("new ones between and after") << QStringList{"a", "c"} << QStringList{"a", "b1", "b2", "c", "d"} << 0 << 3
                                                    << 0 << 0;
        QTest::newRow("from nothing") << QStringList{} << QStringList{"a", "b"} << 0 << 2 << 0 << 0;
        QTest::newRow("to nothing") << QStringList{"a", "b"} << QStringList{} << 2 << 0 << 0 << 0;
        // c keeps its identity by key although its text differs, so it counts as one move plus one
        // change, not as a removal and an insertion.
        QTest::newRow("the last one up front, edited") << QStringList{"a", "b", "c"} << QStringList{"c:Caro", "a", "b"} << 0 << 0
                                                       << 1 << 1;
        // By key: b is gone, x is new, d moves to the front and c gets a new text, hence one of
        // each. Both lists have four rows, so no countChanged is expected either.
        QTest::newRow("gone, moved and new at once") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "x", "a", "c:C"} << 1
                                                     << 1 << 1 << 1;
        // With a repeated key the first b must be matched to the remaining one. Keeping "b:2"
        // instead would also end in the right list, but would need a text change, and the changed
        // column is 0.
        QTest::newRow("a key twice, then once") << QStringList{"a", "b:1", "b:2", "c"} << QStringList{"a", "b:1", "c"} << 1 << 0
                                                << 0 << 0;
    }
    void aNewListChangesOnlyTheRowsConcerned()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(int, moved);
        QFETCH(int, changed);
        KeyedRows rows({QStringLiteral("key"), QStringLiteral("text")}, QStringLiteral("key"));
        // The first fill happens before the tester and the spies exist, so its signals are not
        // counted.
        rows.sync(rowsOf(before));
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A row that stays keeps its index object, as a view keeps its delegate.
        QList<QPersistentModelIndex> kept;
        // Persistent indexes have to be taken before the second sync: the model updates them on
        // moves and invalidates them when their row is removed.
        for (int r = 0; r < rows.rowCount(); ++r)
            kept << QPersistentModelIndex(rows.index(r));

        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);
        QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertions(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy moves(&rows, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&rows, &KeyedRows::countChanged);
        rows.sync(rowsOf(after));

        // Checks the final content first, then again through the roles below. The counts after
        // that tell whether it was reached in the expected way.
        QCOMPARE(rows.rows(), rowsOf(after));
        QStringList keys, texts;
        for (const QVariantMap &r : rowsOf(after)) {
            keys << r.value("key").toString();
            texts << r.value("text").toString();
        }
        QCOMPARE(keysOf(rows), keys);
        QCOMPARE(textsOf(rows), texts);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(layouts.count(), 0);
        // rowsRemoved and rowsInserted carry (parent, first, last) with last inclusive, so a run
        // from row 1 to row 2 adds 2 - 1 + 1 = 2. No signals at all give 0.
        const auto span = [](const QSignalSpy &spy) {
            int n = 0;
            for (const QList<QVariant> &args : spy)
                n += args.at(2).toInt() - args.at(1).toInt() + 1;
            return n;
        };
        QCOMPARE(span(removals), removed);
        QCOMPARE(span(insertions), inserted);
        // Moves and changes are counted as signals, not as rows.
        QCOMPARE(moves.count(), moved);
        QCOMPARE(changes.count(), changed);
        // The count signal must come once per sync if the size differs, even when several runs are
        // removed, and not at all if it is equal.
        QCOMPARE(counts.count(), before.size() == after.size() ? 0 : 1);
        int survivors = 0;
        for (const QPersistentModelIndex &i : kept)
            if (i.isValid()) {
                ++survivors;
                // A surviving index must point to a row whose key is in the new list; the message
                // shows the key that is not.
                QVERIFY2(keys.contains(i.data(Qt::UserRole).toString()), qPrintable(i.data(Qt::UserRole).toString()));
            }
        // Exactly the removed rows may lose their index. From a, b, c, d to d, x, a, c:C one row
        // is removed, so 4 - 1 = 3 indexes must survive, the moved d included.
        QCOMPARE(survivors, before.size() - removed);
    }

    // An edit tells the view which role changed, so only that cell is redrawn.
    void anEditNamesTheChangedRole()
    {
        KeyedRows rows({QStringLiteral("key"), QStringLiteral("text")}, QStringLiteral("key"));
        rows.sync(rowsOf({"a", "b", "c"}));
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        rows.sync(rowsOf({"a", "b:Beto", "c"}));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 1);
        // Argument 2 of dataChanged is the role list. An empty list would mean that every role may
        // have changed, so the exact list is compared.
        QCOMPARE(changes.at(0).at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 1});
        QCOMPARE(rows.roleNames().value(Qt::UserRole + 1), QByteArray("text"));
    }
};

// A model without a view needs only QCoreApplication, so the test runs without a display. The moc
// include below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(KeyedRowsTest)
#include "keyed_rows_test.moc"
