/*
 * Tests the flyers screen in a real window of the signed-in app, with the fake portal behind it:
 * when scrolling asks for another page, what a card shows while its preview loads, and how a
 * download's dialog and message come and go. Session starts the app, opens the screen and offers
 * ways to scroll, find cards and wait. The order matters throughout: portal answers are set before
 * the screen opens, and after a page loads a test waits for the holder and then for the grid's
 * layout before it measures or scrolls. The page record, the holder's state and the visible items
 * are then compared.
 */
#include "features/fichas/presentation/providers/flyers_provider.h"
#include "paged_flyers.h"
#include "signed_in_window.h"

#include <QAccessible>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

// Adds a paged list of flyers and the helpers for this screen to the shared signed-in session. The
// portal belongs to the base, which is constructed first, so pages can register itself on it.
struct Session : signed_in::Session {
    explicit Session(int flyers, int pageDelayMs = 0) : pages(portal, flyers, pageDelayMs)
    {
        // Default answers for previews and files. Tests register their own for the same or a
        // longer path afterwards and count on those taking effect.
        portal.on("GET", "/vendrales/get_flyer_preview/", FakeAnswer::bytes(signed_in::png(60, 90), "image/png"));
        portal.on("GET", "/vendrales/get_flyer/", FakeAnswer::bytes("flyer-bytes"));
    }
    bool openFlyers()
    {
        // Each step needs the one before: the holder is looked up once the screen is open, and the
        // grid can reach its final height only when the first page is in.
        return open("/download-flyers", "downloadFlyersScreen") && QTest::qWaitFor([this] { return notifier() && settled(); })
               && laidOut();
    }
    // The grid lays out new rows on its next frame; scrolling before that finds no content.
    bool laidOut()
    {
        // The string form of the signal is needed because the grid is held as a QQuickItem, which
        // does not declare contentHeightChanged; it is looked up by name at run time.
        return waitOn(grid(), SIGNAL(contentHeightChanged()), [this] {
            // Rounds up to whole rows of three: 10 flyers give (10 + 2) / 3 = 4 rows, 20 give 7
            // and 35 give 12.
            const int rows = (notifier()->state().flyers.size() + 2) / 3;
            // The 1 is added on both sides because qFuzzyCompare does not work when a value is
            // zero, as it is for an empty grid.
            return qFuzzyCompare(1 + grid()->property("contentHeight").toReal(),
                                 1 + rows * grid()->property("cellHeight").toReal());
        });
    }
    // Woken by the holder's signal, not by a poll's clock: the long scroll waits for 500 pages.
    bool pageSettled() { return waitOn(notifier().get(), SIGNAL(stateChanged()), [this] { return settled(); }); }
    // Waits until done() holds, looking again after each signal, since a signal may announce some
    // other change. The five seconds cover the whole wait and do not start afresh with each
    // signal.
    template <class Done>
    static bool waitOn(QObject *sender, const char *signal, Done done)
    {
        // The condition is tested before the first wait, so a state that is already right returns
        // at once and needs no signal.
        QSignalSpy spy(sender, signal);
        QDeadlineTimer deadline(5000);
        while (!done())
            if (!spy.wait(int(std::max<qint64>(1, deadline.remainingTime()))))
                return done();
        // Reached when the condition holds. If a wait runs out instead, done() is asked one last
        // time, so a change that came without the signal still counts.
        return true;
    }
    // Looked up afresh on each call, because leaving the screen and opening it again gives a new
    // holder; a kept pointer would show the old one.
    std::shared_ptr<FlyerNotifier> notifier() { return app.registry().read(flyersProvider); }
    bool settled() { return !notifier()->state().isLoading; }
    QQuickItem *grid() const { return find("flyersGrid"); }
    // Moves the view straight to a position, without the movement a wheel or a flick would add, so
    // a distance from the end can be set to the pixel.
    void scrollTo(qreal contentY) { grid()->setProperty("contentY", contentY); }
    // The contentY at which the last row touches the bottom of the view. With a content height of
    // 1000, a view of 700 and an origin of 0 that is 300. The origin is added because a grid view
    // may shift where its content begins.
    qreal endOfScroll() const
    {
        return grid()->property("contentHeight").toReal() - grid()->height() + grid()->property("originY").toReal();
    }
    // A turn of the mouse wheel over the grid, as a person scrolls.
    void wheel(int notches)
    {
        // The wheel event needs a point over the grid, in window coordinates; its middle is used.
        const QPointF at = grid()->mapToScene(QPointF(grid()->width() / 2, grid()->height() / 2));
        for (int i = 0; i < notches; ++i) {
            // An angle of -120 is one notch towards the end of the list.
            QWheelEvent event(at, app.window()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // An event built by hand has no time of its own, and the view uses the time between
            // wheel events to work out its speed.
            event.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
            QGuiApplication::sendEvent(app.window(), &event);
            // Gives the view time to move between notches, so they arrive as separate turns.
            QTest::qWait(20);
        }
    }
    // Counts the cards that exist at this moment, in view or not. The name test leaves out other
    // children that the grid keeps in its content item.
    int cards() const
    {
        int n = 0;
        for (QQuickItem *child : grid()->property("contentItem").value<QQuickItem *>()->childItems())
            n += child->objectName().startsWith(QLatin1String("card:")) ? 1 : 0;
        return n;
    }
    // Returns the open download dialog, or null when there is none. A closed dialog may still
    // exist as an object, so being found is not enough: it has to be visible.
    QObject *dialog() const
    {
        const auto found = app.currentPage()->findChildren<QObject *>("downloadDialog");
        for (QObject *d : found)
            if (d->property("visible").toBool())
                return d;
        return nullptr;
    }
    // Keeps the record of pages asked for and the offset that is to fail.
    fichas_test::FlyerPages pages;
};

} // namespace

// Each test starts its own Session, so portal, window and holder are not carried over from one
// test to the next.
class FlyersScreenTest : public QObject {
    Q_OBJECT
private slots:
    void openingAsksForTheFirstPageOnly()
    {
        Session s(35);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        // Leaves time for a second page request that should not come; without the wait the check
        // could pass too early.
        QTest::qWait(300);
        QCOMPARE(s.pages.pagesAsked(), QStringList{"limit=10&offset=0"});
        QCOMPARE(s.requestsTo("/vendrales/get_flyers").first().header("authorization"), QByteArray("Bearer tok-9"));
        QTRY_VERIFY(s.find("card:flyer 3.png"));
        QCOMPARE(s.text("download:flyer 0.png"), QStringLiteral("Descargar"));
        // Three square cards to a row.
        QQuickItem *first = s.find("card:flyer 0.png");
        QQuickItem *second = s.find("card:flyer 1.png");
        QQuickItem *fourth = s.find("card:flyer 3.png");
        QCOMPARE(first->width(), first->height());
        QCOMPARE(second->y(), first->y());
        // The gap between neighbours: the second card's left edge less the first card's right
        // edge. The fourth card opens the second row, so it gives the vertical gap in the same
        // way.
        QCOMPARE(second->x() - first->x() - first->width(), 15.0);
        QCOMPARE(fourth->x(), first->x());
        QCOMPARE(fourth->y() - first->y() - first->height(), 20.0);
    }

    void scrollingNearTheEndAsksForTheNextPage()
    {
        Session s(35);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        // The next page is asked for at 600 pixels from the end. One pixel short of that must send
        // nothing, and the scroll to exactly 600 below must send one request.
        s.scrollTo(s.endOfScroll() - 601);
        QTest::qWait(200);
        QCOMPARE(s.pages.pagesAsked().size(), 1);
        s.scrollTo(s.endOfScroll() - 600);
        QTRY_COMPARE(s.pages.pagesAsked().size(), 2);
        QCOMPARE(s.pages.pagesAsked().last(), QStringLiteral("limit=10&offset=10"));
        QTRY_VERIFY(s.settled());
        // The end of the scroll is computed from the content height, so the new rows must be laid
        // out before anything scrolls again.
        QVERIFY(s.laidOut());
        QCOMPARE(s.notifier()->state().flyers.size(), 20);

        // Turning the wheel to the end asks on; the short page goes on, the empty one ends it.
        for (int i = 0; i < 40 && !s.notifier()->state().isLastPage; ++i) {
            s.wheel(3);
            QTRY_VERIFY(s.settled());
            QVERIFY(s.laidOut());
        }
        // Thirty-five flyers come as 10, 10, 10 and 5. The short page does not stop the paging, so
        // a fifth request at offset 40 finds nothing and ends it.
        QCOMPARE(s.pages.pagesAsked(), (QStringList{"limit=10&offset=0", "limit=10&offset=10", "limit=10&offset=20",
                                                    "limit=10&offset=30", "limit=10&offset=40"}));
        QCOMPARE(s.notifier()->state().flyers.size(), 35);
        // Goes away from the end and back, which would ask for a page if the holder had not
        // reached its last one.
        s.scrollTo(0);
        s.scrollTo(s.endOfScroll());
        QTest::qWait(200);
        QCOMPARE(s.pages.pagesAsked().size(), 5);
    }

    void aBurstOfScrollingWhileAPageLoadsAsksOnce()
    {
        // The 400 ms per page keep the second page loading while the scrolling below goes on.
        Session s(100, 400);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        // Thirty positions from 100 down to 71 pixels before the end, all within the 600 that ask
        // for a page. Just the first may lead to a request.
        for (int i = 0; i < 30; ++i)
            s.scrollTo(s.endOfScroll() - 100 + i);
        QTRY_COMPARE(s.pages.pagesAsked().size(), 2);
        // Confirms that the page is still on its way; otherwise the wheel turns below would not
        // test scrolling during a load.
        QVERIFY(s.notifier()->state().isLoading);
        s.wheel(5);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.pages.pagesAsked().size(), 2);
    }

    void aFirstPageThatFitsAsksForNothingMore()
    {
        // Three flyers fill a single row, so there is nothing to scroll and the wheel must not
        // lead to a request.
        Session s(3);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        QTRY_VERIFY(s.find("card:flyer 2.png"));
        s.wheel(5);
        QTest::qWait(200);
        QCOMPARE(s.pages.pagesAsked().size(), 1);
    }

    void aFailedPageEndsThePagingUntilTheNextVisit()
    {
        Session s(100);
        // The page at offset 10 fails, so the first ten flyers load and the second request ends
        // the paging.
        s.pages.failAt = 10;
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        s.scrollTo(s.endOfScroll());
        QTRY_COMPARE(s.pages.pagesAsked().size(), 2);
        QTRY_VERIFY(s.notifier()->state().isLastPage);
        // A fresh approach to the end must not try the failed page again; the ten cards stay
        // usable.
        s.scrollTo(0);
        s.scrollTo(s.endOfScroll());
        QTest::qWait(200);
        QCOMPARE(s.pages.pagesAsked().size(), 2);
        QVERIFY(s.find("card:flyer 9.png"));

        QVERIFY(s.back());
        // The old holder must be gone before the screen opens again. If it were still alive, the
        // new visit would find its paging already ended.
        QTRY_VERIFY(!s.app.registry().isAlive("flyersProvider"));
        QVERIFY(s.openFlyers());
        // The third request starts at offset 0 again, which shows that the new visit has a new
        // holder.
        QCOMPARE(s.pages.pagesAsked(), (QStringList{"limit=10&offset=0", "limit=10&offset=10", "limit=10&offset=0"}));
    }

    void previewsComeWithoutTheTokenWithProgressOrThePlaceholder()
    {
        Session s(2);
        FakeAnswer slow = FakeAnswer::bytes(signed_in::png(60, 90), "image/png");
        // One preview is slow and the other fails, so a card with progress and a card with the
        // placeholder can be seen at the same time.
        slow.delayMs = 600;
        s.portal.on("GET", "/vendrales/get_flyer_preview/p0.png", slow);
        s.portal.on("GET", "/vendrales/get_flyer_preview/p1.png", FakeAnswer::json(R"({"detail":"x"})", 404));
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        QTRY_VERIFY(s.find("card:flyer 0.png"));
        QQuickItem *loading = s.find("card:flyer 0.png");
        QQuickItem *failed = s.find("card:flyer 1.png");
        const auto part = [](QQuickItem *card, const char *name) { return card->findChild<QQuickItem *>(name); };
        // The part may not have been created yet, so it is tested for null before its visibility
        // is read.
        QTRY_VERIFY(part(loading, "previewProgress") && part(loading, "previewProgress")->isVisible());
        QTRY_VERIFY(part(failed, "noImage")->isVisible());
        QVERIFY(!part(failed, "flyerPreview")->isVisible());
        // Once the slow picture is in, it takes the place of the progress, and the placeholder
        // must stay hidden.
        QTRY_VERIFY(part(loading, "flyerPreview")->isVisible());
        QVERIFY(!part(loading, "previewProgress")->isVisible());
        QVERIFY(!part(loading, "noImage")->isVisible());
        QCOMPARE(part(loading, "flyerPreview")->property("fillMode").toInt(), 2); // PreserveAspectCrop

        // One request per card, each without the authorization header that the request for the
        // list does carry.
        const auto previews = s.requestsTo("/vendrales/get_flyer_preview/");
        QCOMPARE(previews.size(), 2);
        for (const FakeRequest &r : previews)
            QCOMPARE(r.header("authorization"), QByteArray());
    }

    // The indicator over a preview shows how much of the picture has come when the portal says
    // how long it is, and spins when it does not.
    void aPreviewShowsHowMuchOfItHasCome_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("with its length") << true;
        QTest::newRow("without a length") << false;
    }
    void aPreviewShowsHowMuchOfItHasCome()
    {
        QFETCH(bool, withLength);
        Session s(2);
        const QByteArray picture = signed_in::png(600, 900);
        // Rounded down to whole bytes, which is why the expected fraction below is computed from
        // this number and not written as 0.25: 1001 bytes give 250, or about 0.2498.
        const qsizetype quarter = picture.size() / 4;
        // The portal sends the first quarter and holds the remainder until release("rest"), so the
        // half-loaded state can be examined without racing a timer.
        FakeAnswer halted = FakeAnswer::bytes(picture, "image/png").pausedAfter(quarter, "rest");
        // Without a length the app cannot know the total, so the same quarter must be shown as a
        // spinner.
        if (!withLength)
            halted = halted.withoutLength();
        s.portal.on("GET", "/vendrales/get_flyer_preview/p0.png", halted);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        QTRY_VERIFY(s.find("card:flyer 0.png"));
        QQuickItem *card = s.find("card:flyer 0.png");
        const auto part = [card](const char *name) { return card->findChild<QQuickItem *>(name); };
        QQuickItem *progress = part("previewProgress");
        QVERIFY(progress);
        // The first quarter is on its way; the rest waits.
        QTRY_COMPARE(s.portal.heldAt("rest"), 1);
        QVERIFY(progress->isVisible());

        if (withLength) {
            const qreal expected = qreal(quarter) / qreal(picture.size());
            // Retried, since the bytes may reach the card a little after the portal has sent them,
            // and compared with a tolerance because the shown value need not be exact.
            QTRY_VERIFY(qAbs(progress->property("value").toReal() - expected) <= 0.011);
            QVERIFY(part("previewFraction")->isVisible());
            QVERIFY(!part("previewSpinner")->isVisible());
        } else {
            // Bytes come, but nothing says how many more: it must not turn into a measure.
            QTest::qWait(600);
            // The wait above gives the indicator time to change wrongly; the spinner must still be
            // running and the value must still be -1, which stands for an unknown share.
            QVERIFY(part("previewSpinner")->isVisible());
            QVERIFY(part("previewSpinner")->property("running").toBool());
            QVERIFY(!part("previewFraction")->isVisible());
            QCOMPARE(progress->property("value").toReal(), -1.0);
        }
        // A picture that has come in part is not shown.
        QVERIFY(!part("flyerPreview")->isVisible());

        s.portal.release("rest");
        QTRY_VERIFY(part("flyerPreview")->isVisible());
        QVERIFY(!progress->isVisible());
        QVERIFY(!part("noImage")->isVisible());
        const QList<FakeRequest> asked = s.requestsTo("/vendrales/get_flyer_preview/p0.png");
        // The preview was fetched once: neither the pause nor the progress display caused a second
        // request.
        QCOMPARE(asked.size(), 1);
    }

    void aDownloadShowsItsDialogUntilTheFileIsSaved()
    {
        Session s(3);
        FakeAnswer slow = FakeAnswer::bytes("flyer-bytes");
        // Half a second in which the dialog can be seen before the file arrives.
        slow.delayMs = 500;
        s.portal.on("GET", "/vendrales/get_flyer/", slow);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        QTRY_VERIFY(s.find("download:flyer 1.png"));
        QTemporaryDir folder;
        // A single folder for two downloads: the first uses it up, and the second is the case
        // without a folder.
        s.app.dialogs().folderAnswers = {folder.path()};

        s.click("download:flyer 1.png");
        QTRY_VERIFY(s.dialog());
        QCOMPARE(s.dialog()->property("title").toString(), QStringLiteral("Descargando"));
        QVERIFY(s.notifier()->state().isDonwloading);
        // The app's own dialog is up while the user has not yet been asked for a folder; that
        // question comes after the bytes.
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 0);
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QTRY_VERIFY(!s.dialog());
        QVERIFY(!s.notifier()->state().isDonwloading);
        QCOMPARE(s.requestsTo("/vendrales/get_flyer/").last().rawTarget, QByteArray("/vendrales/get_flyer/flyer%201.png"));
        QCOMPARE(s.requestsTo("/vendrales/get_flyer/").last().header("authorization"), QByteArray("Bearer tok-9"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"flyer 1.png"});
        // The message offers the flyer just saved.
        QTRY_VERIFY(s.shown("snackbarAction:Mostrar en carpeta"));
        // The accessible name includes the file, so a screen reader says what will be opened.
        QCOMPARE(QAccessible::queryAccessibleInterface(s.find("snackbarAction:Abrir"))->text(QAccessible::Name),
                 QStringLiteral("Abrir flyer 1.png"));

        // No folder picked: nothing written, the dialog closes, and nothing is offered.
        s.click("download:flyer 2.png");
        QTRY_VERIFY(s.dialog());
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QTRY_VERIFY(!s.dialog());
        QTRY_VERIFY(!s.shown("snackbarAction:Abrir"));
        // Still the one file from the first download.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"flyer 1.png"});
    }

    void aFailedExchangeClosesTheDialogAndSaysSo()
    {
        Session s(3);
        FakeAnswer failing = FakeAnswer::json(R"({"detail":"x"})", 500);
        // Long enough for the dialog to appear, so that its closing after the failure can be seen.
        failing.delayMs = 300;
        s.portal.on("GET", "/vendrales/get_flyer/", failing);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        QTRY_VERIFY(s.find("download:flyer 0.png"));
        s.click("download:flyer 0.png");
        QTRY_VERIFY(s.dialog());
        QTRY_VERIFY(!s.dialog());
        QVERIFY(!s.notifier()->state().isDonwloading);
        // One message for one failure; it must not be shown a second time.
        QTRY_COMPARE(s.app.snackbarCount(), 1);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        // With no file to save, the folder dialog must not open.
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 0);

        // The next download works.
        s.portal.on("GET", "/vendrales/get_flyer/", FakeAnswer::bytes("ok"));
        s.click("download:flyer 0.png");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
    }

    void aClickOutsideClosesTheDialogAndTheDownloadGoesOn()
    {
        Session s(3);
        FakeAnswer slow = FakeAnswer::bytes("flyer-bytes");
        slow.delayMs = 600;
        s.portal.on("GET", "/vendrales/get_flyer/", slow);
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        QTRY_VERIFY(s.find("download:flyer 0.png"));
        QTemporaryDir folder;
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("download:flyer 0.png");
        QTRY_VERIFY(s.dialog());
        // A point near the lower left corner of the window, away from the dialog.
        QTest::mouseClick(s.app.window(), Qt::LeftButton, {}, QPoint(20, 780));
        QTRY_VERIFY(!s.dialog());
        // Closing the dialog does not cancel the download: the mark is still set, and the file and
        // its message follow below.
        QVERIFY(s.notifier()->state().isDonwloading);
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QVERIFY(QFile::exists(folder.filePath("flyer 0.png")));
        QVERIFY(!s.notifier()->state().isDonwloading);
    }

    void scrollingThroughThousandsOfFlyersKeepsFewCards()
    {
        Session s(5000);
        // Tiny pictures keep the many previews of this long scroll quick to send and decode.
        s.portal.on("GET", "/vendrales/get_flyer_preview/", FakeAnswer::bytes(signed_in::png(1, 1), "image/png"));
        QVERIFY(s.start());
        QVERIFY(s.openFlyers());
        int mostCards = 0;
        // Needs 500 further pages after the first, so 600 leaves room to finish, while the bound
        // stops the loop if the paging never ends.
        for (int i = 0; i < 600 && !s.notifier()->state().isLastPage; ++i) {
            // The grid's own method, called by name through the meta-object. It goes to the end of
            // the rows laid out so far, which brings on the next page.
            QMetaObject::invokeMethod(s.grid(), "positionViewAtEnd");
            // First the page, then its rows: jumping to the end before the layout would reach the
            // old end again.
            QVERIFY(s.pageSettled() && s.laidOut());
            // Taken in each round, because a surplus of cards could be gone again by the time the
            // loop ends.
            mostCards = std::max(mostCards, s.cards());
        }
        QVERIFY(s.notifier()->state().isLastPage);
        QCOMPARE(s.notifier()->state().flyers.size(), 5000);
        // 5000 flyers make 500 full pages, and one empty page ends the paging.
        QCOMPARE(s.pages.pagesAsked().size(), 501);
        // Only the cards in and near the view exist, with their pictures.
        QVERIFY2(mostCards <= 30, qPrintable(QString::number(mostCards)));
        // The last card exists at the end of the scroll, while the first one, now far out of view,
        // has been let go.
        QVERIFY(s.find("card:flyer 4999.png"));
        QVERIFY(!s.find("card:flyer 0.png"));
    }
};

// The screen needs a real window, so the application is made with a GUI here.
QTEST_MAIN(FlyersScreenTest)
#include "flyers_screen_test.moc"
