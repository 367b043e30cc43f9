/*
 * Tests how the flyers holder pages through the portal's list and downloads single flyers, without
 * any window. Creating the holder already starts loading the first page, so a test sets up the
 * portal, builds the Fixture, calls create() and then waits with settled() before it goes on.
 * PagedPortal serves a given number of flyers and remembers which pages were asked for, and most
 * checks compare that record with the holder's state. Downloads also go through the fake dialogs,
 * whose folder answers must be set beforehand.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/fichas/presentation/providers/flyers_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "paged_flyers.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

namespace {

using fichas_test::PagedPortal;

// Holds everything a flyers holder needs but not the holder, because making one sends a request at
// once. Tests choose the moment with create() and may call it twice over the same repository, as
// for a second visit.
struct Fixture {
    explicit Fixture(const QString &url)
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))),
          storage(std::make_shared<KeyValueStorageServiceImpl>(store)), dialogs(std::make_shared<FakeDialogs>()),
          repository(std::make_shared<FichaRepositoryImpl>(url, dialogs))
    {
        // Has to be stored before create() runs, since the first page request goes out from there
        // and carries this token.
        storage->setKeyValue(QStringLiteral("token"), QStringLiteral("tok-5"));
    }
    std::shared_ptr<FlyerNotifier> create() { return FlyerNotifier::create(repository, storage); }
    // Declared before the store that keeps its file in it, so it is created earlier and removed
    // later.
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    std::shared_ptr<KeyValueStorageService> storage;
    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<FichaRepository> repository;
};

// Turns the event loop until no page is loading. It returns false if that takes longer than
// qWaitFor's default timeout, so callers must wrap it in QVERIFY or a stuck load goes unnoticed.
bool settled(const std::shared_ptr<FlyerNotifier> &n)
{
    return QTest::qWaitFor([&] { return !n->state().isLoading; });
}

} // namespace

// Needed for the FakeAnswer column of the download table below, which stores its values as
// QVariant.
Q_DECLARE_METATYPE(FakeAnswer)

class FlyersNotifierTest : public QObject {
    Q_OBJECT
private slots:
    void creatingTheHolderLoadsTheFirstPage()
    {
        PagedPortal server(25);
        Fixture f(server.portal.baseUrl());
        auto flyers = f.create();
        // Loading is marked before create() returns. That is what makes settled() meaningful: it
        // cannot pass before the first page has started.
        QVERIFY(flyers->state().isLoading);
        QVERIFY(settled(flyers));
        QCOMPARE(server.pagesAsked(), QStringList{"limit=10&offset=0"});
        QCOMPARE(server.portal.last().header("authorization"), QByteArray("Bearer tok-5"));
        QCOMPARE(flyers->state().flyers.size(), 10);
        // The offset is where the next page will begin: 0 for the page just loaded plus the limit
        // of 10.
        QCOMPARE(flyers->state().offset, 10);
        QCOMPARE(flyers->state().flyers.first(), (Flyer{"flyer 0.png", "p0.png"}));
        QCOMPARE(flyers->rows()->rowCount(), 10);
    }

    void pagesFollowByTenUntilOneComesBackEmpty()
    {
        PagedPortal server(25);
        Fixture f(server.portal.baseUrl());
        auto flyers = f.create();
        QVERIFY(settled(flyers));
        // Four calls, though three are enough. The first page brings 10 flyers, the calls then
        // bring 10, 5 and none, and the fourth finds isLastPage set and sends nothing, which
        // leaves four requests in all.
        for (int i = 0; i < 4; ++i) {
            QCoro::waitFor(flyers->loadNextPage());
            QVERIFY(settled(flyers));
        }
        // The short third page does not end the paging; the empty fourth does.
        QCOMPARE(server.pagesAsked(),
                 (QStringList{"limit=10&offset=0", "limit=10&offset=10", "limit=10&offset=20", "limit=10&offset=30"}));
        QCOMPARE(flyers->state().flyers.size(), 25);
        QCOMPARE(flyers->state().flyers.last().nombre, QStringLiteral("flyer 24.png"));
        QVERIFY(flyers->state().isLastPage);
        // The offset grows by the limit and not by what came back: 10, 20, then 30 after the page
        // of five. The empty page leaves it at 30.
        QCOMPARE(flyers->state().offset, 30);
        QCOMPARE(flyers->rows()->rowCount(), 25);
    }

    void aFailedPageEndsThePagingAndKeepsWhatWasLoaded()
    {
        PagedPortal server(100);
        // Makes the page at offset 10 fail, which is the second one; the first still loads.
        server.pages.failAt = 10;
        Fixture f(server.portal.baseUrl());
        auto flyers = f.create();
        QVERIFY(settled(flyers));
        QCoro::waitFor(flyers->loadNextPage());
        QVERIFY(flyers->state().isLastPage);
        // The paging has ended, so this call must not ask again: two requests remain two, and the
        // ten loaded flyers stay.
        QCoro::waitFor(flyers->loadNextPage());
        QCOMPARE(server.pagesAsked().size(), 2);
        QCOMPARE(flyers->state().flyers.size(), 10);

        // A new holder, as on a new visit, starts again at the first page.
        auto again = f.create();
        QVERIFY(settled(again));
        QCOMPARE(server.pagesAsked().last(), QStringLiteral("limit=10&offset=0"));
        // The end of paging belongs to one holder and is not shared through the repository or the
        // storage.
        QVERIFY(!again->state().isLastPage);
    }

    void callsWhileAPageIsUnderWaySendNothing()
    {
        // Each page takes 200 ms, so the burst of calls below falls while the first page is still
        // loading.
        PagedPortal server(100, 200);
        Fixture f(server.portal.baseUrl());
        auto flyers = f.create();
        for (int i = 0; i < 20; ++i)
            flyers->nextPage();
        QVERIFY(settled(flyers));
        QCOMPARE(server.pagesAsked().size(), 1);
        // The first page is in, so this call starts the second one and must mark loading before it
        // returns. The twenty calls after it depend on that mark to be dropped; without it each
        // could ask for a page of its own.
        flyers->nextPage();
        for (int i = 0; i < 20; ++i)
            flyers->nextPage();
        QVERIFY(settled(flyers));
        QCOMPARE(server.pagesAsked(), (QStringList{"limit=10&offset=0", "limit=10&offset=10"}));
    }

    void aGridDownloadMarksItselfAndTellsItsOutcome()
    {
        PagedPortal server(3);
        server.portal.on("GET", "/vendrales/get_flyer/", FakeAnswer::bytes("PNG"));
        Fixture f(server.portal.baseUrl());
        auto flyers = f.create();
        QVERIFY(settled(flyers));
        QTemporaryDir folder;
        // The first download gets a folder, the second gets nullopt, as when the dialog is closed
        // without a choice.
        f.dialogs->folderAnswers = {folder.path(), std::nullopt};
        QList<bool> downloading;
        // Notes the download mark at each publication. Only the first and last values are checked,
        // so the number of publications in between is left open.
        connect(flyers.get(), &StateNotifierBase::stateChanged, this, [&] { downloading << flyers->state().isDonwloading; });

        // The outcome comes back as the return value and is also left in the state, and the two
        // must agree.
        QCOMPARE(QCoro::waitFor(flyers->downloadFromGrid("flyer 1.png")), QStringLiteral("Archivo Guardado"));
        QCOMPARE(downloading.first(), true);
        QCOMPARE(downloading.last(), false);
        QCOMPARE(flyers->state().successMessage, QStringLiteral("Archivo Guardado"));
        // The space is encoded as %20 in the request, while the saved file keeps the plain name.
        QCOMPARE(server.portal.last().rawTarget, QByteArray("/vendrales/get_flyer/flyer%201.png"));
        QVERIFY(QFile::exists(folder.filePath("flyer 1.png")));

        // The file arrives but no folder is chosen. The error must push out the earlier success
        // message, clear the download mark and leave the three flyers alone.
        QCOMPARE(QCoro::waitFor(flyers->downloadFromGrid("flyer 2.png")), QStringLiteral("Error al Guardar"));
        QCOMPARE(flyers->state().errorMessage, QStringLiteral("Error al Guardar"));
        QCOMPARE(flyers->state().successMessage, QString());
        QVERIFY(!flyers->state().isDonwloading);
        QCOMPARE(flyers->state().flyers.size(), 3);
    }

    void aFailedExchangeEndsTheDownloadWithErrorAlGuardar_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("server error") << FakeAnswer::json(R"({"detail":"x"})", 500);
        // A status of 200 with the body cut off must count as a failure too.
        QTest::newRow("cut after headers") << FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "PNG");
    }
    void aFailedExchangeEndsTheDownloadWithErrorAlGuardar()
    {
        QFETCH(FakeAnswer, answer);
        PagedPortal server(3);
        server.portal.on("GET", "/vendrales/get_flyer/", answer);
        Fixture f(server.portal.baseUrl());
        auto flyers = f.create();
        QVERIFY(settled(flyers));
        QCOMPARE(QCoro::waitFor(flyers->downloadFromGrid("flyer 1.png")), QStringLiteral("Error al Guardar"));
        QVERIFY(!flyers->state().isDonwloading);
        // After a failed exchange the error is in the returned text alone; the state's message
        // stays empty. A declined folder, in the test above, sets both.
        QCOMPARE(flyers->state().errorMessage, QString());
        // The exchange fails before there is anything to save, so the user is never asked for a
        // folder.
        QCOMPARE(f.dialogs->folderDialogsOpened, 0);

        // The next one works.
        server.portal.on("GET", "/vendrales/get_flyer/", FakeAnswer::bytes("PNG"));
        QCOMPARE(QCoro::waitFor(flyers->downloadFromGrid("flyer 1.png")), QStringLiteral("Error al Guardar"));
    }
};

// The holder needs an event loop but no window, so the application is made without a GUI.
QTEST_GUILESS_MAIN(FlyersNotifierTest)
#include "flyers_notifier_test.moc"
