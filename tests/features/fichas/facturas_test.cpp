/*
 * Tests the invoice logic without a window: the formatting and date functions, the list notifier,
 * the month form and the row model. Fixture wires a list notifier to a repository that talks to a
 * FakePortal, with FakeDialogs answering the folder questions and a temporary settings file
 * holding the token. The form reaches the list only through four callbacks, so a month change or a
 * download passes from form to list to portal, and the outcome is read back from the list's state.
 * The portal has to exist before the Fixture, which needs its address.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/fichas/presentation/providers/facturas_form_provider.h"
#include "features/fichas/presentation/providers/facturas_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using facturas::DownloadArgs;

namespace {

// The second invoice differs in each tested way: key "NV", lower-case status and a negative total.
const QByteArray kMarch = R"([
  {"cve_factu":"A","no_fac":"1","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":"Pagada"},
  {"cve_factu":"NV","no_fac":"2","falta_fac":"2024-03-09T08:00:00Z","total_fac":-10.0,"status_fac":"pagada"}])";

struct Fixture {
    explicit Fixture(const QString &url)
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))),
          storage(std::make_shared<KeyValueStorageServiceImpl>(store)), dialogs(std::make_shared<FakeDialogs>()),
          list(std::make_shared<facturas::FichaNotifier>(std::make_shared<FichaRepositoryImpl>(url, dialogs), storage,
                                                         QStringLiteral("FSO010101AB1")))
    {
        // The token is written after the notifier has been built, and requests still carry it as
        // "Bearer tok-3".
        storage->setKeyValue(QStringLiteral("token"), QStringLiteral("tok-3"));
    }
    // Each call makes a new form, and creating one starts loading all months at once. The
    // callbacks hold their own shared pointer to the list rather than to the Fixture, so the list
    // lives as long as they do.
    std::shared_ptr<facturas::BusquedaFormnotifier> form()
    {
        auto l = list;
        return facturas::BusquedaFormnotifier::create(
            [l](QString mes) { return l->getFacturas(mes); },
            [l](QString m, QString d, QString id) { return l->downloadFacturaXml(m, d, id); },
            [l](QString m, QString d, QString id) { return l->downloadFacturaPdf(m, d, id); },
            [l] { l->unreadableDate(); });
    }
    // Members are built in this order, whatever the initialiser list says: the folder must exist
    // before the store places its file there, and the list comes last because it takes storage and
    // dialogs.
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    std::shared_ptr<KeyValueStorageService> storage;
    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<facturas::FichaNotifier> list;
};

} // namespace

// The alias inside optional is a type of its own to the meta-type system, so it needs declaring
// before it can be a data column.
Q_DECLARE_METATYPE(std::optional<DownloadArgs>)

class FacturasTest : public QObject {
    Q_OBJECT
private slots:
    void totalsUseTheMexicanCurrencyFormat_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fraction") << 1500.5 << "$1,500.50";
        QTest::newRow("zero") << 0.0 << "$0.00";
        QTest::newRow("negative") << -1234.5 << "-$1,234.50";
        QTest::newRow("millions, rounded") << 1234567.891 << "$1,234,567.89";
        // Rounding has to come before grouping: 999.999 becomes 1000.00 and only then needs a
        // comma.
        QTest::newRow("rounds up into a new group") << 999.999 << "$1,000.00";
        QTest::newRow("small") << 0.07 << "$0.07";
        // The sign goes by the rounded amount, so -0.001 does not show as "-$0.00".
        QTest::newRow("negative that rounds to zero") << -0.001 << "$0.00";
    }
    void totalsUseTheMexicanCurrencyFormat()
    {
        QFETCH(double, total);
        QFETCH(QString, shown);
        QCOMPARE(facturas::formatTotal(total), shown);
    }

    void onlyPagadaIsShownAsItCame_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("paid") << "Pagada" << "Pagada";
        // Blanks are ignored when comparing but kept in the text shown. Case is not ignored, as
        // the next rows show.
        QTest::newRow("paid with blanks") << "  Pagada " << "  Pagada ";
        QTest::newRow("lower case") << "pagada" << "Pendiente";
        QTest::newRow("upper case") << "PAGADA" << "Pendiente";
        QTest::newRow("other word") << "Pagado" << "Pendiente";
        QTest::newRow("empty") << "" << "Pendiente";
    }
    void onlyPagadaIsShownAsItCame()
    {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        QCOMPARE(facturas::statusText(status), shown);
    }

    void downloadsTakeMonthAndDayAsWritten_data()
    {
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<std::optional<DownloadArgs>>("args");
        // The id is "A12" throughout because the test passes the key " A " and the number "12  ",
        // which are trimmed and joined.
        const auto args = [](const char *m, const char *d) { return std::optional<DownloadArgs>({m, d, "A12"}); };
        const std::optional<DownloadArgs> none;
        QTest::newRow("date") << "2024-03-05" << args("03", "05");
        QTest::newRow("other year") << "1999-03-05" << args("03", "05");
        QTest::newRow("date and time") << "2024-12-31T23:59:59" << args("12", "31");
        // In UTC this is already 6 March, 05:30. The day must stay 05, so the offset is checked
        // but not applied.
        QTest::newRow("late, behind UTC") << "2024-03-05T23:30:00-06:00" << args("03", "05");
        // The opposite case: in UTC this is still 4 March, 15:30.
        QTest::newRow("early, ahead of UTC") << "2024-03-05T00:30:00+09:00" << args("03", "05");
        QTest::newRow("UTC") << "2024-03-05T00:00Z" << args("03", "05");
        QTest::newRow("fractions, compact offset") << "2024-01-02T10:00:00.123456+0530" << args("01", "02");
        QTest::newRow("blank before the time") << "2024-01-02 10:00:00" << args("01", "02");
        QTest::newRow("basic date") << "20240305" << args("03", "05");
        QTest::newRow("hours only") << "2024-03-05T10" << args("03", "05");
        QTest::newRow("hours and minutes") << "2024-03-05T10:11" << args("03", "05");
        QTest::newRow("milliseconds") << "2024-03-05T10:11:12.345" << args("03", "05");
        // A comma is accepted as the decimal mark, and the fraction may follow the hours directly.
        QTest::newRow("fraction of an hour") << "2024-03-05T10,5Z" << args("03", "05");
        QTest::newRow("basic, with time") << "20240305T101112" << args("03", "05");
        QTest::newRow("basic, fraction and offset") << "20241231T235959.9-0600" << args("12", "31");
        QTest::newRow("basic date, hours and offset") << "20240305T23+01" << args("03", "05");
        // Date and time may differ in style from each other, but within either one the separators
        // must be all present or all absent, as the two mixed rows below show.
        QTest::newRow("extended date, basic time") << "2024-03-05T1011" << args("03", "05");
        // Second 60 is accepted, while 61 further down is refused.
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z" << args("12", "31");
        QTest::newRow("mixed date separators") << "2024-0305" << none;
        QTest::newRow("mixed time separators") << "2024-03-05T10:1112" << none;
        QTest::newRow("basic day that does not exist") << "20230229" << none;
        QTest::newRow("minute 60") << "2024-03-05T10:60" << none;
        QTest::newRow("second 61") << "2024-03-05T10:11:61" << none;
        QTest::newRow("offset minute 60") << "2024-03-05T10:00+05:60" << none;
        QTest::newRow("fraction without digits") << "2024-03-05T10:11:12." << none;
        QTest::newRow("time without hours") << "2024-03-05T" << none;
        QTest::newRow("one-digit hour") << "2024-03-05T9:00" << none;
        QTest::newRow("year of five digits") << "+12024-03-05" << none;
        QTest::newRow("leap day") << "2024-02-29" << args("02", "29");
        // The calendar is checked, not just the range of the digits: 29 February passes for 2024
        // and fails for 2023.
        QTest::newRow("day that does not exist") << "2023-02-29" << none;
        QTest::newRow("month 13") << "2024-13-01" << none;
        QTest::newRow("written the local way") << "05/03/2024" << none;
        QTest::newRow("hour 25") << "2024-03-05T25:00:00" << none;
        QTest::newRow("offset of 24 hours") << "2024-03-05T10:00:00+24:00" << none;
        QTest::newRow("trailing text") << "2024-03-05 pagada" << none;
        // Unlike key and number, the date is not trimmed, so a single leading blank makes it
        // unreadable.
        QTest::newRow("blanks around") << " 2024-03-05" << none;
        QTest::newRow("empty") << "" << none;
    }
    void downloadsTakeMonthAndDayAsWritten()
    {
        QFETCH(QString, fecha);
        QFETCH(std::optional<DownloadArgs>, args);
        QCOMPARE(facturas::downloadArgsFor(fecha, " A ", "12  "), args);
    }

    void theListOrItsMessageIsPublished()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/03", FakeAnswer::json(kMarch));
        portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/04", FakeAnswer::json("[]"));
        // A refused request and an empty month must lead to the same state, so both are tried in
        // the loop below.
        portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/05", FakeAnswer::json(R"({"detail":"x"})", 401));
        Fixture f(portal.baseUrl());

        // waitFor runs the event loop until the coroutine is done, so the state can be checked
        // straight away without polling.
        QCoro::waitFor(f.list->getFacturas("03"));
        QCOMPARE(f.list->state().facturas.size(), 2);
        QCOMPARE(f.list->state().errorMessage, QString());
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-3"));
        const QList<QVariantMap> rows = f.list->state().rows();
        QCOMPARE(rows[0].value("totalText").toString(), QStringLiteral("$1,500.50"));
        QCOMPARE(rows[0].value("statusText").toString(), QStringLiteral("Pagada"));
        QCOMPARE(rows[0].value("xmlEnabled").toBool(), true);
        QCOMPARE(rows[1].value("statusText").toString(), QStringLiteral("Pendiente"));
        QCOMPARE(rows[1].value("totalText").toString(), QStringLiteral("-$10.00"));
        QCOMPARE(rows[1].value("xmlEnabled").toBool(), false);

        // The March rows are still in place when the loop starts, so "04" also shows that an empty
        // answer clears the old list.
        for (const char *mes : {"04", "05"}) {
            QCoro::waitFor(f.list->getFacturas(mes));
            QCOMPARE(f.list->state().facturas.size(), 0);
            QCOMPARE(f.list->state().errorMessage, QStringLiteral("Noy hay facturas disponibles"));
            // The row model has to follow the state, since the two are read separately.
            QCOMPARE(f.list->rows()->rowCount(), 0);
        }
    }

    void onlyAKeyOfExactlyNVDisablesTheXmlFile_data()
    {
        QTest::addColumn<QString>("clave");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("NV") << "NV" << false;
        QTest::newRow("NV with blanks") << " NV" << true;
        QTest::newRow("lower case") << "nv" << true;
        QTest::newRow("other") << "A" << true;
    }
    void onlyAKeyOfExactlyNVDisablesTheXmlFile()
    {
        QFETCH(QString, clave);
        QFETCH(bool, enabled);
        facturas::FichasState s;
        // The row maps are worked out from the state alone, so this needs neither portal nor
        // notifier. Only the key varies; the other values are ordinary ones.
        s.facturas = {Factura{clave, "1", "2024-01-01", 1.0, "Pagada"}};
        QCOMPARE(s.rows().at(0).value("xmlEnabled").toBool(), enabled);
    }

    void downloadsPublishTheirOutcomeFailuresIncluded()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_factura_xml/", FakeAnswer::bytes("<xml/>"));
        portal.on("GET", "/vendrales/get_factura_pdf/", FakeAnswer::json(R"({"detail":"x"})", 500));
        portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(kMarch));
        Fixture f(portal.baseUrl());
        QCoro::waitFor(f.list->getFacturas("todos"));
        QTemporaryDir folder;
        // The first dialog returns a folder and the second returns none, as when the user cancels.
        f.dialogs->folderAnswers = {folder.path(), std::nullopt};
        // The spy starts after the list has loaded, so its count covers the downloads alone.
        QSignalSpy published(f.list.get(), &StateNotifierBase::stateChanged);

        QCoro::waitFor(f.list->downloadFacturaXml("03", "05", "A1"));
        QCOMPARE(f.list->state().successMessage, QStringLiteral("Archivo Guardado"));
        QVERIFY(QFile::exists(folder.filePath("A1.xml")));
        QCoro::waitFor(f.list->downloadFacturaXml("03", "05", "A1"));
        QCOMPARE(f.list->state().errorMessage, QStringLiteral("Error al Guardar"));
        // A new outcome replaces the old one; a success message left over from the first download
        // would contradict the error.
        QCOMPARE(f.list->state().successMessage, QString());
        // One change for each download, the failed one included, with no state published in
        // between.
        QCOMPARE(published.count(), 2);

        QCoro::waitFor(f.list->downloadFacturaPdf("03", "05", "A1"));
        QCOMPARE(published.count(), 3);
        QCOMPARE(f.list->state().errorMessage, QStringLiteral("Error al Guardar"));
        QCOMPARE(f.list->state().facturas.size(), 2);
        // Still 2 after three downloads: the PDF request failed with 500 before a folder was asked
        // for.
        QCOMPARE(f.dialogs->folderDialogsOpened, 2);
    }

    void theFormLoadsAllMonthsAtOnceThenTheChosenOne()
    {
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json(kMarch);
        // The delay keeps the first load running long enough to see isPosting true right after the
        // form is created.
        slow.delayMs = 100;
        portal.setDefault(slow);
        Fixture f(portal.baseUrl());
        QList<bool> posting;
        auto form = f.form();
        // Connected after creation, so the initial true is not recorded and the first entry is the
        // false that ends the first load.
        connect(form.get(), &StateNotifierBase::stateChanged, this, [&] { posting << form->state().isPosting; });
        QCOMPARE(form->state().isPosting, true);
        QCOMPARE(form->state().mes, QStringLiteral("todos"));
        QTRY_COMPARE(posting, QList<bool>{false});
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_facturas/FSO010101AB1/todos"));

        QCoro::waitFor(form->onMesChange("03"));
        QCOMPARE(form->state().mes, QStringLiteral("03"));
        // The first false belongs to the opening load. onMesChange adds three changes: one with
        // isPosting still false, then true while loading, then false when done.
        QCOMPARE(posting, (QList<bool>{false, false, true, false}));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_facturas/FSO010101AB1/03"));
        // One request for each load; choosing a month must not fetch all months again.
        QCOMPARE(portal.count(), 2);
    }

    void aRowWithoutAReadableDateSaysItCannotBeSaved()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("[]"));
        portal.on("GET", "/vendrales/get_factura_pdf/", FakeAnswer::bytes("%PDF"));
        Fixture f(portal.baseUrl());
        auto form = f.form();
        // Lets the opening request go out first, so the portal's count of 1 can serve as the
        // baseline below.
        QTRY_COMPARE(portal.count(), 1);
        QSignalSpy published(f.list.get(), &StateNotifierBase::stateChanged);
        form->downloadPdf("05/03/2024", "A", "1");
        // Read without going back to the event loop, so the error has to be published within the
        // downloadPdf call itself.
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.list->state().errorMessage, QStringLiteral("Error al Guardar"));
        QCOMPARE(f.list->state().successMessage, QString());
        // Said again for each press, so each shows.
        form->downloadXml("", "A", "1");
        QCOMPARE(published.count(), 2);
        QCOMPARE(f.list->state().errorMessage, QStringLiteral("Error al Guardar"));
        // Gives a stray request time to arrive before the count is compared with the baseline.
        QTest::qWait(100);
        QCOMPARE(portal.count(), 1);
        QCOMPARE(f.dialogs->folderDialogsOpened, 0);

        QTemporaryDir folder;
        f.dialogs->folderAnswers = {folder.path()};
        form->downloadPdf("2021-03-05T12:00:00", " A ", " 1 ");
        QTRY_COMPARE(f.list->state().successMessage, QStringLiteral("Archivo Guardado"));
        // A readable date goes through: 2021-03-05 gives 03/05 without the year, and " A " with "
        // 1 " gives A1.
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_factura_pdf/03/05/A1"));
        QVERIFY(QFile::exists(folder.filePath("A1.pdf")));
    }

    // A list that only grows keeps the rows shown (and with them the view's delegates and scroll
    // position); any other change is shown whole.
    void rowsFollowTheList_data()
    {
        QTest::addColumn<QStringList>("before"); // invoice numbers
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("change");
        QTest::newRow("same list") << QStringList{"1", "2"} << QStringList{"1", "2"} << "none";
        // Both numbers are row indexes and inclusive: rows 0 and 1 stay, and the two new ones take
        // 2 and 3.
        QTest::newRow("grown at the end") << QStringList{"1", "2"} << QStringList{"1", "2", "3", "4"} << "inserted 2-3";
        QTest::newRow("from empty") << QStringList{} << QStringList{"1"} << "inserted 0-0";
        // The old first row no longer matches at index 0, so this is not growth at the end and the
        // model resets.
        QTest::newRow("grown at the front") << QStringList{"2"} << QStringList{"1", "2"} << "reset";
        QTest::newRow("one changed") << QStringList{"1", "2"} << QStringList{"1", "9"} << "reset";
        // The remaining row is unchanged, yet a shorter list resets too; rows are not removed one
        // by one.
        QTest::newRow("shortened") << QStringList{"1", "2"} << QStringList{"1"} << "reset";
        QTest::newRow("emptied") << QStringList{"1"} << QStringList{} << "reset";
    }
    void rowsFollowTheList()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, change);
        auto invoices = [](const QStringList &numbers) {
            QList<Factura> out;
            for (const QString &n : numbers)
                out.append(Factura{"A", n, "2024-01-01", 1.0, "Pagada"});
            return out;
        };
        facturas::FacturaRows rows;
        // Filled before the signals are connected, so that only the second sync is recorded.
        rows.sync(invoices(before));
        QStringList seen;
        connect(&rows, &QAbstractItemModel::rowsInserted, &rows,
                [&](const QModelIndex &, int first, int last) { seen << QStringLiteral("inserted %1-%2").arg(first).arg(last); });
        connect(&rows, &QAbstractItemModel::modelReset, &rows, [&] { seen << QStringLiteral("reset"); });
        QSignalSpy counts(&rows, &facturas::FacturaRows::countChanged);
        rows.sync(invoices(after));
        // Joining the records also catches a surplus signal, such as a reset followed by an
        // insertion. "none" stands for an empty record.
        QCOMPARE(seen.join(','), change == "none" ? QString() : change);
        // The count signal goes by size and not by content: replacing "2" with "9" resets the
        // model without it.
        QCOMPARE(counts.size(), before.size() == after.size() ? 0 : 1);
        QCOMPARE(rows.rowCount(), after.size());
        // The role number is looked up by its name, so the test does not depend on how the roles
        // are numbered.
        const int numero = int(rows.roleNames().key("numero"));
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(rows.data(rows.index(i), numero).toString(), after.at(i));
    }
};

// No GUI is needed here, but the application object still provides the event loop that the
// requests and timers run on.
QTEST_GUILESS_MAIN(FacturasTest)
#include "facturas_test.moc"
