// The viewer's holder over a fake portal: what each document's bytes show as, what goes on the
// wire, what "Guardar" writes, and what stays in the cache folder.

#include "documents.h"
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "files.h"
#include "hostile_png.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "features/viewer/infrastructure/viewer_repository_impl.h"
#include "features/viewer/presentation/providers/viewer_provider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Joins a real repository, a real preference store and the notifier to one portal address; only
// the folder dialogs are faked. The order of the members matters: they are built from the top, so
// the folder exists before the store takes its path, and destroyed from the bottom, so the viewer
// lets go while the settings folder is still there.
struct Fixture {
    explicit Fixture(const QString &url, const QString &token = QStringLiteral("tok-1"))
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))),
          storage(std::make_shared<KeyValueStorageServiceImpl>(store)), dialogs(std::make_shared<FakeDialogs>())
    {
        auto repository = std::make_shared<ViewerRepositoryImpl>(url, dialogs, storage);
        viewer = std::make_shared<ViewerNotifier>(repository, storage);
        // The transfer belongs to the notifier, so this can only be joined once both exist. It
        // comes before any document is opened because the tests cancel a fetch through this same
        // object.
        repository->watchTransfers(viewer->transfer());
        // An empty token writes no key at all, which is how a test gets a viewer with nobody
        // signed in.
        if (!token.isEmpty())
            storage->setKeyValue(QStringLiteral("token"), token);
    }
    // The second half rules out the idle state before any document and after close(), where
    // nothing loads and the kind is empty. It can be polled right after an open call only because
    // that call raises isLoading before it returns.
    bool settled() const { return !viewer->state().isLoading && !viewer->state().kind.isEmpty(); }

    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    std::shared_ptr<KeyValueStorageService> storage;
    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<ViewerNotifier> viewer;
};

// The viewer's files waiting in the cache folder.
QStringList cached()
{
    return test_files::downloadsIn(downloadCacheDir());
}

// Reads through the URL that the state offers, so a comparison checks both that it names a local
// file and that the file holds the right bytes.
QByteArray bytesOf(const QUrl &url)
{
    return test_files::readFile(url.toLocalFile());
}

} // namespace

// The answer travels through a QVariant between addColumn and QFETCH, so its type has to be known
// to Qt. The macro specialises a global template and so must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeAnswer)

class ViewerNotifierTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;

private slots:
    // Runs once, before the first test: on Linux the cache location follows this variable, so
    // files are counted in a temporary folder and not among those of the person running the tests.
    void initTestCase()
    {
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    }
    // Runs after every test and every data row, once their local objects are gone. A test that
    // leaves a document behind fails here, even when its own checks passed.
    void cleanup()
    {
        QCOMPARE(cached(), QStringList());
    }

    // Each row gives the call to make, the file name, the exact path expected on the wire, the
    // portal's answer and the state to reach. Pages stay 0 for all but a readable PDF, and the
    // text stays empty for all but a readable XML.
    void eachDocumentShowsAsItsBytesSay_data()
    {
        QTest::addColumn<QString>("opens"); // ficha, imagen, flyer, factura-pdf, factura-xml
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("wirePath");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("text");

        // Shared by two rows: served whole here, and cut to its first third in the broken one.
        const QByteArray threePages = documents::pdf({"Uno", "Dos", "Tres"});
        QTest::newRow("a sheet of three pages")
            << "ficha" << "TZ 100 ficha.pdf" << QByteArray("/vendrales/get_ficha/TZ%20100%20ficha.pdf")
            << FakeAnswer::bytes(threePages, "application/pdf") << "pdf" << 3 << "";
        // The path is escaped as UTF-8: the space becomes %20 and the ñ its two bytes, %C3%B1.
        QTest::newRow("a product picture")
            << "imagen" << "foto ñ.png" << QByteArray("/vendrales/get_imagen/foto%20%C3%B1.png")
            << FakeAnswer::bytes(documents::png(37, 23), "image/png") << "picture" << 0 << "";
        // The name ends in .pdf and the call is the one for sheets, yet the bytes are a PNG: the
        // content decides the kind.
        QTest::newRow("a sheet that is a picture shows as one")
            << "ficha" << "plano.pdf" << QByteArray("/vendrales/get_ficha/plano.pdf")
            << FakeAnswer::bytes(documents::png(12, 40)) << "picture" << 0 << "";
        QTest::newRow("a flyer of one page")
            << "flyer" << "Flyer 7.pdf" << QByteArray("/vendrales/get_flyer/Flyer%207.pdf")
            << FakeAnswer::bytes(documents::pdf({"Oferta"})) << "pdf" << 1 << "";
        // The file name is not what is asked for. The date 2024-03-05 gives month 03 and day 05,
        // and series A with number 17 gives A17; the year is not sent.
        QTest::newRow("an invoice's PDF")
            << "factura-pdf" << "A17.pdf" << QByteArray("/vendrales/get_factura_pdf/03/05/A17")
            << FakeAnswer::bytes(documents::pdf({"Factura", "Detalle"})) << "pdf" << 2 << "";
        // The accented letters make the text comparison fail if the bytes are decoded as anything
        // but UTF-8.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Comprobante Nombre=\"José Ñandú\"/>\n";
        QTest::newRow("an invoice's XML, as text")
            << "factura-xml" << "A17.xml" << QByteArray("/vendrales/get_factura_xml/03/05/A17")
            << FakeAnswer::bytes(xml, "application/xml") << "text" << 0 << QString::fromUtf8(xml);
        // A PDF keeps its cross-reference table at the end, so the first third still starts like a
        // PDF but cannot be opened.
        QTest::newRow("a broken PDF")
            << "ficha" << "rota.pdf" << QByteArray("/vendrales/get_ficha/rota.pdf")
            << FakeAnswer::bytes(threePages.left(threePages.size() / 3)) << "unreadable" << 0 << "";
        QTest::newRow("nothing at all")
            << "flyer" << "vacio.pdf" << QByteArray("/vendrales/get_flyer/vacio.pdf") << FakeAnswer::bytes({})
            << "unreadable" << 0 << "";
        // 20000 by 20000 is 400,000,000 pixels, some 1.6 GB at four bytes each. The document has
        // to end as unreadable, not as a picture.
        QTest::newRow("a picture that declares 400 million pixels")
            << "imagen" << "bomba.png" << QByteArray("/vendrales/get_imagen/bomba.png")
            << FakeAnswer::bytes(hostile_png::blackPng(QSize(20000, 20000)), "image/png") << "unreadable" << 0 << "";
        // The byte E9 is é in Latin-1. In UTF-8 it opens a three-byte sequence, and the "<" after
        // it cannot continue one, so the decoding fails.
        QTest::newRow("an XML that is not UTF-8")
            << "factura-xml" << "A17.xml" << QByteArray("/vendrales/get_factura_xml/03/05/A17")
            << FakeAnswer::bytes("<a>Jos\xe9</a>", "application/xml") << "unreadable" << 0 << "";
        // An error status is "failed", not "unreadable": nothing arrived to be saved, so this is
        // the one row that expects an empty cache.
        QTest::newRow("an answer of 404")
            << "ficha" << "falta.pdf" << QByteArray("/vendrales/get_ficha/falta.pdf")
            << FakeAnswer::json(R"({"detail":"Not Found"})", 404) << "failed" << 0 << "";
    }
    void eachDocumentShowsAsItsBytesSay()
    {
        QFETCH(QString, opens);
        QFETCH(QString, name);
        QFETCH(QByteArray, wirePath);
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, kind);
        QFETCH(int, pages);
        QFETCH(QString, text);

        FakePortal portal;
        // The same answer serves any path, so a wrong address shows up in the rawTarget comparison
        // below.
        portal.setDefault(answer);
        Fixture f(portal.baseUrl());
        if (opens == QLatin1String("ficha"))
            f.viewer->openFicha(name);
        else if (opens == QLatin1String("imagen"))
            f.viewer->openImagen(name);
        else if (opens == QLatin1String("flyer"))
            f.viewer->openFlyer(name);
        else
            QVERIFY(f.viewer->openFactura("2024-03-05T10:11:12", "A", "17", opens == QLatin1String("factura-xml")));
        // No event loop has run since the open call, so the loading flag and the name must already
        // be set when it returns. For invoices this also checks the name built from series and
        // number, such as A17.xml.
        QCOMPARE(f.viewer->state().isLoading, true);
        QCOMPARE(f.viewer->state().fileName, name);
        QTRY_VERIFY(f.settled());

        const ViewerState s = f.viewer->state();
        QCOMPARE(s.kind, kind);
        QCOMPARE(s.fileName, name);
        QCOMPARE(s.pages, pages);
        QCOMPARE(s.text, text);
        // One request even for the rows that end badly: nothing is retried without being asked.
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().method, QByteArray("GET"));
        QCOMPARE(portal.last().rawTarget, wirePath);
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-1"));
        if (kind == QLatin1String("pdf") || kind == QLatin1String("picture")) {
            QCOMPARE(bytesOf(s.source), answer.body);
            QCOMPARE(QFileInfo(s.source.toLocalFile()).absolutePath(), downloadCacheDir());
        } else {
            // An unreadable document and a text have their file in the cache too, but the state
            // offers no source for it.
            QCOMPARE(s.source, QUrl());
        }
        // Arrived, shown or not: one file waits for "Guardar"; a failure leaves none.
        QCOMPARE(cached().size(), kind == QLatin1String("failed") ? 0 : 1);
        f.viewer->close();
        QCOMPARE(f.viewer->state().kind, QString());
    }

    // Both viewers talk to one portal, so a single count covers the missing token and the date
    // that is not in year-month-day order.
    void nothingLeavesWithoutASessionOrAReadableDate()
    {
        FakePortal portal;
        Fixture signedOut(portal.baseUrl(), QString());
        signedOut.viewer->openFicha("a.pdf");
        Fixture f(portal.baseUrl());
        QVERIFY(!f.viewer->openFactura("05/03/2024", "A", "17", false));
        // Time for a request sent by mistake to reach the portal; a count of 0 taken at once would
        // prove nothing.
        QTest::qWait(50);
        QCOMPARE(portal.count(), 0);
        QCOMPARE(f.viewer->state().kind, QString());
    }

    void guardarWritesTheBytesAlreadyFetched()
    {
        const QByteArray sheet = documents::pdf({"Hoja 1", "Hoja 2"});
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(sheet, "application/pdf"));
        Fixture f(portal.baseUrl());
        QTemporaryDir folder;
        // The name is already taken in the folder, so the comparison after the save shows that the
        // old content is replaced whole.
        QVERIFY(test_files::writeFile(folder.filePath("TZ.pdf"), "an older, longer file than this"));

        f.viewer->openFicha("TZ.pdf");
        QTRY_VERIFY(f.settled());
        // Answers one dialog only: the next save finds the list used up, which counts as a dialog
        // closed without a choice.
        f.dialogs->folderAnswers = {folder.path()};
        // Runs the event loop until the save has finished, so the state can be compared straight
        // after without polling.
        QCoro::waitFor(f.viewer->saveShown());
        QCOMPARE(f.viewer->state().successMessage, QStringLiteral("Archivo Guardado"));
        QCOMPARE(f.viewer->state().errorMessage, QString());
        QCOMPARE(test_files::readFile(folder.filePath("TZ.pdf")), sheet);
        QCOMPARE(portal.count(), 1);
        // Still on show, from the same file.
        QCOMPARE(f.viewer->state().kind, QStringLiteral("pdf"));
        QCOMPARE(bytesOf(f.viewer->state().source), sheet);

        // The next dialog opens where the last save went; closing it saves nothing.
        QCoro::waitFor(f.viewer->saveShown());
        QCOMPARE(f.dialogs->folderStarts.last(), folder.path());
        QCOMPARE(f.viewer->state().errorMessage, QStringLiteral("Error al Guardar"));
        // The failed save also clears the message of the one before, so the two are not shown
        // together.
        QCOMPARE(f.viewer->state().successMessage, QString());

        // A folder where the name is taken by a folder: nothing replaced, and said so.
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        // A folder with the document's own name stands in the way, so the final step of writing
        // the file cannot succeed.
        QVERIFY(QDir(folder.path() + "/sub").mkdir("TZ.pdf"));
        f.dialogs->folderAnswers = {folder.path() + "/sub"};
        QCoro::waitFor(f.viewer->saveShown());
        QCOMPARE(f.viewer->state().errorMessage, QStringLiteral("Error al Guardar"));
        QVERIFY(QFileInfo(folder.path() + "/sub/TZ.pdf").isDir());
        // Hidden entries are listed as well, so a half-written or temporary file left beside the
        // folder would be found.
        QCOMPARE(QDir(folder.path() + "/sub").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"TZ.pdf"});
        QCOMPARE(portal.count(), 1);
        f.viewer->close();
    }

    void anUnreadableDocumentCanStillBeSaved()
    {
        // Starts with the signature of a PDF and holds nothing else. It cannot be shown, but it
        // arrived whole, so its file stays in the cache and the save must copy it byte for byte.
        const QByteArray odd = "%PDF-1.7 but nothing after it";
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(odd));
        Fixture f(portal.baseUrl());
        QTemporaryDir folder;
        f.viewer->openFlyer("raro.pdf");
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.viewer->state().kind, QStringLiteral("unreadable"));
        f.dialogs->folderAnswers = {folder.path()};
        QCoro::waitFor(f.viewer->saveShown());
        QCOMPARE(f.viewer->state().successMessage, QStringLiteral("Archivo Guardado"));
        QCOMPARE(test_files::readFile(folder.filePath("raro.pdf")), odd);
        f.viewer->close();
    }

    void theCacheHoldsOnlyWhatIsOnShow()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_ficha/a.pdf", FakeAnswer::bytes(documents::pdf({"A"})));
        // Made once: a PDF carries the second it was written.
        const QByteArray b = documents::pdf({"B", "B"});
        portal.on("GET", "/vendrales/get_ficha/b.pdf", FakeAnswer::bytes(b));
        QTemporaryDir folder;
        {
            // The inner block ends the fixture's life before the last check, while the portal and
            // the target folder go on.
            Fixture f(portal.baseUrl());
            f.viewer->openFicha("a.pdf");
            QTRY_VERIFY(f.settled());
            const QString first = f.viewer->state().source.toLocalFile();
            QCOMPARE(cached(), QStringList{QFileInfo(first).fileName()});

            // The next document replaces the first in the cache.
            f.viewer->openFicha("b.pdf");
            // Checked without waiting: the old file has to go inside openFicha itself, not when
            // the new document arrives.
            QVERIFY(!QFile::exists(first));
            QTRY_VERIFY(f.settled());
            QCOMPARE(f.viewer->state().pages, 2);
            QCOMPARE(cached().size(), 1);

            // A save whose dialog is open when the viewer closes still has its file.
            f.dialogs->held = true;
            f.dialogs->folderAnswers = {folder.path()};
            auto saving = f.viewer->saveShown();
            QTRY_COMPARE(f.dialogs->folderDialogsOpened, 1);
            f.viewer->close();
            // The pending save still needs b.pdf, so close() leaves it. Once the dialog answers,
            // the copy is written and only then does the file go from the cache.
            QCOMPARE(cached().size(), 1);
            f.dialogs->held = false;
            QCoro::waitFor(std::move(saving));
            QCOMPARE(test_files::readFile(folder.filePath("b.pdf")), b);
            QCOMPARE(cached(), QStringList());

            // The holder goes (the session ends, the pages close) with a document on show.
            f.viewer->openFicha("a.pdf");
            QTRY_VERIFY(f.settled());
            QCOMPARE(cached().size(), 1);
        }
        QCOMPARE(cached(), QStringList());
    }

    void aLateAnswerNeverReplacesTheLatestChoice()
    {
        FakePortal portal;
        // The name marks a gate: the portal keeps this answer back until release() is called with
        // it.
        portal.on("GET", "/vendrales/get_ficha/lenta.pdf", FakeAnswer::bytes(documents::pdf({"L", "L", "L"})).held("lenta"));
        portal.on("GET", "/vendrales/get_ficha/rapida.pdf", FakeAnswer::bytes(documents::pdf({"R"})));
        Fixture f(portal.baseUrl());
        f.viewer->openFicha("lenta.pdf");
        // The slow request must have reached the portal before the second choice is made;
        // otherwise there might be no late answer to test.
        QTRY_COMPARE(portal.heldAt("lenta"), 1);
        f.viewer->openFicha("rapida.pdf");
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.viewer->state().fileName, QStringLiteral("rapida.pdf"));
        int states = 0;
        // Connected only after the quick document has settled, so whatever is counted from here on
        // comes from the late answer.
        connect(f.viewer.get(), &StateNotifierBase::stateChanged, this, [&] { ++states; });

        portal.release("lenta");
        QTRY_VERIFY(cached().size() == 1 && portal.heldAt("lenta") == 0);
        // The slow file, once whole, is dropped, not shown and not kept.
        QTRY_COMPARE(cached(), QStringList{QFileInfo(f.viewer->state().source.toLocalFile()).fileName()});
        QCOMPARE(states, 0);
        QCOMPARE(f.viewer->state().pages, 1);
        f.viewer->close();
    }

    void aStopEndsTheFetchAndLeavesNothing()
    {
        // 3 << 20 is 3,145,728 bytes. The portal stops after the first 65,536, so the fetch hangs
        // in the middle of the body and can be stopped there.
        const QByteArray big(3 << 20, 'x');
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(big).pausedAfter(64 * 1024, "rest"));
        Fixture f(portal.baseUrl());

        // "Cancelar" on the transfer bar: the page is told, and goes back.
        f.viewer->openFicha("grande.pdf");
        // Both sides are awaited: the transfer counts as active here and the portal has paused
        // there, so the cancel meets a document partly received.
        QTRY_VERIFY(f.viewer->transfer()->active() && portal.heldAt("rest") == 1);
        f.viewer->transfer()->cancel();
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.viewer->state().kind, QStringLiteral("cancelled"));
        QCOMPARE(f.viewer->state().errorMessage, QStringLiteral("Descarga cancelada"));
        QCOMPARE(cached(), QStringList());

        // Closing the viewer while the document arrives stops it, and shows nothing later.
        f.viewer->openFicha("grande.pdf");
        // The gate was not opened after the cancel, so the first answer still counts as held and
        // the second makes two.
        QTRY_COMPARE(portal.heldAt("rest"), 2);
        f.viewer->close();
        QTRY_VERIFY(!f.viewer->transfer()->active());
        // The rest is let go only after the transfer has ended. The short wait gives late bytes
        // their chance to change the state, which must stay idle.
        portal.release("rest");
        QTest::qWait(50);
        QCOMPARE(f.viewer->state().kind, QString());
        QCOMPARE(portal.count(), 2);
    }

    void retryFetchesTheSameDocumentAgain()
    {
        FakePortal portal;
        // The first answer promises a 200 and breaks off after the headers, so a good status alone
        // must not count as success. The default that follows has two pages, which tells the
        // second fetch from the first.
        portal.once(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, documents::pdf({"X"})));
        portal.setDefault(FakeAnswer::bytes(documents::pdf({"X", "Y"})));
        Fixture f(portal.baseUrl());
        f.viewer->openFlyer("Flyer 2.pdf");
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.viewer->state().kind, QStringLiteral("failed"));
        f.viewer->retry();
        // This relies on retry() raising isLoading at once; if it did not, settled() would accept
        // the "failed" state still there.
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.viewer->state().kind, QStringLiteral("pdf"));
        QCOMPARE(f.viewer->state().pages, 2);
        QCOMPARE(portal.count(), 2);
        QCOMPARE(portal.requests().at(0).rawTarget, portal.requests().at(1).rawTarget);
        f.viewer->close();
    }
};

// The class is declared in a .cpp file, so the code moc makes for its Q_OBJECT has to be included
// at the end of the same file.
QTEST_MAIN(ViewerNotifierTest)
#include "viewer_notifier_test.moc"
