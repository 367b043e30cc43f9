#include "app/registry/registry.h"
#include "features/shared/infrastructure/portal/curl_transfer.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/preference_store.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TezoPlugin)

// Each facility is checked by itself; a failure is reported and start-up goes on.
static void registerPlatformServices()
{
    PreferenceStore probe;
    if (probe.fileName().isEmpty())
        std::fprintf(stderr, "preference store: no per-user settings location\n");
    if (QStandardPaths::writableLocation(QStandardPaths::HomeLocation).isEmpty())
        std::fprintf(stderr, "folder lookup: no home folder\n");
}

int main(int argc, char *argv[])
{
    QApplication::setOrganizationName(QStringLiteral("ClientesTezo"));
    QApplication::setApplicationName(QStringLiteral("clientes-tezo"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    // The command line is read before the window system is reached, so --help, --version
    // and a refused portal URL work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Clientes Tezo: fichas, imagenes, flyers y facturas del portal.\n"
        "Portal URL, first found: --portal-url, the environment variable TEZO_PORTAL_URL,\n"
        "the key portal/url of the settings file, then ") + kDefaultPortalUrl);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portalOption(QStringLiteral("portal-url"),
                                          QStringLiteral("Base URL of the portal server; must end in \"/\"."),
                                          QStringLiteral("URL"));
    parser.addOption(portalOption);
    const QCommandLineOption caOption(QStringLiteral("portal-ca"),
                                      QStringLiteral("CA certificates (PEM) to trust for an https portal, instead of "
                                                     "the system's; also the key portal/ca_file of the settings file."),
                                      QStringLiteral("FILE"));
    parser.addOption(caOption);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "clientes-tezo: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("clientes-tezo %s\n", PROJECT_VERSION);
        return 0;
    }

    QString portalUrl = kDefaultPortalUrl;
    if (const QString stored = PreferenceStore().portalUrl(); !stored.isEmpty())
        portalUrl = stored;
    if (const QString env = qEnvironmentVariable("TEZO_PORTAL_URL"); !env.isEmpty())
        portalUrl = env;
    if (parser.isSet(portalOption))
        portalUrl = parser.value(portalOption);
    if (const auto problem = portalUrlProblem(portalUrl)) {
        std::fprintf(stderr, "clientes-tezo: %s\n", qPrintable(*problem));
        return 2;
    }
    setStartupPortalUrl(portalUrl);
    QString caFile = PreferenceStore().portalCaFile();
    if (parser.isSet(caOption))
        caFile = parser.value(caOption);
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable()) {
        std::fprintf(stderr, "clientes-tezo: cannot read the CA file \"%s\"\n", qPrintable(caFile));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Clientes Tezo"));
    QApplication::setDesktopFileName(QStringLiteral("mx.tezo.ClientesTezo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/packaging/icons/256/clientes-tezo.png")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerPlatformServices();
    QQuickStyle::setStyle(QStringLiteral("Material"));

    CurlTransport::shared().setCaFile(caFile);

    Registry registry;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setProperty("tezoRegistry", QVariant::fromValue<QObject *>(&registry));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Tezo/app/Main.qml")));
    // The transport's library is opened once the login page is on screen, before the first request.
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0))) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [connection] {
                QObject::disconnect(*connection);
                QTimer::singleShot(0, [] { CurlTransport::shared().preload(); });
            },
            Qt::QueuedConnection);
    }
    return app.exec();
}
