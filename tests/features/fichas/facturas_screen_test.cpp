/*
 * Drives the invoices screen in a window against a fake portal, and checks both what is shown and
 * which requests went out. Session supplies default answers and finds or clicks items by name,
 * such as "pdf:0" for the PDF button of the first row. Each test builds its own Session, so
 * requests and messages do not carry over, and must call start() and then openInvoices() before
 * touching rows. Answers arrive through the event loop, so results are polled with the QTRY macros
 * before exact checks follow.
 */
#include "signed_in_window.h"

#include <QAccessible>
#include <QDir>
#include <QTemporaryDir>

namespace {

// Rows are told apart by their oddities: 0 has blanks round its status, 1 has the key "NV"
// exactly, 2 has blanks in key and number, 3 has a date that cannot be read. Totals are written
// with a decimal point because a whole number such as 1500 makes the list count as failed.
const QByteArray kInvoices = R"([
  {"cve_factu":"A","no_fac":"1","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":" Pagada "},
  {"cve_factu":"NV","no_fac":"2","falta_fac":"2023-11-20T23:30:00-06:00","total_fac":-1234.5,"status_fac":"pagada"},
  {"cve_factu":" NV","no_fac":" 3 ","falta_fac":"2022-01-09T01:00:00+09:00","total_fac":0.0,"status_fac":"Pendiente"},
  {"cve_factu":"B","no_fac":"4","falta_fac":"09/01/2022","total_fac":1.0e1,"status_fac":"Pagada"}])";

struct Session : signed_in::Session {
    // Paths match by prefix, so one answer serves each month. A test can call portal.on again for
    // the same path or a longer one to get a different answer.
    Session()
    {
        portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(kInvoices));
        portal.on("GET", "/vendrales/get_factura_xml/", FakeAnswer::bytes("<cfdi/>"));
        portal.on("GET", "/vendrales/get_factura_pdf/", FakeAnswer::bytes("%PDF"));
    }
    // A count of 0 ends the wait even if the answer is still on its way, so tests that need rows
    // go on to poll listed() for 4.
    bool openInvoices()
    {
        return open("/facturas", "facturasScreen") && QTest::qWaitFor([this] { return find("factura:0") || listed() == 0; });
    }
    int listed() const
    {
        auto *list = find("facturasList");
        // The -1 keeps a missing list apart from an empty one; with 0 here openInvoices() would
        // stop waiting before the list exists.
        return list ? list->property("count").toInt() : -1;
    }
    // As a person does: open the list and click the month.
    void chooseMonth(const QString &label)
    {
        QQuickItem *combo = find("mesFieldCombo");
        // QVERIFY returns without a value when it fails, which is why this helper has to be void.
        QVERIFY(combo);
        click("mesFieldCombo");
        auto *popup = combo->property("popup").value<QObject *>();
        // The popup must be fully open before the search, so that its items exist and the click
        // lands on their final position.
        QVERIFY(popup && QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
        QQuickItem *choice = nullptr;
        // Breadth-first walk from the popup's content item, ending at the first match or when no
        // items are left.
        QList<QQuickItem *> queue{popup->property("contentItem").value<QQuickItem *>()};
        while (!queue.isEmpty() && !choice) {
            QQuickItem *next = queue.takeFirst();
            // Asking for a "highlighted" property picks the selectable entry itself and passes
            // over a plain text item inside it that carries the same label.
            if (next->isVisible() && next->property("text").toString() == label && next->property("highlighted").isValid())
                choice = next;
            queue << next->childItems();
        }
        QVERIFY2(choice, qPrintable(label));
        // Scene coordinates are the window's own, which is what mouseClick expects.
        const QPointF centre = choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    QString chosenMonth() const { return find("mesFieldCombo")->property("displayText").toString(); }
    // Gives the list requests in order, so size() counts the loads so far and last() is the newest
    // one.
    QList<QByteArray> lists() const
    {
        QList<QByteArray> out;
        for (const FakeRequest &r : requestsTo("/vendrales/get_facturas/"))
            out << r.rawTarget;
        return out;
    }
};

} // namespace

// Lets FakeAnswer be a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FakeAnswer)

class FacturasScreenTest : public QObject {
    Q_OBJECT
private slots:
    void openingListsEveryMonthOfTheSessionsRfc()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        QCOMPARE(s.lists(), QList<QByteArray>{"/vendrales/get_facturas/FSO010101AB1/todos"});
        QCOMPARE(s.requestsTo("/vendrales/get_facturas/").last().header("authorization"), QByteArray("Bearer tok-9"));
        QCOMPARE(s.chosenMonth(), QStringLiteral("Todos"));
        QTRY_COMPARE(s.listed(), 4);

        // Columns are id, status, date and total. The id joins key and number with their blanks,
        // so " NV" and " 3 " show as " NV 3 "; trimming happens only for downloads.
        const QStringList expected[] = {
            {"A1", " Pagada ", "2024-03-05", "$1,500.50"},
            {"NV2", "Pendiente", "2023-11-20T23:30:00-06:00", "-$1,234.50"},
            {" NV 3 ", "Pendiente", "2022-01-09T01:00:00+09:00", "$0.00"},
            {"B4", "Pagada", "09/01/2022", "$10.00"},
        };
        for (int i = 0; i < 4; ++i) {
            const QString row = QString::number(i);
            QCOMPARE((QStringList{s.text("factura:" + row), s.text("status:" + row), s.text("fecha:" + row),
                                  s.text("total:" + row)}),
                     expected[i]);
        }
        QVERIFY(s.find("xml:0")->isEnabled());
        // Row 1 has the key "NV" and loses its XML button but keeps the PDF one. Row 2 has " NV"
        // with a blank, which is a different key here, so its button stays enabled.
        QVERIFY(!s.find("xml:1")->isEnabled());
        QVERIFY(s.find("pdf:1")->isEnabled());
        QVERIFY(s.find("xml:2")->isEnabled());
        QCOMPARE(QAccessible::queryAccessibleInterface(s.find("pdf:0"))->text(QAccessible::Name), QStringLiteral("Descargar PDF A1"));
        QCOMPARE(QAccessible::queryAccessibleInterface(s.find("xml:0"))->text(QAccessible::Name), QStringLiteral("Descargar XML A1"));
        QCOMPARE(s.app.snackbarCount(), 0);
    }

    void aMonthWithoutInvoicesShowsOnlyTheHeader_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("none that month") << FakeAnswer::json("[]");
        QTest::newRow("server failure") << FakeAnswer::json(R"({"detail":"Fallo interno"})", 500);
        // The missing decimal point alone makes this answer fail, and the screen then looks the
        // same as for an empty month.
        QTest::newRow("a whole amount written as an integer")
            << FakeAnswer::json(R"([{"cve_factu":"A","no_fac":"1","falta_fac":"2024-03-05","total_fac":1500,"status_fac":"Pagada"}])");
    }
    void aMonthWithoutInvoicesShowsOnlyTheHeader()
    {
        QFETCH(FakeAnswer, answer);
        Session s;
        // Only March gets the tested answer. The first load still brings four rows, so reaching 0
        // later proves that the old rows were removed.
        s.portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/03", answer);
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        QTRY_COMPARE(s.listed(), 4);
        s.chooseMonth("Marzo");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Noy hay facturas disponibles"));
        QCOMPARE(s.lists().last(), QByteArray("/vendrales/get_facturas/FSO010101AB1/03"));
        QCOMPARE(s.chosenMonth(), QStringLiteral("Marzo"));
        QTRY_COMPARE(s.listed(), 0);
        QVERIFY(s.find("facturasList")->property("headerItem").value<QQuickItem *>()->isVisible());
    }

    void rowsDownloadWithMonthDayAndTrimmedId()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        QTRY_COMPARE(s.listed(), 4);
        QTemporaryDir folder;
        // Each download that reaches the folder dialog uses up one answer. The three below use
        // them all, which leaves none for the last press of this test.
        s.app.dialogs().folderAnswers = {folder.path(), folder.path(), folder.path()};

        s.click("pdf:0");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        s.click("xml:2");
        // Waiting for each request before the next click fixes their order, which the at(0) and
        // at(1) checks below rely on.
        QTRY_COMPARE(s.requestsTo("/vendrales/get_factura_xml/").size(), 1);
        s.click("pdf:1");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_factura_pdf/").size(), 2);
        QTRY_COMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{"A1.pdf", "NV2.pdf", "NV3.xml"}));
        QCOMPARE(s.requestsTo("/vendrales/get_factura_pdf/").at(0).rawTarget, QByteArray("/vendrales/get_factura_pdf/03/05/A1"));
        // Month and day are taken as written. In UTC row 1 would fall on 21 November and row 2 on
        // 8 January, yet the paths say 11/20 and 01/09.
        QCOMPARE(s.requestsTo("/vendrales/get_factura_pdf/").at(1).rawTarget, QByteArray("/vendrales/get_factura_pdf/11/20/NV2"));
        QCOMPARE(s.requestsTo("/vendrales/get_factura_xml/").at(0).rawTarget, QByteArray("/vendrales/get_factura_xml/01/09/NV3"));
        QCOMPARE(s.requestsTo("/vendrales/get_factura_xml/").at(0).header("authorization"), QByteArray("Bearer tok-9"));

        // A disabled XML button does nothing; a date that cannot be read sends nothing and says
        // the file cannot be saved, at each press.
        const int shown = s.app.snackbarCount();
        s.click("xml:1");
        // There is no event to wait for when nothing should happen, so a fixed pause gives a stray
        // message time to appear.
        QTest::qWait(200);
        QCOMPARE(s.app.snackbarCount(), shown);
        s.click("pdf:3");
        QTRY_COMPARE(s.app.snackbarCount(), shown + 1);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        s.click("xml:3");
        QTRY_COMPARE(s.app.snackbarCount(), shown + 2);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QTest::qWait(200);
        // This prefix covers the XML and PDF paths but not "get_facturas/", so the 3 are the
        // downloads above and the unreadable dates added none.
        QCOMPARE(s.requestsTo("/vendrales/get_factura_").size(), 3);

        // No folder chosen.
        s.click("pdf:0");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
    }

    void aFailedFileRequestSaysErrorAlGuardar()
    {
        Session s;
        s.portal.on("GET", "/vendrales/get_factura_pdf/", FakeAnswer::json(R"({"detail":"x"})", 500));
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        QTRY_COMPARE(s.listed(), 4);
        s.click("pdf:0");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_factura_pdf/").size(), 1);
        QTRY_COMPARE(s.app.snackbarCount(), 1);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        // The file is fetched before the folder is asked for, so a failed request ends without
        // opening a dialog.
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 0);
        QCOMPARE(s.listed(), 4);
    }

    void everyVisitStartsFromAllMonths()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        s.chooseMonth("Diciembre");
        QTRY_COMPARE(s.lists().size(), 2);
        QCOMPARE(s.lists().last(), QByteArray("/vendrales/get_facturas/FSO010101AB1/12"));
        QVERIFY(s.back());
        // Leaving the screen must dispose of both providers; one kept alive would bring December
        // back on the next visit.
        QTRY_VERIFY(!s.app.registry().isAlive("facturasProvider"));
        QVERIFY(!s.app.registry().isAlive("facturasFormProvider"));
        QVERIFY(s.openInvoices());
        QTRY_COMPARE(s.lists().size(), 3);
        QCOMPARE(s.lists().last(), QByteArray("/vendrales/get_facturas/FSO010101AB1/todos"));
        QCOMPARE(s.chosenMonth(), QStringLiteral("Todos"));
    }

    void aNewSessionStateReloadsWithItsRfc()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        s.chooseMonth("Mayo");
        // The request for May has to be in before the new sign-in, or last() below could still
        // pick it up afterwards.
        QTRY_COMPARE(s.lists().size(), 2);
        s.portal.on("POST", "/login/vendrales", FakeAnswer::json(signed_in::signInAnswer("user", "Otra SA", "OTR020202BB2")));
        // Signs in again while the screen stays open. The list must then reload by itself with the
        // new RFC and return to all months, not to May.
        QCoro::waitFor(s.app.registry().read(authProvider)->loginUser("otra@tezo.mx", "x"));
        QTRY_COMPARE(s.lists().last(), QByteArray("/vendrales/get_facturas/OTR020202BB2/todos"));
        QTRY_COMPARE(s.chosenMonth(), QStringLiteral("Todos"));
    }
};

// Creates a GUI application, which the window and the mouse clicks need.
QTEST_MAIN(FacturasScreenTest)
#include "facturas_screen_test.moc"
