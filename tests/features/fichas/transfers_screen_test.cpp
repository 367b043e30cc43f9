/*
 * Drives the invoice and sheet download screens from click to disk against a fake portal. A test
 * registers the portal's answers before opening the screen that asks for them, queues folder
 * answers before the click that needs them, and then checks three sides: the message shown, the
 * files written and the requests the portal received. File bodies are derived from file names, so
 * content saved under the wrong name shows up as a difference.
 */
#include "features/fichas/presentation/providers/docs_provider.h"
#include "features/fichas/presentation/providers/facturas_provider.h"
#include "signed_in_window.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Where a kind never saved before opens its dialog on this machine (the rule is tested apart).
QString startWithoutMemory()
{
    // The platform can name a download folder that does not exist on this machine; the home folder
    // takes its place then.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

// Repeats the name up to exactly size bytes: "A1.pdf" gives "<A1.pdf>A1.pdfA1.pdf" and so on, cut
// at 64. The name must not be empty, because the loop grows the body by its length.
QByteArray fileBody(const QByteArray &name, int size = 64)
{
    QByteArray body = "<" + name + ">";
    while (body.size() < size)
        body += name;
    return body.left(size);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure, so a test does not start from a half-prepared old file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Hidden files are listed too, so a dot-named leftover of a download would break the comparison.
// The map sorts by name, which makes the order of writing irrelevant.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        out.insert(name, readAll(QDir(folder).filePath(name)));
    return out;
}

// Five invoices: every file its own body, answered late and out of order; one XML missing, one
// PDF cut off mid-answer, one date no path can be made of, one key whose XML may not be had.
const QByteArray kInvoices = R"([
  {"cve_factu":"A","no_fac":"1","falta_fac":"2024-03-05","total_fac":10.5,"status_fac":"Pagada"},
  {"cve_factu":"NV","no_fac":"2","falta_fac":"2023-11-20","total_fac":20.5,"status_fac":"Pagada"},
  {"cve_factu":"B","no_fac":"3","falta_fac":"2022-01-09","total_fac":30.5,"status_fac":"Pagada"},
  {"cve_factu":"C","no_fac":"4","falta_fac":"2021-07-15","total_fac":40.5,"status_fac":"Pagada"},
  {"cve_factu":"D","no_fac":"5","falta_fac":"09/01/2022","total_fac":50.5,"status_fac":"Pagada"}])";

struct Session : signed_in::Session {
    void serve(const QByteArray &path, const QByteArray &name, int delayMs)
    {
        FakeAnswer a = FakeAnswer::bytes(fileBody(name));
        a.delayMs = delayMs;
        portal.on("GET", path, a);
    }
    // The paths are month/day/key+number: key A, number 1 and date 2024-03-05 give 03/05/A1. The
    // delays make answers overtake one another, as with A1.xml after 50 ms and A1.pdf after 400,
    // so a mix-up of bodies and names would be visible.
    void serveInvoices()
    {
        portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(kInvoices));
        serve("/vendrales/get_factura_pdf/03/05/A1", "A1.pdf", 400);
        serve("/vendrales/get_factura_xml/03/05/A1", "A1.xml", 50);
        serve("/vendrales/get_factura_pdf/11/20/NV2", "NV2.pdf", 250);
        serve("/vendrales/get_factura_pdf/01/09/B3", "B3.pdf", 10);
        portal.on("GET", "/vendrales/get_factura_xml/01/09/B3", FakeAnswer::json(R"({"detail":"Not Found"})", 404));
        // The answer begins with status 200 and then breaks off, so the status alone cannot tell
        // that this file failed.
        portal.on("GET", "/vendrales/get_factura_pdf/07/15/C4",
                  FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "half"));
        serve("/vendrales/get_factura_xml/07/15/C4", "C4.xml", 300);
    }
    bool openInvoices()
    {
        // Rows count from 0, so "factura:4" is the fifth and last invoice; once it exists, the
        // batch button works on the whole list.
        return open("/facturas", "facturasScreen")
               && QTest::qWaitFor([this] { return find("factura:4") != nullptr; });
    }
    int fileRequests() const
    {
        // The list request goes to get_facturas/, which neither prefix matches, so only PDF and
        // XML requests are counted.
        return int(requestsTo("/vendrales/get_factura_pdf/").size() + requestsTo("/vendrales/get_factura_xml/").size());
    }
};

QAccessibleInterface *accessible(QQuickItem *item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

} // namespace

class TransfersScreenTest : public QObject {
    Q_OBJECT
private slots:
    // Nine files are wanted: PDF and XML for A1, B3, C4 and D5, and the PDF alone for NV2. D5 has
    // no usable date, so seven are requested. B3.xml answers 404 and C4.pdf is cut, which leaves
    // five saved and four failed, the two of D5 included.
    void aMonthOfInvoicesInOneStep()
    {
        Session s;
        s.serveInvoices();
        QTemporaryDir folder;
        // An old file of a name whose answer is cut must stay as it was.
        QVERIFY(put(folder.filePath("C4.pdf"), "old C4"));
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        s.app.dialogs().folderAnswers = {folder.path()};

        s.click("descargarTodoButton");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("5 archivos guardados, 4 con error"));
        // The folder is asked for once for the whole batch, not once per file.
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 1);
        // Some were saved: the summary offers their folder, named for a screen reader.
        QTRY_VERIFY(s.shown("snackbarAction:Abrir carpeta"));
        QCOMPARE(QAccessible::queryAccessibleInterface(s.find("snackbarAction:Abrir carpeta"))->text(QAccessible::Name),
                 QStringLiteral("Abrir carpeta ") + QDir(folder.path()).dirName());
        QCOMPARE(filesIn(folder.path()),
                 (QMap<QString, QByteArray>{{"A1.pdf", fileBody("A1.pdf")},
                                            {"A1.xml", fileBody("A1.xml")},
                                            {"NV2.pdf", fileBody("NV2.pdf")},
                                            {"B3.pdf", fileBody("B3.pdf")},
                                            {"C4.pdf", "old C4"},
                                            {"C4.xml", fileBody("C4.xml")}}));
        // Each file asked for once; no XML for "NV", nothing for the unreadable date.
        QCOMPARE(s.fileRequests(), 7);
        // NV2 is the only invoice of month 11, so this prefix would catch a request for its XML.
        QVERIFY(s.requestsTo("/vendrales/get_factura_xml/11/").isEmpty());

        QCOMPARE(s.text("verErroresButton"), QStringLiteral("Ver errores (4)"));
        auto list = s.app.registry().read(facturasProvider);
        // The comparison depends on order. Both files of D5 are listed although no request was
        // sent for them, so a failure before the network is reported like any other.
        QCOMPARE(list->failedFiles(), (QStringList{"B3.xml", "C4.pdf", "D5.pdf", "D5.xml"}));
        s.click("verErroresButton");
        QObject *dialog = s.app.window()->findChild<QObject *>(QStringLiteral("archivosConErrorDialog"));
        QVERIFY(dialog);
        // A dialog counts as opened only when its opening transition has ended, hence the polling.
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *names = s.app.window()->findChild<QQuickItem *>(QStringLiteral("archivosConError"));
        QVERIFY(names);
        QCOMPARE(names->property("count").toInt(), 4);
    }

    // Here every request gets the same good answer, so only the two files of D5 fail: seven saved,
    // two with errors. With four at a time the seven take two rounds of 1.5 s, which is why the
    // final wait is allowed 10 seconds.
    void atMostFourFilesTravelAtOnce()
    {
        Session s;
        s.portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(kInvoices));
        FakeAnswer slow = FakeAnswer::bytes("x");
        // Long enough that a busy machine still sees the first four waiting together.
        slow.delayMs = 1500;
        // This prefix covers the PDF and XML paths but not get_facturas/, where an "s" stands in
        // place of the underscore.
        s.portal.on("GET", "/vendrales/get_factura_", slow);
        QTemporaryDir folder;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("descargarTodoButton");
        QTRY_COMPARE(s.fileRequests(), 4);
        // The check above would also pass on the way to a higher number. Half a second later, well
        // inside the 1.5 s delay, the count must still be four.
        QTest::qWait(500);
        QCOMPARE(s.fileRequests(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(s.app.snackbarText(), QStringLiteral("7 archivos guardados, 2 con error"), 10000);
        QCOMPARE(s.fileRequests(), 7);
    }

    // PDF and XML of invoices share one remembered folder: the XML dialog starts where the PDF was
    // saved. Sheets do not share it, so their first dialog starts at the default although two
    // invoice folders have been used by then.
    void theFolderDialogOpensWhereThisKindWasLastSaved()
    {
        Session s;
        s.serveInvoices();
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        s.app.dialogs().folderAnswers = {first.path(), second.path()};
        s.click("pdf:0");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        // The first save's message may still be showing, so the second save is recognised by one
        // more message and not by its text.
        const int shown = s.app.snackbarCount();
        s.click("xml:0");
        QTRY_COMPARE(s.app.snackbarCount(), shown + 1);
        const QStringList starts = s.app.dialogs().folderStarts;
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts.at(0), startWithoutMemory());
        QCOMPARE(starts.at(1), first.path());
        // The latest folder must reach the stored settings, not just live in memory.
        QVERIFY(s.app.settingsText().contains(second.path()));
        // Sheets have a memory of their own.
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"([{"nombre":"a.pdf","preview":"a.png"}])"));
        s.serve("/vendrales/get_ficha/", "a.pdf", 0);
        QVERIFY(s.back());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:a.pdf"));
        s.app.dialogs().folderAnswers = {first.path()};
        s.click("download:a.pdf");
        QTRY_COMPARE(s.app.dialogs().folderStarts.size(), 3);
        QCOMPARE(s.app.dialogs().folderStarts.at(2), startWithoutMemory());
    }

    // The list names a.pdf twice, so four rows stand for three files. a.pdf and c.pdf are saved
    // and b.pdf answers 500, giving two saved and one failed, with a single request for a.pdf.
    void theSheetsOfAModelInOneStep()
    {
        Session s;
        s.portal.on("GET", "/vendrales/get_fichas/",
                    FakeAnswer::json(R"([{"nombre":"a.pdf","preview":"a.png"},{"nombre":"b.pdf","preview":"b.png"},
                                         {"nombre":"a.pdf","preview":"a2.png"},{"nombre":"c.pdf","preview":"c.png"}])"));
        s.serve("/vendrales/get_ficha/a.pdf", "a.pdf", 200);
        s.portal.on("GET", "/vendrales/get_ficha/b.pdf", FakeAnswer::json(R"({"detail":"x"})", 500));
        s.serve("/vendrales/get_ficha/c.pdf", "c.pdf", 0);
        QTemporaryDir folder;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        // Before a search there are no sheets to fetch, so the batch button has to be disabled.
        QVERIFY(!s.find("descargarTodoButton")->isEnabled());
        s.search("PX");
        QTRY_VERIFY(s.shown("download:c.pdf"));
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("descargarTodoButton");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("2 archivos guardados, 1 con error"));
        QCOMPARE(filesIn(folder.path()),
                 (QMap<QString, QByteArray>{{"a.pdf", fileBody("a.pdf")}, {"c.pdf", fileBody("c.pdf")}}));
        QCOMPARE(s.requestsTo("/vendrales/get_ficha/a.pdf").size(), 1);
        QCOMPARE(s.app.registry().read(fichasProvider)->failedFiles(), QStringList{"b.pdf"});
    }

    // A slow download: a bar whose value rises (its delay is the harness's, none); it is named for
    // screen readers and exposes its value. "Cancelar" and Escape stop it at once.
    void progressThenCancel_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Escape") << true;
    }
    void progressThenCancel()
    {
        QFETCH(bool, byEscape);
        Session s;
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"([{"nombre":"big.pdf","preview":"b.png"}])"));
        s.portal.on("GET", "/vendrales/get_ficha/big.pdf",
                    FakeAnswer::trickle(fileBody("big.pdf", 4 << 20), 32 << 10, 20));
        QTemporaryDir folder;
        QVERIFY(put(folder.filePath("big.pdf"), "old big"));
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:big.pdf"));
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("download:big.pdf");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_ficha/big.pdf").size(), 1);
        QTRY_VERIFY(s.shown("transferBar"));
        QQuickItem *bar = s.find("progreso");
        QList<double> values;
        // Takes four samples 150 ms apart. Only the last is compared with the first, so equal
        // neighbours are fine, and a last value below 100 shows that the download is still running
        // when the cancel comes.
        for (int i = 0; i < 4; ++i) {
            values << bar->property("value").toDouble();
            QTest::qWait(150);
        }
        QVERIFY2(values.last() > values.first() && values.first() >= 0 && values.last() < 100,
                 qPrintable(QString::number(values.first()) + " .. " + QString::number(values.last())));
        // The body is 4 << 20 = 4194304 bytes, which the text shows as 4.0 MB, so the unit is 1024
        // x 1024 bytes.
        QVERIFY(s.text("progresoTexto").contains(QStringLiteral(" de 4.0 MB")));

        QAccessibleInterface *a = accessible(bar);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::ProgressBar);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Progreso"));
        QVERIFY(a->valueInterface());
        QVERIFY(a->valueInterface()->currentValue().toDouble() > 0);

        if (byEscape)
            s.app.press(Qt::Key_Escape);
        else
            s.click("cancelarTransferencia");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Descarga cancelada"));
        QTRY_VERIFY(!s.shown("transferBar"));
        // A single file asks for its folder only after its bytes have arrived. A cancel during the
        // download therefore opens no dialog and leaves the queued answer unused.
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 0);
        QCOMPARE(filesIn(folder.path()), (QMap<QString, QByteArray>{{"big.pdf", "old big"}}));
    }

    void cancellingAMonthKeepsWhatWasSaved()
    {
        Session s;
        s.portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(kInvoices));
        // A1.pdf matches this path and the wider prefix below; the test relies on this quick
        // answer being the one it gets.
        s.serve("/vendrales/get_factura_pdf/03/05/A1", "A1.pdf", 0);
        s.portal.on("GET", "/vendrales/get_factura_", FakeAnswer::trickle(fileBody("slow", 4 << 20), 16 << 10, 20));
        QTemporaryDir folder;
        QVERIFY(s.start());
        QVERIFY(s.openInvoices());
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("descargarTodoButton");
        QTRY_VERIFY(s.shown("transferBar"));
        QVERIFY(s.text("progresoTexto").contains(QStringLiteral("de 7 archivos")));
        // The quick one is whole before the stop, however busy the machine.
        QTRY_VERIFY(QFile::exists(folder.filePath("A1.pdf")));
        s.click("cancelarTransferencia");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Descarga cancelada"));
        // The one that was whole stays; nothing half-written, nothing started after the cancel.
        QCOMPARE(filesIn(folder.path()), (QMap<QString, QByteArray>{{"A1.pdf", fileBody("A1.pdf")}}));
        // Four requests start together, and A1.pdf finishing makes room for a fifth. The other
        // four are still trickling at the cancel, so the last two of the seven are never asked
        // for.
        QCOMPARE(s.fileRequests(), 5);
    }
};

QTEST_MAIN(TransfersScreenTest)
#include "transfers_screen_test.moc"
