/*
 * Turns the command line, the environment and two settings files into one set of connection
 * choices, then opens the window with them. The portal address is chosen first, because the search
 * for a proxy in the environment depends on it. Settings that are refused end the run with status
 * 2 before the log, the window system or the transport is touched. After that the order is fixed:
 * application object, style, transport settings, registry, then the QML that uses them.
 */
#include "core/registry/registry.h"
#include "features/shared/infrastructure/dialogs/qt_translations.h"
#include "features/shared/infrastructure/logging/run_log.h"
#include "features/shared/infrastructure/portal/curl_transfer.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "features/shared/infrastructure/preference_store.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// A statically linked QML module is dropped by the linker unless something refers to it. This
// reference keeps it in the program and registers its types before main runs.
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

namespace {

// The section [portal] of one settings file, read once, by itself.
struct PortalSettings {
    // Path QSettings uses for this scope, whether or not the file exists; messages and the help
    // name it.
    QString file;
    QString url;
    QString caFile;
    QString proxy;
    // Kept as text, so that readLimit can tell a missing key from a bad number and quote what was
    // written.
    QString connectSeconds;
    QString stallSeconds;
};

PortalSettings portalSettings(QSettings::Scope scope)
{
    QSettings settings(QSettings::IniFormat, scope, QStringLiteral("ClientesTezo"), QStringLiteral("clientes-tezo"));
    // With fallbacks on, a key missing from the user's file would be answered from the machine's.
    // The value would then be reported under the wrong file, and the order of choice would be
    // lost.
    settings.setFallbacksEnabled(false);
    const auto value = [&settings](const char *key) {
        return settings.value(QStringLiteral("portal/") + QLatin1String(key)).toString();
    };
    return {settings.fileName(), value("url"), value("ca_file"), value("proxy"), value("connect_seconds"),
            value("stall_seconds")};
}

// Filled in two steps: choosePortal sets everything but the proxy, then main adds the result of
// chooseProxy, which reads the address and both settings from here.
struct PortalChoice {
    PortalSettings user;
    PortalSettings machine;
    QString url;
    // Where the address came from: an option, a variable, a file path or "de fabrica". It is shown
    // beside the address in the help and in a refusal.
    QString source;
    QString caFile; // the user's, else the machine's; the option still comes first
    ProxyChoice proxy;
};

// The first that names one: the option, the user's settings file, the machine's, the environment.
// "none" in any of the first three turns proxies off.
ProxyChoice chooseProxy(const PortalChoice &portal, const QString &fromOption)
{
    const std::pair<QString, QString> candidates[] = {
        {fromOption, QStringLiteral("--proxy")},
        {portal.user.proxy, portal.user.file},
        {portal.machine.proxy, portal.machine.file},
    };
    for (const auto &[url, source] : candidates) {
        // "none" ends the search with an empty address but keeps its source. With " None " in the
        // user's file and a proxy in the machine's, the result is no proxy, credited to the user's
        // file, and the environment is not asked.
        if (url.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            return {{}, source};
        if (!url.isEmpty())
            return {url, source};
    }
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The portal's address goes along because the variable that applies depends on its scheme, and
    // no_proxy is matched against its host. An unset variable reads as an empty string.
    return proxyFromEnvironment(QUrl(portal.url),
                                [&env](const char *name) { return env.value(QString::fromLatin1(name)); });
}

// The value can be used even when there is a problem, since it is then the default; main still
// stops on a problem that is not empty.
struct Limit {
    std::chrono::milliseconds value;
    QString problem;
};

// A whole number of seconds from the user's settings file, else the machine's, else the default.
Limit readLimit(const QString &user, const QString &machine, const PortalChoice &portal, const char *key,
                std::chrono::milliseconds fallback)
{
    // The source is settled before the number is read, so a bad user value is not replaced by a
    // good machine one. User "abc" with machine "30" gives the default and a problem that names
    // the user's file.
    const QString text = !user.isEmpty() ? user : machine;
    if (text.isEmpty())
        return {fallback, {}};
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    // " 15 " is accepted as 15 and becomes 15000 ms. "0", "1.5", "86401" and a value of blanks
    // alone are refused.
    if (ok && seconds >= 1 && seconds <= 86400)
        return {std::chrono::seconds(seconds), {}};
    // One arg call with all three values fills the places in a single pass, so a "%3" inside the
    // quoted text stays as written.
    return {fallback, QStringLiteral("%1 en [portal] debe ser un numero de segundos entre 1 y 86400: \"%2\" (%3)")
                          .arg(QLatin1String(key), text, !user.isEmpty() ? portal.user.file : portal.machine.file)};
}

// The first that names one: the option, the environment, the user's settings file, the
// machine's settings file, the address built in.
PortalChoice choosePortal(const QString &fromOption)
{
    PortalChoice choice{portalSettings(QSettings::UserScope), portalSettings(QSettings::SystemScope), {}, {}, {}};
    const QString env = qEnvironmentVariable("TEZO_PORTAL_URL");
    // Only emptiness is tested here. The first address that is not empty wins even if it is
    // malformed, and main then refuses it with its source instead of trying the next one. A
    // variable set to nothing counts as unset.
    const std::pair<QString, QString> candidates[] = {
        {fromOption, QStringLiteral("--portal-url")},
        {env, QStringLiteral("TEZO_PORTAL_URL")},
        {choice.user.url, choice.user.file},
        {choice.machine.url, choice.machine.file},
        {kDefaultPortalUrl, QStringLiteral("de fabrica")},
    };
    for (const auto &[url, source] : candidates) {
        if (!url.isEmpty()) {
            choice.url = url;
            choice.source = source;
            break;
        }
    }
    choice.caFile = !choice.user.caFile.isEmpty() ? choice.user.caFile : choice.machine.caFile;
    return choice;
}

QString helpText(const PortalChoice &portal)
{
    // All nine values go into one arg call: %1 and %2 are repeated in the text, and an address may
    // itself hold sequences such as "%20", which chained calls could take for places to fill.
    return QStringLiteral(
               "Uso: clientes-tezo [opciones]\n"
               "Clientes Tezo: fichas tecnicas, imagenes, flyers y facturas del portal.\n"
               "\n"
               "Opciones:\n"
               "  --portal-url URL       direccion del portal: http:// o https://, termina en \"/\"\n"
               "  --portal-ca ARCHIVO    certificados (PEM) de la autoridad de un portal https,\n"
               "                         en lugar de los del sistema (o ca_file en [portal])\n"
               "  --proxy URL            proxy hacia el portal (http://host:puerto), o none\n"
               "                         para ir sin proxy\n"
               "  -h, --help             muestra esta ayuda\n"
               "  -v, --version          muestra la version\n"
               "\n"
               "La direccion del portal es la primera que se encuentre de:\n"
               "  1. la opcion --portal-url\n"
               "  2. la variable de entorno TEZO_PORTAL_URL\n"
               "  3. la clave url de [portal] en %1\n"
               "  4. la clave url de [portal] en %2\n"
               "  5. la de fabrica: %3\n"
               "\n"
               "El proxy es el primero que se encuentre de:\n"
               "  1. la opcion --proxy\n"
               "  2. la clave proxy de [portal] en %1\n"
               "  3. la clave proxy de [portal] en %2\n"
               "  4. las variables de entorno https_proxy o http_proxy (segun el portal) y\n"
               "     all_proxy, en minusculas o mayusculas, salvo que no_proxy nombre al portal\n"
               "  none en 1, 2 o 3 quiere decir sin proxy.\n"
               "\n"
               "Portal en uso: %4 (%5)\n"
               "Proxy en uso: %6 (%7)\n"
               "Registro de esta ejecucion: %8 (la anterior: %9)\n")
        .arg(portal.user.file, portal.machine.file, kDefaultPortalUrl, portal.url, portal.source,
             portal.proxy.url.isEmpty() ? QStringLiteral("ninguno") : proxyForDisplay(portal.proxy.url),
             portal.proxy.source, RunLog::defaultDir() + QStringLiteral("/clientes-tezo.log"),
             RunLog::defaultDir() + QStringLiteral("/clientes-tezo.1.log"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Static setters, usable before the application object exists. They come first because Qt
    // derives per-application folders and default settings locations from these names.
    QApplication::setOrganizationName(QStringLiteral("ClientesTezo"));
    QApplication::setApplicationName(QStringLiteral("clientes-tezo"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    // The command line is read before the window system is reached, so --help, --version
    // and a refused portal URL work without a display. It speaks the interface's Spanish.
    QStringList arguments;
    // Taken from argv because QCoreApplication::arguments() needs an application object. The
    // program's name stays in front, where the parser expects it and skips it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // The value name is what makes an option take a value; help and version have none.
    // Descriptions are left empty because helpText writes the whole help.
    const QCommandLineOption portalOption(QStringLiteral("portal-url"), QString(), QStringLiteral("URL"));
    const QCommandLineOption caOption(QStringLiteral("portal-ca"), QString(), QStringLiteral("ARCHIVO"));
    const QCommandLineOption proxyOption(QStringLiteral("proxy"), QString(), QStringLiteral("URL"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({portalOption, caOption, proxyOption, helpOption, versionOption});
    // parse() only reports failure, whereas process() would print Qt's own message and exit by
    // itself. With no unknown name to show, the failure is an option lacking its value.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            std::fprintf(stderr, "clientes-tezo: opcion desconocida: %s\n", qPrintable(unknown.first()));
        else
            std::fprintf(stderr, "clientes-tezo: falta el valor de una opcion (--portal-url URL, --portal-ca ARCHIVO, "
                                 "--proxy URL)\n");
        std::fprintf(stderr, "Pruebe clientes-tezo --help\n");
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "clientes-tezo: argumento inesperado: %s\n", qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(versionOption)) {
        std::printf("clientes-tezo %s\n", PROJECT_VERSION);
        return 0;
    }

    // An option that is absent or given as "--portal-url=" yields an empty string, so the search
    // moves on to the next source.
    PortalChoice portal = choosePortal(parser.isSet(portalOption) ? parser.value(portalOption) : QString());
    // Must follow choosePortal, since it reads both settings files' proxies and the chosen address
    // from portal.
    portal.proxy = chooseProxy(portal, parser.isSet(proxyOption) ? parser.value(proxyOption) : QString());
    // Answered after the choices but before they are checked, so the help can show which address
    // is in use, and from where, even when a normal start would refuse it.
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(helpText(portal)), stdout);
        return 0;
    }
    if (const auto problem = portalUrlProblem(portal.url)) {
        std::fprintf(stderr, "clientes-tezo: %s (%s)\n", qPrintable(*problem), qPrintable(portal.source));
        return 2;
    }
    setStartupPortalUrl(portal.url);
    // Unlike the address, an option given as "--portal-ca=" still counts: it sets aside the file
    // named in the settings and leaves the path empty.
    const QString caFile = parser.isSet(caOption) ? parser.value(caOption) : portal.caFile;
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable()) {
        std::fprintf(stderr, "clientes-tezo: no se puede leer el archivo de certificados \"%s\"\n", qPrintable(caFile));
        return 2;
    }
    // A proxy from the environment is passed on as it stands, as other programs do with it.
    if (!portal.proxy.fromEnvironment && !portal.proxy.url.isEmpty()) {
        if (const auto problem = proxyUrlProblem(portal.proxy.url)) {
            std::fprintf(stderr, "clientes-tezo: %s (%s)\n", qPrintable(*problem), qPrintable(portal.proxy.source));
            return 2;
        }
    }
    const Limit connectLimit = readLimit(portal.user.connectSeconds, portal.machine.connectSeconds, portal,
                                         "connect_seconds", CurlTransport::kDefaultConnectLimit);
    const Limit stallLimit = readLimit(portal.user.stallSeconds, portal.machine.stallSeconds, portal,
                                       "stall_seconds", CurlTransport::kDefaultStallLimit);
    // Both limits are read before either is reported; if both are wrong, only the connect one is
    // printed.
    for (const Limit &limit : {connectLimit, stallLimit}) {
        if (!limit.problem.isEmpty()) {
            std::fprintf(stderr, "clientes-tezo: %s\n", qPrintable(limit.problem));
            return 2;
        }
    }

    // Reached only by runs that will go on, so --help, --version and refused settings leave the
    // log alone. A log that cannot be opened is reported and does not stop the program.
    if (!RunLog::shared().open(RunLog::defaultDir()))
        std::fprintf(stderr, "clientes-tezo: no se puede escribir el registro en %s\n", qPrintable(RunLog::defaultDir()));
    RunLog::shared().write(QStringLiteral("inicio clientes-tezo %1, portal %2, proxy %3 (%4)")
                               .arg(QStringLiteral(PROJECT_VERSION), portal.url,
                                    portal.proxy.url.isEmpty() ? QStringLiteral("ninguno")
                                                               : proxyForDisplay(portal.proxy.url),
                                    portal.proxy.source));
    // Downloads of a run that ended without cleaning up wait there for nobody.
    removeDownloadLeftovers(downloadCacheRoot());

    // The window system is first needed here. QApplication keeps a reference to argc, which as
    // main's own parameter outlives it.
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Clientes Tezo"));
    QApplication::setDesktopFileName(QStringLiteral("mx.tezo.ClientesTezo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/packaging/icons/256/clientes-tezo.png")));
    // Number and date formatting through the default locale follows US English whatever the system
    // is set to, for example 1,234.5, although the interface is in Spanish.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (!installQtTranslations(app))
        std::fprintf(stderr, "clientes-tezo: sin las traducciones de Qt; sus dialogos se muestran en ingles\n");
    registerPlatformServices();
    // Qt Quick Controls fixes its style when it is first imported, so this has to come before the
    // engine loads any QML.
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // The three transport settings are in place before the QML loads, as its objects may ask for
    // something as soon as they exist. An empty proxy here means none was chosen.
    CurlTransport::shared().setCaFile(caFile);
    CurlTransport::shared().setProxy(portal.proxy.url.toUtf8());
    CurlTransport::shared().setLimits(connectLimit.value, stallLimit.value);

    // Declared before the engine so that it is destroyed after it: QML objects may use the
    // registry until the engine is gone.
    Registry registry;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Stored as a plain QObject pointer, the type a reader of the property has to ask for, and set
    // before load because objects are created during that call.
    engine.setProperty("tezoRegistry", QVariant::fromValue<QObject *>(&registry));
    // A failure can be signalled inside load, before the event loop runs, when exit() would have
    // no effect. Queued, the call waits for exec, which then returns 1.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Tezo/app/Main.qml")));
    // The transport's library is opened once the login page is on screen, before the first request.
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0))) {
        // The lambda has to disconnect itself, but its handle exists only once connect has
        // returned. The shared holder lets it find the handle later.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [connection] {
                // frameSwapped comes with every frame, so without this the preload would be
                // scheduled again and again. The signal can come from the render thread; the
                // queued connection to app brings the call to the main thread.
                QObject::disconnect(*connection);
                QTimer::singleShot(0, [] { CurlTransport::shared().preload(); });
            },
            Qt::QueuedConnection);
    }
    return app.exec();
}
