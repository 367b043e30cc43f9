// The application's own start-up, as main.cpp does it, stopped at the first frame that shows
// the login page: prints the time since process start and the peak memory so far.
#include "core/registry/registry.h"
#include "bench_support.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <utility>

Q_IMPORT_QML_PLUGIN(TezoPlugin)

// Pages live in the visual tree, not always among QObject children.
static bool hasItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return true;
    for (QQuickItem *child : item->childItems())
        if (hasItem(child, name))
            return true;
    return false;
}

int main(int argc, char *argv[])
{
    QApplication::setOrganizationName(QStringLiteral("ClientesTezoBench"));
    QApplication::setApplicationName(QStringLiteral("clientes-tezo-bench"));
    setStartupPortalUrl(QStringLiteral("http://127.0.0.1:9/"));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/packaging/icons/256/clientes-tezo.png")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    Registry registry;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setProperty("tezoRegistry", QVariant::fromValue<QObject *>(&registry));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [](QObject *root, const QUrl &) {
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (!window) {
            QCoreApplication::exit(1);
            return;
        }
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
            // Only a frame with the login page in it counts; until then ask for the next one.
            if (!hasItem(window->contentItem(), QStringLiteral("loginScreen"))) {
                window->update();
                return;
            }
            static bool reported = false;
            if (std::exchange(reported, true))
                return;
            std::printf("first_frame_ms=%.1f\npeak_kib=%lld\n", bench::sinceLaunch() * 1000, bench::statusKiB("VmHWM"));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    engine.load(QUrl(QStringLiteral("qrc:/Tezo/app/Main.qml")));
    return app.exec();
}
