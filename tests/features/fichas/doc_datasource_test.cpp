/*
 * Runs the document repository against a fake portal and checks both ends: the exact request
 * target and bearer header that go out, and the lists, files or failures that come back. A test
 * sets the portal's answer, builds a repository on its address with fake dialogs, and waits for
 * the returned coroutine. Failed searches, flyer pages and invoice lists must come back empty,
 * with one bad element discarding the whole list, while a failed download request must reach the
 * caller. Downloads take their target folder from answers queued in the fake dialogs, so these are
 * set before the call.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using Server = std::optional<FakeAnswer>; // no value: a port that refuses connections
// Lets QFETCH and addColumn carry the optional answer. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Server)

namespace {

// Sent with every repository call here, so the header to expect is "Bearer tok-7".
const QString kToken = QStringLiteral("tok-7");

// Picks one of two parallel searches, so that the same table rows can run against both.
enum class Search { Fichas, Imagenes };

// Each search as the names of the files it found, so both kinds compare alike.
QStringList search(FichaRepository &repo, Search which, const QString &modelo)
{
    QStringList names;
    // Name and preview are joined by a bar: a.pdf with a.png gives "a.pdf|a.png". An empty preview
    // still leaves the bar, so a missing separator would show up in the comparison.
    if (which == Search::Fichas) {
        for (const Ficha &f : QCoro::waitFor(repo.getFichas(kToken, modelo)))
            names << f.nombre + QLatin1Char('|') + f.preview;
    } else {
        for (const Imagen &i : QCoro::waitFor(repo.getImagenes(kToken, modelo)))
            names << i.nombre + QLatin1Char('|') + i.preview;
    }
    return names;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened apart from one that is there but empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Waiting alone would lose a failure; this turns it into a value to compare.
QCoro::Task<QString> failureOf(QCoro::Task<bool> task)
{
    // The task's own result is dropped: an empty string means that nothing was thrown, whether the
    // task gave true or false. The task is moved because it can't be copied.
    try {
        co_await std::move(task);
    } catch (const HttpFailure &f) {
        // A 404 becomes "HttpFailure 404", so one comparison covers both the kind of failure and
        // its status.
        co_return QStringLiteral("HttpFailure %1").arg(f.status());
    } catch (...) {
        co_return QStringLiteral("other failure");
    }
    co_return QString();
}

} // namespace

// Placed after the unnamed namespace because the type must be declared first and the macro belongs
// at global scope.
Q_DECLARE_METATYPE(Search)

class DocDatasourceTest : public QObject {
    Q_OBJECT
private slots:
    // Builds two rows per model, one for each search, differing in the path before the encoded
    // model.
    void searchesSendTheModelAsOneSegmentWithTheBearer_data()
    {
        QTest::addColumn<Search>("which");
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QByteArray>("target");
        // The encoded column holds the percent-encoded UTF-8 bytes, so ñ is %C3%B1. Left bare, a
        // slash would start another path segment, a question mark the query and a hash the
        // fragment; a bare percent sign could be taken for the start of an escape.
        const struct {
            const char *name;
            QString modelo;
            QByteArray encoded;
        } models[] = {
            {"plain", "PX-100", "PX-100"},
            {"blanks only", "   ", "%20%20%20"},
            {"slash", "a/b", "a%2Fb"},
            {"question mark", "a?b", "a%3Fb"},
            {"hash", "a#b", "a%23b"},
            {"percent", "50%", "50%25"},
            {"blank inside", "PX 100", "PX%20100"},
            {"accents", QStringLiteral("ñandú"), "%C3%B1and%C3%BA"},
        };
        for (const auto &m : models) {
            QTest::addRow("fichas, %s", m.name) << Search::Fichas << m.modelo << "/vendrales/get_fichas/" + m.encoded;
            QTest::addRow("imagenes, %s", m.name) << Search::Imagenes << m.modelo << "/vendrales/get_imagenes/" + m.encoded;
        }
    }
    void searchesSendTheModelAsOneSegmentWithTheBearer()
    {
        QFETCH(Search, which);
        QFETCH(QString, modelo);
        QFETCH(QByteArray, target);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"([{"nombre":"a.pdf","preview":"a.png"}])"));
        // The constructor needs dialogs although a search has no use for them; the tests that
        // don't download pass a fresh fake.
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());

        QCOMPARE(search(repo, which, modelo), QStringList{"a.pdf|a.png"});
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().method, QByteArray("GET"));
        // The raw target is compared because a decoded path would look the same for a/b and a%2Fb.
        QCOMPARE(portal.last().rawTarget, target);
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
    }

    // An unknown member is ignored, a leading blank in a name survives, and an empty preview is a
    // valid value, not a failure.
    void searchesKeepTheServersOrderAndTexts()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(
            R"([{"nombre":"b.pdf","preview":"b.png","extra":1},{"nombre":" a ñ.pdf","preview":""}])"));
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());
        // The second element has no preview text, hence the bar at the end. The order is b before
        // a, so any sorting would fail the test.
        const QStringList expected{"b.pdf|b.png", QStringLiteral(" a ñ.pdf|")};
        QCOMPARE(search(repo, Search::Fichas, "x"), expected);
        QCOMPARE(search(repo, Search::Imagenes, "x"), expected);
    }

    // The cases fail at different stages: connection, status, content type, JSON syntax and the
    // mapping of elements. In "one element without nombre" the first element is good, so an empty
    // result proves that no partial list is returned.
    void everySearchFailureIsAnEmptyList_data()
    {
        QTest::addColumn<Search>("which");
        QTest::addColumn<Server>("server");
        const std::pair<const char *, Server> cases[] = {
            {"server error", FakeAnswer::json(R"({"detail":"boom"})", 500)},
            {"expired token", FakeAnswer::json(R"({"detail":"Token expirado"})", 401)},
            {"refused connection", std::nullopt},
            {"malformed JSON", FakeAnswer::json(R"([{"nombre":"a.pdf",)")},
            {"text answer", FakeAnswer::text("[]")},
            {"object, not array", FakeAnswer::json(R"({"nombre":"a.pdf","preview":"a.png"})")},
            {"one element without nombre", FakeAnswer::json(R"([{"nombre":"a.pdf","preview":"a.png"},{"preview":"b.png"}])")},
            {"preview not a text", FakeAnswer::json(R"([{"nombre":"a.pdf","preview":7}])")},
            {"null nombre", FakeAnswer::json(R"([{"nombre":null,"preview":"a.png"}])")},
            {"element not an object", FakeAnswer::json(R"(["a.pdf"])")},
            {"cut after headers", FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "[{")}};
        // Each case runs against both searches, which must agree on what counts as a failure.
        for (const auto &[name, server] : cases) {
            QTest::addRow("fichas, %s", name) << Search::Fichas << server;
            QTest::addRow("imagenes, %s", name) << Search::Imagenes << server;
        }
    }
    void everySearchFailureIsAnEmptyList()
    {
        QFETCH(Search, which);
        QFETCH(Server, server);
        FakePortal portal;
        // Without a value the portal gets no answer and the repository is pointed at an address
        // that refuses connections instead.
        if (server)
            portal.setDefault(*server);
        FichaRepositoryImpl repo(server ? portal.baseUrl() : FakePortal::refusedUrl(), std::make_shared<FakeDialogs>());
        QCOMPARE(search(repo, which, "PX"), QStringList());
    }

    // A model of dots is searched as itself, never resolved into the folder above.
    void dotModelsTravelAsThemselves()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"([{"nombre":"a.pdf","preview":"a.png"}])"));
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());
        QCOMPARE(search(repo, Search::Fichas, "."), QStringList{"a.pdf|a.png"});
        QCOMPARE(search(repo, Search::Imagenes, ".."), QStringList{"a.pdf|a.png"});
        QCOMPARE(portal.count(), 2);
        // A bare .. segment after get_imagenes would be resolved to /vendrales/ by the usual URL
        // rules. Escaping the dots, one as %2E and two as %2E%2E, keeps the search on its own
        // path.
        QCOMPARE(portal.requests()[0].rawTarget, QByteArray("/vendrales/get_fichas/%2E"));
        QCOMPARE(portal.requests()[1].rawTarget, QByteArray("/vendrales/get_imagenes/%2E%2E"));
    }

    // The flag picks the call, and with it get_ficha or get_imagen in the path. The file name is
    // encoded in the target but must be plain on disk.
    void downloadsFetchTheirFileAndSaveItUnderItsName_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("sheet") << false << "PX-100.pdf" << QByteArray("/vendrales/get_ficha/PX-100.pdf");
        QTest::newRow("sheet, blank and accent") << false << QStringLiteral("ficha técnica.pdf")
                                                 << QByteArray("/vendrales/get_ficha/ficha%20t%C3%A9cnica.pdf");
        QTest::newRow("image") << true << "PX-100.jpg" << QByteArray("/vendrales/get_imagen/PX-100.jpg");
        QTest::newRow("image, hash") << true << "PX#1.jpg" << QByteArray("/vendrales/get_imagen/PX%231.jpg");
    }
    void downloadsFetchTheirFileAndSaveItUnderItsName()
    {
        QFETCH(bool, image);
        QFETCH(QString, nombre);
        QFETCH(QByteArray, target);
        FakePortal portal;
        // The length is given because the body holds a zero byte: measured as a C string it would
        // end after the four characters of %PDF. The zero and the 0xFF also show that the bytes
        // are not treated as text on their way to disk.
        portal.setDefault(FakeAnswer::bytes(QByteArray("%PDF\0\xff", 6)));
        auto dialogs = std::make_shared<FakeDialogs>();
        FichaRepositoryImpl repo(portal.baseUrl(), dialogs);
        QTemporaryDir folder;
        QVERIFY(QFile(folder.filePath(nombre)).open(QIODevice::WriteOnly)); // an older file of that name
        // Queued before the download starts, since the folder is asked for while the task runs.
        dialogs->folderAnswers = {folder.path()};

        // The conditional calls just one of the two methods, so a row sends a single request.
        const bool saved = QCoro::waitFor(image ? repo.downloadImagenes(kToken, nombre) : repo.download(kToken, nombre));
        QVERIFY(saved);
        QCOMPARE(portal.last().rawTarget, target);
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
        QCOMPARE(readFile(folder.filePath(nombre)), QByteArray("%PDF\0\xff", 6));
        // A single entry proves that the older file was replaced and that no second or temporary
        // file stays beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{nombre});
    }

    // Cancelling is an ordinary outcome: the task ends with false instead of throwing.
    void aCancelledFolderDialogSavesNothing()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("data"));
        auto dialogs = std::make_shared<FakeDialogs>();
        FichaRepositoryImpl repo(portal.baseUrl(), dialogs);
        // One empty answer for each of the two downloads below.
        dialogs->folderAnswers = {std::nullopt, std::nullopt};
        QVERIFY(!QCoro::waitFor(repo.download(kToken, "a.pdf")));
        QVERIFY(!QCoro::waitFor(repo.downloadImagenes(kToken, "a.jpg")));
        QCOMPARE(dialogs->folderDialogsOpened, 2);
    }

    // Unlike the searches, a download lets the HTTP failure through, so the caller can tell it
    // from a cancelled dialog, which gives false.
    void aFailedDownloadRequestReachesTheCallerWithoutADialog()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"({"detail":"no"})", 404));
        auto dialogs = std::make_shared<FakeDialogs>();
        FichaRepositoryImpl repo(portal.baseUrl(), dialogs);
        QCOMPARE(QCoro::waitFor(failureOf(repo.download(kToken, "a.pdf"))), QStringLiteral("HttpFailure 404"));
        QCOMPARE(QCoro::waitFor(failureOf(repo.downloadImagenes(kToken, "a.jpg"))), QStringLiteral("HttpFailure 404"));
        // No dialog at all shows that the request comes first and the user is asked for a folder
        // once it has succeeded.
        QCOMPARE(dialogs->folderDialogsOpened, 0);
    }

    // The two numbers differ so that swapped arguments would show: 10 is the limit and 20 the
    // offset.
    void flyerPagesAreAskedByLimitAndOffset()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"([{"nombre":"promo 1.png","preview":"p1.png"},{"nombre":"b","preview":"p2"}])"));
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());
        const QList<Flyer> page = QCoro::waitFor(repo.getFlyersByPage(kToken, 10, 20));
        // The outer parentheses keep the commas of the braced list from being read as separators
        // between macro arguments.
        QCOMPARE(page, (QList<Flyer>{{"promo 1.png", "p1.png"}, {"b", "p2"}}));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_flyers?limit=10&offset=20"));
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
    }

    // Same rule as for the searches: the row with one incomplete element also holds a complete
    // one, and both are dropped.
    void everyFlyerPageFailureIsAnEmptyPage_data()
    {
        QTest::addColumn<Server>("server");
        QTest::newRow("server error") << Server(FakeAnswer::json(R"({"detail":"x"})", 500));
        // An empty value selects the refusing address in the test below.
        QTest::newRow("refused connection") << Server();
        QTest::newRow("text answer") << Server(FakeAnswer::text("nada"));
        QTest::newRow("one element without preview") << Server(FakeAnswer::json(R"([{"nombre":"a"},{"nombre":"b","preview":"p"}])"));
        QTest::newRow("malformed JSON") << Server(FakeAnswer::json("[{"));
    }
    void everyFlyerPageFailureIsAnEmptyPage()
    {
        QFETCH(Server, server);
        FakePortal portal;
        if (server)
            portal.setDefault(*server);
        FichaRepositoryImpl repo(server ? portal.baseUrl() : FakePortal::refusedUrl(), std::make_shared<FakeDialogs>());
        QCOMPARE(QCoro::waitFor(repo.getFlyersByPage(kToken, 10, 0)), QList<Flyer>());
    }

    // The tax id and the month are two path segments of their own. The id is encoded, so the slash
    // in A&B/1 becomes %2F and can't shift the month.
    void invoicesAreAskedByRfcAndMonth()
    {
        FakePortal portal;
        // Texts must arrive untouched, with their blanks, and the dates stay texts with or without
        // a time. The amount 1.5e3 is accepted and read as 1500.0.
        portal.setDefault(FakeAnswer::json(R"([
            {"cve_factu":" A ","no_fac":"12 ","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":" Pagada"},
            {"cve_factu":"NV","no_fac":"7","falta_fac":"2024-03-06T10:00:00","total_fac":1.5e3,"status_fac":"x"}])"));
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());
        const QList<Factura> list = QCoro::waitFor(repo.getFacturas(kToken, "A&B/1", "03"));
        QCOMPARE(list, (QList<Factura>{{" A ", "12 ", "2024-03-05", 1500.5, " Pagada"},
                                       {"NV", "7", "2024-03-06T10:00:00", 1500.0, "x"}}));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_facturas/A%26B%2F1/03"));
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
        QCoro::waitFor(repo.getFacturas(kToken, "FSO010101AB1", "todos"));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_facturas/FSO010101AB1/todos"));
    }

    // Each row supplies what is appended to the second invoice, while the first one stays valid.
    void oneInvoiceThatFailsTheMappingEmptiesTheList_data()
    {
        QTest::addColumn<QByteArray>("second");
        // How the number is written matters: 1500 is rejected, although 1500.5 and 1.5e3 pass in
        // the test above. A portal that drops the fraction from whole amounts therefore empties
        // the list.
        QTest::newRow("whole amount written as an integer") << QByteArray(R"("total_fac":1500)");
        QTest::newRow("amount as text") << QByteArray(R"("total_fac":"1500.0")");
        QTest::newRow("amount null") << QByteArray(R"("total_fac":null)");
        // An unrelated member fills the place, so the invoice has no total_fac at all.
        QTest::newRow("amount missing") << QByteArray(R"("x":1.0)");
        QTest::newRow("status null") << QByteArray(R"("total_fac":1.0,"status_fac":null)");
        // The base already has cve_factu as a text; this later duplicate turns it into a number.
        QTest::newRow("key a number") << QByteArray(R"("total_fac":1.0,"cve_factu":5)");
    }
    void oneInvoiceThatFailsTheMappingEmptiesTheList()
    {
        QFETCH(QByteArray, second);
        // The second invoice's members are replaced or added by the case, the last one winning.
        const QByteArray base = R"("cve_factu":"A","no_fac":"2","falta_fac":"2024-01-02","status_fac":"Pagada")";
        FakePortal portal;
        // The shared base has no total_fac: the first invoice gets 2.0 here and the second depends
        // on its row. For the null status the second object has status_fac twice, first "Pagada"
        // and then null.
        portal.setDefault(FakeAnswer::json("[{" + base + R"(,"total_fac":2.0},{)" + base + "," + second + "}]"));
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());
        QCOMPARE(QCoro::waitFor(repo.getFacturas(kToken, "R", "todos")), QList<Factura>());
    }

    // Long answers are read over several turns of the event loop; what arrives must not change.
    void longInvoiceListsArriveWholeOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<bool>("whole");
        // The closing element, numbered 20000 to follow the 19999 that the test generates.
        const QByteArray good = R"({"cve_factu":"Z","no_fac":"20000","falta_fac":"2024-12-31","total_fac":0.5,"status_fac":"P"})";
        // White space after the closing bracket is still valid JSON, so the list must be accepted.
        QTest::newRow("all good") << good << QByteArray("]\n") << true;
        QTest::newRow("last one fails the mapping") << QByteArray(R"({"cve_factu":"Z"})") << QByteArray("]") << false;
        // Each element is complete here, yet without the closing bracket none may be returned.
        QTest::newRow("array never closed") << good << QByteArray("") << false;
        // The first bracket already ends a valid array; the extra one must still discard
        // everything that was read.
        QTest::newRow("something after the array") << good << QByteArray("]]") << false;
    }
    void longInvoiceListsArriveWholeOrNotAtAll()
    {
        QFETCH(QByteArray, last);
        QFETCH(QByteArray, end);
        QFETCH(bool, whole);
        // The loop makes elements 1 to 19999 and the row's last element completes the 20000.
        constexpr int kCount = 20000;
        QByteArray body = "[";
        QList<Factura> expected;
        // Amounts end in .25, which a double holds exactly, so they can be compared without a
        // tolerance. For 7 the body says 7.25 and the expected value is 7 + 0.25.
        for (int i = 1; i < kCount; ++i) {
            const QByteArray n = QByteArray::number(i);
            body += "{\"cve_factu\":\"A" + n + "\",\"no_fac\":\"" + n
                    + "\",\"falta_fac\":\"2024-01-02\",\"total_fac\":" + n + ".25,\"status_fac\":\"Pagada\"},";
            expected.append({"A" + QString::number(i), QString::number(i), "2024-01-02", i + 0.25, "Pagada"});
        }
        body += last + end;
        expected.append({"Z", "20000", "2024-12-31", 0.5, "P"});
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(body));
        FichaRepositoryImpl repo(portal.baseUrl(), std::make_shared<FakeDialogs>());
        const QList<Factura> list = QCoro::waitFor(repo.getFacturas(kToken, "R", "todos"));
        // The size is compared first; a mismatch ends the test here, before the element-by-element
        // comparison.
        QCOMPARE(list.size(), whole ? kCount : 0);
        if (whole)
            QCOMPARE(list, expected);
    }

    // The blank in the id is %20 in the target and a plain blank in the saved name.
    void invoiceAndFlyerFilesTravelByTheirPathsAndNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("xml") << "xml" << QByteArray("/vendrales/get_factura_xml/03/05/A%2012") << "A 12.xml";
        QTest::newRow("pdf") << "pdf" << QByteArray("/vendrales/get_factura_pdf/03/05/A%2012") << "A 12.pdf";
        // The flyer's name is used as it stands, while the invoice rows above gain .xml or .pdf
        // when saved.
        QTest::newRow("flyer") << "flyer" << QByteArray("/vendrales/get_flyer/A%2012") << "A 12";
    }
    void invoiceAndFlyerFilesTravelByTheirPathsAndNames()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, target);
        QFETCH(QString, fileName);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("<cfdi/>"));
        auto dialogs = std::make_shared<FakeDialogs>();
        FichaRepositoryImpl repo(portal.baseUrl(), dialogs);
        QTemporaryDir folder;
        dialogs->folderAnswers = {folder.path()};
        const QString id = QStringLiteral("A 12");
        // Only the chosen branch is evaluated, so one task is created and one request sent. It is
        // then moved into waitFor, as a task can't be copied.
        auto task = kind == "xml" ? repo.downloadXml(kToken, "03", "05", id)
                    : kind == "pdf" ? repo.downloadPdf(kToken, "03", "05", id)
                                    : repo.downloadFlyers(kToken, id);
        QVERIFY(QCoro::waitFor(std::move(task)));
        QCOMPARE(portal.last().rawTarget, target);
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{fileName});
        QCOMPARE(readFile(folder.filePath(fileName)), QByteArray("<cfdi/>"));
    }
};

// No window is needed because the dialogs are fakes, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(DocDatasourceTest)
#include "doc_datasource_test.moc"
