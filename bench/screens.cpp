// The real window and screens against the loopback portal, driven as a person would:
//   bench_screens flyers URL [PX_PER_STEP]   the flyer grid scrolled from top to end
//   bench_screens invoices URL               the invoices page opened on a large answer
//   bench_screens cycles URL SIGNINS SHEETS  sign-in/sign-out cycles, then sheets searches
//   bench_screens viewer URL [MODEL]         a sheet opened with Ver, then paged through to its end
// Prints key=value lines for bench/run.sh.
#include "app/router/app_router.h"
#include "app_harness.h"
#include "bench_support.h"
#include "grid_scroll.h"
#include "property_wait.h"
#include "features/fichas/presentation/providers/flyers_provider.h"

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
#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    // The application's own object: file dialogs need Qt Widgets.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_screens flyers URL [PX_PER_STEP] | invoices URL | cycles URL SIGNINS SHEETS | viewer URL [MODEL]\n");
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
    std::fflush(stdout);
    return rc;
}
