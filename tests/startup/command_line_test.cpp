#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace {

struct Run {
    int exitCode = -1;
    QString out, err;
};

const QStringList kProxyVariables{"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                  "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

// The client's environment with a home of its own: the user's and the machine's settings
// folders, cache and state are temporary, and the environment holds only what the row gives
// ("NAME=value" each).
QProcessEnvironment clientEnvironment(const QTemporaryDir &home, const QStringList &variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("user")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("machine")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("TEZO_PORTAL_URL"));
    for (const QString &name : kProxyVariables)
        env.remove(name);
    for (const QString &v : variables)
        env.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    return env;
}

Run runClient(const QStringList &args, const QTemporaryDir &home, const QString &envUrl,
              const QStringList &variables = {})
{
    QProcess p;
    p.setProcessEnvironment(
        clientEnvironment(home, envUrl.isEmpty() ? variables : variables + QStringList{"TEZO_PORTAL_URL=" + envUrl}));
    p.start(QStringLiteral(CLIENT_BINARY), args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Writes the section [portal] with these lines ("key=value"); nothing at all for none.
bool writePortalSection(const QString &iniPath, const QStringList &lines)
{
    if (lines.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(iniPath).path());
    QFile f(iniPath);
    return f.open(QIODevice::WriteOnly) && f.write("[portal]\n" + lines.join(QLatin1Char('\n')).toUtf8() + "\n") > 0;
}

bool writeUrl(const QString &iniPath, const QString &url)
{
    return writePortalSection(iniPath, url.isEmpty() ? QStringList() : QStringList{"url=" + url});
}

// What --help says is in use for one thing ("Portal", "Proxy"): the value and where it came from.
std::pair<QString, QString> inUse(const QString &help, const QString &what)
{
    const QRegularExpression line(QStringLiteral("^%1 en uso: (\\S+) \\((.*)\\)$").arg(what),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(help);
    return {match.captured(1), match.captured(2)};
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Five places may name the portal; the first that does wins.
    void portalSourcesInOrder_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("source");
        const QString o = "http://opcion:1/", e = "http://entorno:2/", u = "http://usuario:3/", m = "https://maquina:4/";
        QTest::newRow("all five") << o << e << u << m << o << "--portal-url";
        QTest::newRow("no option") << "" << e << u << m << e << "TEZO_PORTAL_URL";
        QTest::newRow("user's file") << "" << "" << u << m << u << "user/ClientesTezo/clientes-tezo.ini";
        QTest::newRow("machine's file") << "" << "" << "" << m << m << "machine/ClientesTezo/clientes-tezo.ini";
        QTest::newRow("built in") << "" << "" << "" << "" << QStringLiteral(BUILT_IN_URL) << "de fabrica";
    }
    void portalSourcesInOrder()
    {
        QFETCH(QString, option);
        QFETCH(QString, env);
        QFETCH(QString, user);
        QFETCH(QString, machine);
        QFETCH(QString, chosen);
        QFETCH(QString, source);
        QTemporaryDir home;
        QVERIFY(writeUrl(home.filePath("user/ClientesTezo/clientes-tezo.ini"), user));
        QVERIFY(writeUrl(home.filePath("machine/ClientesTezo/clientes-tezo.ini"), machine));
        QStringList args{"--help"};
        if (!option.isEmpty())
            args << "--portal-url" << option;
        const Run run = runClient(args, home, env);
        QCOMPARE(run.exitCode, 0);
        const QRegularExpression inUse(QStringLiteral("^Portal en uso: (\\S+) \\((.*)\\)$"),
                                       QRegularExpression::MultilineOption);
        const auto match = inUse.match(run.out);
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        QCOMPARE(match.captured(1), chosen);
        const QString shownSource = match.captured(2);
        QVERIFY2(shownSource == source || shownSource == home.filePath(source), qPrintable(shownSource));
    }

    // A refused address says so in the command line's language, names where it came from, and
    // stops with status 2 before any window.
    void refusedAddressesStopTheStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("message");
        QTest::newRow("no final slash") << QStringList{"--portal-url", "http://x:1"} << "" << "debe terminar en";
        QTest::newRow("other scheme") << QStringList{"--portal-url", "ftp://x/"} << "" << "debe empezar con http";
        QTest::newRow("from the environment") << QStringList{} << "http://x/?a=1" << "TEZO_PORTAL_URL";
        QTest::newRow("unknown option") << QStringList{"--portal"} << "" << "opcion desconocida";
        QTest::newRow("missing value") << QStringList{"--portal-url"} << "" << "falta el valor";
        QTest::newRow("unreadable CA file") << QStringList{"--portal-ca", "/no/existe.pem"} << ""
                                            << "no se puede leer el archivo de certificados";
    }
    void refusedAddressesStopTheStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, env);
        QFETCH(QString, message);
        QTemporaryDir home;
        const Run run = runClient(args, home, env);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // The proxy: the option, the user's file, the machine's file, then the environment; "none"
    // turns it off wherever it stands. --help names it without its credentials.
    void proxySourcesInOrder_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("source");
        const QString u = "http://usuario:3128", m = "http://maquina:3128";
        const QStringList e{"https_proxy=http://entorno:8080", "http_proxy=http://solo-http:1"};
        const QString userFile = "user/ClientesTezo/clientes-tezo.ini";
        const QString machineFile = "machine/ClientesTezo/clientes-tezo.ini";
        QTest::newRow("option") << "http://opcion:1" << u << m << e << "http://opcion:1" << "--proxy";
        QTest::newRow("user's file") << "" << u << m << e << u << userFile;
        QTest::newRow("machine's file") << "" << "" << m << e << m << machineFile;
        QTest::newRow("environment, by the portal's scheme") << "" << "" << "" << e << "http://entorno:8080"
                                                             << "https_proxy";
        QTest::newRow("upper case") << "" << "" << "" << QStringList{"HTTPS_PROXY=http://mayus:2"} << "http://mayus:2"
                                    << "HTTPS_PROXY";
        QTest::newRow("none in the user's file") << "" << "none" << m << e << "ninguno" << userFile;
        QTest::newRow("none as option") << "none" << u << m << e << "ninguno" << "--proxy";
        QTest::newRow("no_proxy names the portal") << "" << "" << "" << e + QStringList{"no_proxy=.empresa.example"}
                                                   << "ninguno" << "no_proxy";
        QTest::newRow("nothing set") << "" << "" << "" << QStringList{} << "ninguno" << "ninguna variable de proxy";
        QTest::newRow("credentials not shown") << "http://ana:secreta@opcion:1" << "" << "" << QStringList{}
                                               << "http://opcion:1" << "--proxy";
    }
    void proxySourcesInOrder()
    {
        QFETCH(QString, option);
        QFETCH(QString, user);
        QFETCH(QString, machine);
        QFETCH(QStringList, env);
        QFETCH(QString, chosen);
        QFETCH(QString, source);
        QTemporaryDir home;
        QVERIFY(writePortalSection(home.filePath("user/ClientesTezo/clientes-tezo.ini"),
                                   user.isEmpty() ? QStringList() : QStringList{"proxy=" + user}));
        QVERIFY(writePortalSection(home.filePath("machine/ClientesTezo/clientes-tezo.ini"),
                                   machine.isEmpty() ? QStringList() : QStringList{"proxy=" + machine}));
        QStringList args{"--help", "--portal-url", "https://portal.empresa.example/"};
        if (!option.isEmpty())
            args << "--proxy" << option;
        const Run run = runClient(args, home, {}, env);
        QCOMPARE(run.exitCode, 0);
        const auto [shown, from] = inUse(run.out, QStringLiteral("Proxy"));
        QCOMPARE(shown, chosen);
        QVERIFY2(from == source || from == home.filePath(source), qPrintable(from));
        QVERIFY(!run.out.contains(QStringLiteral("secreta")));
    }

    // Settings that cannot be used stop the start the same way, naming the file.
    void refusedSettingsStopTheStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("proxy option of another scheme") << QStringList{"--proxy", "ftp://x:1"} << QStringList{}
                                                        << "el proxy debe ser una URL";
        QTest::newRow("proxy setting without host") << QStringList{} << QStringList{"proxy=http://:3128"}
                                                    << "el proxy debe ser una URL";
        QTest::newRow("connect limit not a number") << QStringList{} << QStringList{"connect_seconds=veinte"}
                                                    << "connect_seconds en [portal] debe ser";
        QTest::newRow("stall limit of zero") << QStringList{} << QStringList{"stall_seconds=0"}
                                             << "stall_seconds en [portal] debe ser";
    }
    void refusedSettingsStopTheStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        QTemporaryDir home;
        const QString file = home.filePath("user/ClientesTezo/clientes-tezo.ini");
        QVERIFY(writePortalSection(file, lines));
        const Run run = runClient(args, home, {});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (!lines.isEmpty())
            QVERIFY2(run.err.contains(file), qPrintable(run.err));
    }

    // A start removes the downloads that a run which ended without cleaning up left in the cache;
    // those of a run still going stay.
    // A run's downloads wait in a folder of its own, beside a lock it holds for its life: the
    // next start clears the folders whose lock nobody holds, whatever their process ids.
    void aStartRemovesLeftoverDownloads()
    {
        QTemporaryDir home;
        const QString cache = home.filePath(QStringLiteral("cache/clientes-tezo"));
        const QString ended = cache + QStringLiteral("/tezo-run-terminada");
        const QString alive = cache + QStringLiteral("/tezo-run-enmarcha");
        for (const QString &run : {ended, alive}) {
            QVERIFY(QDir().mkpath(run));
            QFile part(run + QStringLiteral("/tezo-download-1-a1b2c3"));
            QVERIFY(part.open(QIODevice::WriteOnly) && part.write("parte") == 5);
            QFile lock(run + QStringLiteral(".lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        // This process stands for a client still running.
        const int held = ::open(QFile::encodeName(alive + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        QProcess client;
        client.setProcessEnvironment(clientEnvironment(home, {"QT_QPA_PLATFORM=offscreen"}));
        client.start(QStringLiteral(CLIENT_BINARY), {"--portal-url", "http://127.0.0.1:9/"});
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(ended), 30000);
        client.kill();
        client.waitForFinished();
        ::close(held);
        QVERIFY(!QFileInfo::exists(ended + QStringLiteral(".lock")));
        QVERIFY(QFileInfo::exists(alive + QStringLiteral("/tezo-download-1-a1b2c3")));
        QVERIFY(QFileInfo::exists(alive + QStringLiteral(".lock")));
        QCOMPARE(QFileInfo(cache).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
