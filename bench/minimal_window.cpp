// The yardstick for start-up: one Qt Quick Controls page in the same style with two fields,
// a button and an image. Prints the time since process start to its first frame.
#include "bench_support.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <utility>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [](QObject *root, const QUrl &) {
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (!window) {
            QCoreApplication::exit(1);
            return;
        }
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool reported = false;
            if (std::exchange(reported, true))
                return;
            std::printf("first_frame_ms=%.1f\npeak_kib=%lld\n", bench::sinceLaunch() * 1000, bench::statusKiB("VmHWM"));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    engine.load(QUrl(QStringLiteral("qrc:/bench/MinimalWindow.qml")));
    return app.exec();
}
