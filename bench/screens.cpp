// The real window and screens against the loopback portal, driven as a person would:
//   bench_screens flyers URL [PX_PER_STEP]   the flyer grid scrolled from top to end
//   bench_screens invoices URL               the invoices page opened on a large answer
//   bench_screens cycles URL SIGNINS SHEETS  sign-in/sign-out cycles, then sheets searches
//   bench_screens viewer URL [MODEL]         a sheet opened with Ver, then paged through to its end
//   bench_screens large URL [MODEL [SECONDS]]      the same for a large PDF, frames and helpers' memory too
//   bench_screens slow-page URL [MODEL [SECONDS]]  a PDF whose page is slow to draw: frames meanwhile, Escape
//   bench_screens xml URL [ROW [BYTES [SECONDS]]]  an invoice's XML opened with "Ver XML": its text's first frame
// Prints key=value lines for bench/run.sh.
#include "app/router/app_router.h"
#include "app_harness.h"
#include "bench_support.h"
#include "grid_scroll.h"
#include "property_wait.h"
#include "child_memory.h"
#include "file_arrival.h"
#include "features/fichas/presentation/providers/flyers_provider.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "window_frames.h"
#include "watchdog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

namespace {

// The window signed in or out through its own controls.
struct Window {
    explicit Window(const QString &url) : app(url) {}

    QString page() const
    {
        auto *pages = app.window()->findChild<QQuickItem *>(QStringLiteral("pages"));
        if (!pages || pages->property("busy").toBool() || !app.currentPage())
            return QString();
        return app.currentPage()->objectName();
    }
    bool waitPage(const char *name, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return page() == QLatin1String(name); }, ms);
    }
    QQuickItem *find(const QString &objectName) const { return app.item(objectName); }
    bool signIn()
    {
        app.typeInto(QStringLiteral("emailFieldInput"), QStringLiteral("ana@tezo.mx"));
        app.typeInto(QStringLiteral("passwordFieldInput"), QStringLiteral("clave12"));
        app.click(QStringLiteral("loginButton"));
        return waitPage("docsScreen");
    }
    bool signOut()
    {
        app.click(QStringLiteral("logoutButton"));
        return waitPage("loginScreen");
    }

    AppHarness app;
};

QByteArray serverStats(const QString &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url + QStringLiteral("stats"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

long long statValue(const QByteArray &stats, const char *key)
{
    for (const QByteArray &line : stats.split('\n'))
        if (line.startsWith(QByteArray(key) + '='))
            return line.mid(int(qstrlen(key)) + 1).toLongLong();
    return -1;
}

int flyers(const QString &url, double step)
{
    Window w(url);
    if (!w.app.start() || !w.signIn())
        return 1;
    w.app.router().push(QStringLiteral("/download-flyers"));
    if (!w.waitPage("downloadFlyersScreen"))
        return 1;
    auto notifier = [&] { return w.app.registry().read(flyersProvider); };
    QQuickItem *grid = w.find(QStringLiteral("flyersGrid"));
    if (!grid || !QTest::qWaitFor([&] { return grid->property("count").toInt() > 0 && !notifier()->state().isLoading; }))
        return 1;
    // The first page with its pictures on screen.
    QTest::qWait(500);
    const long long firstPageRss = bench::statusKiB("VmRSS");
    bench::resetPeak();

    const bench::ScrollResult r = bench::scrollToEnd(w.app.window(), grid, step, [&] {
        const auto s = notifier()->state();
        return s.isLastPage && !s.isLoading;
    });
    QTest::qWait(300);
    std::printf("flyers=%lld\n", (long long)notifier()->state().flyers.size());
    bench::printScroll(r, firstPageRss);
    return r.ok ? 0 : 1;
}

int invoices(const QString &url)
{
    Window w(url);
    if (!w.app.start() || !w.signIn())
        return 1;
    bench::FrameClock clock;
    clock.attach(w.app.window());
    // A fine timer: a gap between its ticks is the time the event loop could not run.
    QList<double> ticks;
    ticks.reserve(1 << 16);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.append(bench::monotonicSeconds()); });
    tick.start(2);
    w.app.router().push(QStringLiteral("/facturas"));
    QQuickItem *list = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            list = list ? list : w.find(QStringLiteral("facturasList"));
            return list && list->property("count").toInt() > 0;
        },
        30000);
    // The first frame drawn after the rows are there.
    const double rowsAt = bench::monotonicSeconds();
    const bool drawn = shown && QTest::qWaitFor([&] { return clock.lastSwap > rowsAt; }, 5000);
    const double firstFrame = clock.lastSwap;
    QTest::qWait(300);
    tick.stop();
    const double sent = double(statValue(serverStats(url), "invoices_sent_ns")) / 1e9;
    double longest = 0;
    QString stalls;
    for (int i = 1; i < ticks.size(); ++i)
        if (ticks[i] > sent && ticks[i - 1] < firstFrame + 0.3) {
            const double gap = ticks[i] - ticks[i - 1];
            longest = std::max(longest, gap);
            // Where each long one began, after the last byte was sent: which step it was.
            if (gap > 0.03)
                stalls += QStringLiteral("%1@%2 ").arg(gap * 1000, 0, 'f', 0).arg((ticks[i - 1] - sent) * 1000, 0, 'f', 0);
        }
    std::fprintf(stderr, "stalls over 30 ms (ms@start): %s\n", qPrintable(stalls));
    std::printf("ok=%d\nrows=%d\nfirst_rows_ms=%.1f\nlongest_stall_ms=%.1f\npeak_kib=%lld\n", drawn ? 1 : 0,
                list ? list->property("count").toInt() : 0, (firstFrame - sent) * 1000, longest * 1000,
                bench::statusKiB("VmHWM"));
    return drawn ? 0 : 1;
}

int cycles(const QString &url, int signIns, int sheets)
{
    Window w(url);
    if (!w.app.start())
        return 1;
    auto report = [](const char *what, int n) {
        std::printf("%s_rss_kib_%d=%lld\n", what, n, bench::statusKiB("VmRSS"));
        std::fflush(stdout);
    };
    for (int i = 1; i <= signIns; ++i) {
        if (!w.signIn() || !w.signOut()) {
            std::fprintf(stderr, "sign-in cycle %d failed\n", i);
            return 1;
        }
        if (i % 100 == 0 || i == signIns)
            report("signin", i);
    }
    if (!w.signIn())
        return 1;
    for (int i = 1; i <= sheets; ++i) {
        w.app.router().push(QStringLiteral("/download-fichas"));
        if (!w.waitPage("downloadFichasScreen"))
            return 1;
        w.app.typeInto(QStringLiteral("searchField"), QStringLiteral("PX"));
        w.app.press(Qt::Key_Return);
        QQuickItem *list = w.find(QStringLiteral("resultsList"));
        if (!list || !QTest::qWaitFor([&] { return list->property("count").toInt() > 0; })) {
            std::fprintf(stderr, "sheets search %d showed nothing\n", i);
            return 1;
        }
        QTest::qWait(50);
        w.app.router().pop();
        if (!w.waitPage("docsScreen"))
            return 1;
        if (i % 100 == 0 || i == sheets)
            report("sheets", i);
    }
    std::printf("ok=1\n");
    return 0;
}

// Whether a picture under root is still being loaded or drawn off the UI thread.
bool anyImageLoading(QQuickItem *root)
{
    if (root->isVisible() && root->inherits("QQuickImageBase") && root->property("status").toInt() == 2)
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.begin(), children.end(), anyImageLoading);
}

// Drawn and still: no picture under root loading, a frame swapped after `since`, then none for
// `quietMs` (whatever draws the pages, nothing is left to draw).
bool settle(const bench::FrameClock &clock, QQuickItem *root, double since, int quietMs = 150, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            const double last = clock.lastSwap;
            return !anyImageLoading(root) && last > since && bench::monotonicSeconds() - last > quietMs / 1000.0;
        },
        timeoutMs);
}

int viewer(const QString &url, const QString &model)
{
    Window w(url);
    if (!w.app.start() || !w.signIn())
        return 1;
    bench::FrameClock clock;
    clock.attach(w.app.window());
    // Shortcuts reach only the active window; without a window manager nobody activates it.
    w.app.window()->requestActivate();
    if (!QTest::qWaitForWindowActive(w.app.window()))
        std::fprintf(stderr, "the window is not active\n");
    w.app.router().push(QStringLiteral("/download-fichas"));
    if (!w.waitPage("downloadFichasScreen"))
        return 1;
    w.app.typeInto(QStringLiteral("searchField"), model);
    w.app.press(Qt::Key_Return);
    const QString name = model + QStringLiteral("-0.pdf");
    QQuickItem *list = w.find(QStringLiteral("resultsList"));
    if (!list || !QTest::qWaitFor([&] { return list->property("count").toInt() > 0 && w.find("view:" + name); })
        || !settle(clock, w.app.window()->contentItem(), 0)) {
        std::fprintf(stderr, "the sheets page did not list %s\n", qPrintable(name));
        return 1;
    }
    // The list with its previews drawn: what the viewer adds is measured from here.
    const long long before = bench::statusKiB("VmRSS");
    bench::resetPeak();
    const double pressed = bench::monotonicSeconds();
    w.app.click("view:" + name);
    QQuickItem *screen = w.app.currentPage();
    if (!screen || screen->objectName() != QLatin1String("viewerScreen")) {
        std::fprintf(stderr, "Ver did not open the viewer\n");
        return 1;
    }
    bench::PropertyWait drawn;
    if (!drawn.wait(screen, "firstPageDrawn", 30000)) {
        std::fprintf(stderr, "the first page was never drawn\n");
        return 1;
    }
    const double firstPageMs = (drawn.at - pressed) * 1000;

    // Top to bottom, one page at a time, each drawn before the next key.
    QPointer<QQuickItem> label;
    auto labelIs = [&](int page, int pages) {
        if (!label)
            label = w.find(QStringLiteral("pageLabel"));
        return label && label->property("text").toString() == QStringLiteral("Página %1 de %2").arg(page).arg(pages);
    };
    int pages = 0;
    if (!QTest::qWaitFor([&] {
            if (!label)
                label = w.find(QStringLiteral("pageLabel"));
            const QStringList words = label ? label->property("text").toString().split(' ') : QStringList();
            pages = words.size() == 4 ? words[3].toInt() : 0;
            return pages > 0 && labelIs(1, pages);
        })
        || !settle(clock, screen, 0)) {
        std::fprintf(stderr, "no page count on the viewer\n");
        return 1;
    }
    const double pagingFrom = bench::monotonicSeconds();
    int shown = 1;
    for (int page = 2; page <= pages; ++page) {
        const double keyAt = bench::monotonicSeconds();
        w.app.press(Qt::Key_PageDown);
        if (!QTest::qWaitFor([&] { return labelIs(page, pages); }) || !settle(clock, screen, keyAt)) {
            std::fprintf(stderr, "page %d of %d was not shown (%s)\n", page, pages,
                         label ? qPrintable(label->property("text").toString()) : "no label");
            break;
        }
        shown = page;
        // Where the peak comes from: growth page by page, or one burst.
        std::fprintf(stderr, "page %d rss_kib=%lld hwm_kib=%lld\n", page, bench::statusKiB("VmRSS"), bench::statusKiB("VmHWM"));
    }
    const double pagingS = bench::monotonicSeconds() - pagingFrom;
    const long long peak = bench::statusKiB("VmHWM");
    std::printf("ok=%d\nfirst_page_ms=%.1f\npages=%d\npages_shown=%d\npaging_s=%.2f\nrss_before_kib=%lld\npeak_kib=%lld\n",
                shown == pages ? 1 : 0, firstPageMs, pages, shown, pagingS, before, peak);
    return shown == pages ? 0 : 1;
}

// The event loop run for that long, never asleep (QTest::qWait sleeps between its turns).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A window held this many seconds past a step's own time limit ends the program (bench::Watchdog).
constexpr int kHeldMargin = 30;

// The sheets page with a search for `model` listed and its previews drawn, the window active
// (shortcuts reach only the active window; without a window manager nobody activates it).
bool sheetsListed(Window &w, const bench::FrameClock &clock, const QString &model)
{
    w.app.window()->requestActivate();
    if (!QTest::qWaitForWindowActive(w.app.window()))
        std::fprintf(stderr, "the window is not active\n");
    w.app.router().push(QStringLiteral("/download-fichas"));
    if (!w.waitPage("downloadFichasScreen"))
        return false;
    w.app.typeInto(QStringLiteral("searchField"), model);
    w.app.press(Qt::Key_Return);
    const QString name = model + QStringLiteral("-0.pdf");
    QQuickItem *list = w.find(QStringLiteral("resultsList"));
    if (!list || !QTest::qWaitFor([&] { return list->property("count").toInt() > 0 && w.find("view:" + name); })
        || !settle(clock, w.app.window()->contentItem(), 0)) {
        std::fprintf(stderr, "the sheets page did not list %s\n", qPrintable(name));
        return false;
    }
    return true;
}

// "drawn" or "not_drawn" once page `index` has its picture or says it could not have one; ""
// while it waits (or is not made).
QString pageState(QQuickItem *screen, int index)
{
    QQuickItem *page = AppHarness::findIn(screen, QStringLiteral("page:%1").arg(index));
    QQuickItem *picture = page ? AppHarness::findIn(page, QStringLiteral("pageImage")) : nullptr;
    if (!picture)
        return QString();
    switch (picture->property("status").toInt()) {
    case 1: // Image.Ready
        return QStringLiteral("drawn");
    case 3: // Image.Error
        return QStringLiteral("not_drawn");
    }
    return QString();
}

// What became of a PDF opened with Ver: its first page drawn, or said not drawn, the document
// refused or not fetched; "" while none of these.
QString outcomeOf(QQuickItem *screen)
{
    if (screen->property("firstPageDrawn").toBool())
        return QStringLiteral("drawn");
    if (AppHarness::findIn(screen, QStringLiteral("unreadableNotice")))
        return QStringLiteral("refused");
    if (AppHarness::findIn(screen, QStringLiteral("failedNotice")))
        return QStringLiteral("failed");
    return pageState(screen, 0);
}

int outcomeCode(const QString &outcome)
{
    // For bench/run.sh's medians: 1 only for the first page drawn.
    return outcome == QLatin1String("drawn") ? 1 : 0;
}

// A large PDF opened with Ver and paged to its end with PgDown: the time to its first page, the
// longest frame on the way, and the memory of the client and of the processes it starts.
int largeDocument(const QString &url, const QString &model, int timeoutS)
{
    Window w(url);
    if (!w.app.start() || !w.signIn())
        return 1;
    bench::FrameClock clock;
    clock.attach(w.app.window());
    if (!sheetsListed(w, clock, model))
        return 1;
    const long long before = bench::statusKiB("VmRSS");
    bench::resetPeak();
    bench::ChildMemory helpers;
    std::optional<bench::WindowFrames> frames(std::in_place, w.app.window());
    std::optional<bench::Watchdog> dog(std::in_place, timeoutS + kHeldMargin);
    const double pressed = bench::monotonicSeconds();
    w.app.click("view:" + model + QStringLiteral("-0.pdf"));
    QQuickItem *screen = w.app.currentPage();
    if (!screen || screen->objectName() != QLatin1String("viewerScreen")) {
        std::fprintf(stderr, "Ver did not open the viewer\n");
        return 1;
    }
    bench::Until opened;
    opened.run(w.app.window(), [&] { return !outcomeOf(screen).isEmpty(); }, timeoutS * 1000, screen, "firstPageDrawn");
    const QString outcome = opened.at > 0 ? outcomeOf(screen) : QStringLiteral("timeout");
    dog.reset();
    std::printf("outcome=%s\nopened=%d\noutcome_ms=%.1f\nopening_longest_frame_ms=%.1f\nopening_longest_began_ms=%.1f\n",
                qPrintable(outcome), outcomeCode(outcome),
                ((opened.at > 0 ? opened.at : bench::monotonicSeconds()) - pressed) * 1000, frames->longestMs(),
                frames->longestBeganMs());
    if (outcome == QLatin1String("drawn"))
        std::printf("first_page_ms=%.1f\n", (opened.at - pressed) * 1000);
    std::fflush(stdout);

    int pages = 0, shown = 0, notDrawn = 0;
    QPointer<QQuickItem> label;
    auto labelIs = [&](int page) {
        if (!label)
            label = w.find(QStringLiteral("pageLabel"));
        return label && label->property("text").toString() == QStringLiteral("Página %1 de %2").arg(page).arg(pages);
    };
    if (outcome == QLatin1String("drawn")) {
        label = w.find(QStringLiteral("pageLabel"));
        const QStringList words = label ? label->property("text").toString().split(' ') : QStringList();
        pages = words.size() == 4 ? words[3].toInt() : 0;
        shown = pages > 0 ? 1 : 0;
    }
    // Each page, once its picture is there (or said not to be), is shown in a frame before the
    // next key: a person paging as fast as the pages come.
    frames.emplace(w.app.window());
    const double pagingFrom = bench::monotonicSeconds();
    for (int page = 2; shown > 0 && page <= pages; ++page) {
        dog.emplace(timeoutS + kHeldMargin);
        w.app.press(Qt::Key_PageDown);
        double readyAt = 0;
        bench::Until ready;
        ready.run(w.app.window(),
                  [&] {
                      if (readyAt == 0 && labelIs(page) && !pageState(screen, page - 1).isEmpty())
                          readyAt = bench::monotonicSeconds();
                      return readyAt > 0 && clock.lastSwap > readyAt;
                  },
                  timeoutS * 1000);
        if (ready.at == 0) {
            std::fprintf(stderr, "page %d of %d was not shown (%s)\n", page, pages,
                         label ? qPrintable(label->property("text").toString()) : "no label");
            break;
        }
        notDrawn += pageState(screen, page - 1) == QLatin1String("not_drawn") ? 1 : 0;
        shown = page;
    }
    dog.reset();
    const double pagingS = bench::monotonicSeconds() - pagingFrom;
    const double pagingLongest = frames->longestMs();
    const long long peak = bench::statusKiB("VmHWM");
    helpers.stop();
    const bench::ChildMemory::Peaks p = helpers.peaks();
    if (pages > 0)
        std::printf("paging_longest_frame_ms=%.1f\npaging_longest_began_ms=%.1f\npaging_s=%.2f\n", pagingLongest,
                    frames->longestBeganMs(), pagingS);
    std::printf("ok=1\npages=%d\npages_shown=%d\npages_not_drawn=%d\nrss_before_kib=%lld\npeak_kib=%lld\n"
                "helper_processes=%d\nhelper_peak_kib=%lld\nhelpers_together_kib=%lld\n",
                pages, shown, notDrawn, before, peak, p.processes, p.largestKiB, p.togetherKiB);
    return 0;
}

// A PDF whose one page is slow to draw, opened with Ver: the longest window frame from the click
// until the page is drawn, said not drawn, or the time is up. Then opened again and left with
// Escape while its page is being drawn: how long until the list is the page on top, and the
// longest window frame in the second after the key.
int slowPage(const QString &url, const QString &model, int timeoutS)
{
    Window w(url);
    if (!w.app.start() || !w.signIn())
        return 1;
    bench::FrameClock clock;
    clock.attach(w.app.window());
    if (!sheetsListed(w, clock, model))
        return 1;
    const QString view = "view:" + model + QStringLiteral("-0.pdf");
    QQuickItem *screen = nullptr;
    auto openViewer = [&] {
        w.app.click(view);
        screen = w.app.currentPage();
        if (!screen || screen->objectName() != QLatin1String("viewerScreen")) {
            std::fprintf(stderr, "Ver did not open the viewer\n");
            return false;
        }
        return true;
    };
    // Held past this, the whole program ends and says so.
    std::optional<bench::Watchdog> dog(std::in_place, timeoutS + kHeldMargin);
    std::optional<bench::WindowFrames> frames(std::in_place, w.app.window());
    const double pressed = bench::monotonicSeconds();
    if (!openViewer())
        return 1;
    bench::Until opened;
    opened.run(w.app.window(), [&] { return !outcomeOf(screen).isEmpty(); }, timeoutS * 1000, screen, "firstPageDrawn");
    const QString outcome = opened.at > 0 ? outcomeOf(screen) : QStringLiteral("timeout");
    std::printf("outcome=%s\ndrawn=%d\noutcome_ms=%.1f\nlongest_frame_ms=%.1f\nlongest_began_ms=%.1f\nframes=%d\n",
                qPrintable(outcome), outcomeCode(outcome),
                ((opened.at > 0 ? opened.at : bench::monotonicSeconds()) - pressed) * 1000, frames->longestMs(),
                frames->longestBeganMs(), frames->count());
    std::fflush(stdout);
    w.app.press(Qt::Key_Escape);
    if (!w.waitPage("downloadFichasScreen", timeoutS * 1000)) {
        std::fprintf(stderr, "Escape did not return to the list\n");
        return 1;
    }

    // Again, left while drawing: once the viewer counts the page, before it is drawn.
    dog.emplace(timeoutS + kHeldMargin);
    if (!openViewer())
        return 1;
    QPointer<QQuickItem> label;
    bench::Until counted;
    counted.run(w.app.window(),
                [&] {
                    if (!label)
                        label = AppHarness::findIn(screen, QStringLiteral("pageLabel"));
                    return (label && label->property("text").toString() == QStringLiteral("Página 1 de 1"))
                           || !outcomeOf(screen).isEmpty();
                },
                timeoutS * 1000);
    const QString before = outcomeOf(screen);
    frames.emplace(w.app.window());
    const double escapeAt = bench::monotonicSeconds();
    w.app.press(Qt::Key_Escape);
    bench::Until back;
    back.run(w.app.window(),
             [&] {
                 QQuickItem *page = w.app.currentPage();
                 return page && page->objectName() == QLatin1String("downloadFichasScreen");
             },
             timeoutS * 1000);
    runFor(1000);
    std::printf("ok=1\nescape_while=%s\nescape_ms=%.1f\nescape_longest_frame_ms=%.1f\n",
                before.isEmpty() ? "drawing" : qPrintable(before), back.at > 0 ? (back.at - escapeAt) * 1000 : -1.0,
                frames->longestMs());
    dog.reset();
    return 0;
}

// Whether a visible text under root begins with `start`, read without copying a long text.
bool textShown(QQuickItem *root, const QString &start)
{
    if (!root->isVisible())
        return false;
    QString head;
    if (root->inherits("QQuickTextEdit"))
        QMetaObject::invokeMethod(root, "getText", Q_RETURN_ARG(QString, head), Q_ARG(int, 0), Q_ARG(int, int(start.size())));
    else if (root->inherits("QQuickText") || root->inherits("QQuickTextInput"))
        head = root->property("text").toString().left(start.size());
    if (!head.isEmpty() && head == start)
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *c) { return textShown(c, start); });
}

// An invoice's XML opened with "Ver XML" from the invoices page: from the moment all its bytes
// are in the client's cache file to the first frame that shows its text.
int invoiceXml(const QString &url, int row, long long xmlBytes, int timeoutS)
{
    Window w(url);
    if (!w.app.start() || !w.signIn())
        return 1;
    bench::FrameClock clock;
    clock.attach(w.app.window());
    w.app.window()->requestActivate();
    if (!QTest::qWaitForWindowActive(w.app.window()))
        std::fprintf(stderr, "the window is not active\n");
    w.app.router().push(QStringLiteral("/facturas"));
    QQuickItem *list = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                list = list ? list : w.find(QStringLiteral("facturasList"));
                QQuickItem *button = w.find(QStringLiteral("viewXml:%1").arg(row));
                return list && list->property("count").toInt() > 0 && button && button->isEnabled();
            },
            60000)
        || !settle(clock, w.app.window()->contentItem(), 0)) {
        std::fprintf(stderr, "the invoices page showed no invoice with an XML\n");
        return 1;
    }
    bench::WindowFrames frames(w.app.window());
    std::optional<bench::Watchdog> dog(std::in_place, timeoutS + kHeldMargin);
    // The download is whole when the cache holds a file of the XML's size.
    const bench::FileArrival arrived(downloadCacheRoot().toStdString(), xmlBytes);
    const double pressed = bench::monotonicSeconds();
    w.app.click(QStringLiteral("viewXml:%1").arg(row));
    // The first window frame after the text was seen under the viewer shows it.
    double seenAt = 0;
    bench::Until drawn;
    drawn.run(w.app.window(),
              [&] {
                  QQuickItem *screen = w.app.currentPage();
                  if (seenAt == 0 && screen && screen->objectName() == QLatin1String("viewerScreen")
                      && textShown(screen, QStringLiteral("<?xml")))
                      seenAt = bench::monotonicSeconds();
                  return seenAt > 0 && frames.firstAfter(seenAt) > 0;
              },
              timeoutS * 1000);
    const double firstFrame = seenAt > 0 ? frames.firstAfter(seenAt) : 0;
    dog.reset();
    // The window after the text is on screen, as with the invoices page.
    if (firstFrame > 0)
        runFor(300);
    const double longest = frames.longestMs();
    const double longestBegan = frames.longestBeganMs();
    const QByteArray stats = serverStats(url);
    const double sent = double(statValue(stats, "xml_sent_ns")) / 1e9;
    const double got = arrived.at();
    const bool ok = firstFrame > 0 && got > 0 && statValue(stats, "xml_downloads") == 1;
    std::printf("ok=%d\nfirst_text_frame_ms=%.1f\nfrom_click_ms=%.1f\narrival_ms=%.1f\nsent_to_arrival_ms=%.1f\n"
                "longest_frame_ms=%.1f\nlongest_began_ms=%.1f\n",
                ok ? 1 : 0, (firstFrame - got) * 1000, (firstFrame - pressed) * 1000, (got - pressed) * 1000,
                (got - sent) * 1000, longest, longestBegan);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The application's own object: file dialogs need Qt Widgets.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_screens flyers URL [PX_PER_STEP] | invoices URL | cycles URL SIGNINS SHEETS"
                             " | viewer URL [MODEL] | large URL [MODEL [SECONDS]] | slow-page URL [MODEL [SECONDS]]"
                             " | xml URL [ROW [BYTES [SECONDS]]]\n");
        return 2;
    }
    int rc = 2;
    if (args[1] == QLatin1String("flyers"))
        rc = flyers(args[2], args.size() > 3 ? args[3].toDouble() : 200);
    else if (args[1] == QLatin1String("invoices"))
        rc = invoices(args[2]);
    else if (args[1] == QLatin1String("cycles"))
        rc = cycles(args[2], args.value(3, QStringLiteral("1000")).toInt(), args.value(4, QStringLiteral("1000")).toInt());
    else if (args[1] == QLatin1String("viewer"))
        rc = viewer(args[2], args.value(3, QStringLiteral("CATALOGO")));
    else if (args[1] == QLatin1String("large"))
        rc = largeDocument(args[2], args.value(3, QStringLiteral("GRANDE")), args.value(4, QStringLiteral("120")).toInt());
    else if (args[1] == QLatin1String("slow-page"))
        rc = slowPage(args[2], args.value(3, QStringLiteral("SOMBRA")), args.value(4, QStringLiteral("60")).toInt());
    else if (args[1] == QLatin1String("xml"))
        rc = invoiceXml(args[2], args.value(3, QStringLiteral("0")).toInt(), args.value(4, QStringLiteral("8388608")).toLongLong(),
                        args.value(5, QStringLiteral("120")).toInt());
    std::fflush(stdout);
    return rc;
}
