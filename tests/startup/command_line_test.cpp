#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out, err;
};

// The client with a home of its own: the user's and the machine's settings folders are
// temporary, and the environment holds only what the row gives.
Run runClient(const QStringList &args, const QTemporaryDir &home, const QString &envUrl)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("user")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("machine")));
    env.remove(QStringLiteral("TEZO_PORTAL_URL"));
    if (!envUrl.isEmpty())
        env.insert(QStringLiteral("TEZO_PORTAL_URL"), envUrl);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CLIENT_BINARY), args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

bool writeUrl(const QString &iniPath, const QString &url)
{
    if (url.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(iniPath).path());
    QFile f(iniPath);
    return f.open(QIODevice::WriteOnly) && f.write("[portal]\nurl=" + url.toUtf8() + "\n") > 0;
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
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
