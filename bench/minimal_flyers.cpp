// The yardstick for the flyer grid: MinimalFlyers.qml scrolled top to end exactly as
// bench_screens scrolls the application's grid.
//   bench_minimal_flyers URL COUNT [PX_PER_STEP]
#include "bench_support.h"
#include "grid_scroll.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTest>

#include <cstdio>
#include <malloc.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_minimal_flyers URL COUNT [PX_PER_STEP]\n");
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("portalUrl"), args[1]);
    engine.rootContext()->setContextProperty(QStringLiteral("flyerCount"), args[2].toInt());
    // BENCH_QML: a variant of the grid from a file, to find what a frame costs.
    const QString variant = qEnvironmentVariable("BENCH_QML");
    engine.load(variant.isEmpty() ? QUrl(QStringLiteral("qrc:/bench/MinimalFlyers.qml")) : QUrl::fromLocalFile(variant));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    auto *grid = window->findChild<QQuickItem *>(QStringLiteral("flyersGrid"));
    if (!grid)
        return 1;
    // The first rows with their pictures on screen, as for the application.
    QTest::qWait(500);
    const long long firstPageRss = bench::statusKiB("VmRSS");
    bench::resetPeak();
    const auto r = bench::scrollToEnd(window, grid, args.value(3, QStringLiteral("200")).toDouble(), [] { return true; });
    QTest::qWait(300);
    if (qEnvironmentVariableIsSet("BENCH_TRIM")) {
        std::fprintf(stderr, "rss before trim %lld\n", bench::statusKiB("VmRSS"));
        malloc_trim(0);
        std::fprintf(stderr, "rss after trim %lld\n", bench::statusKiB("VmRSS"));
    }
    std::printf("flyers=%d\n", grid->property("count").toInt());
    bench::printScroll(r, firstPageRss);
    return r.ok ? 0 : 1;
}
