#include "fake_portal.h"
#include "run_to_end.h"
#include "features/auth/infrastructure/repositories/auth_repository_impl.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/logging/run_log.h"
#include "features/shared/infrastructure/portal/portal_client.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// While set, a change of mode after creation does nothing: what a file or folder is then is
// what it was created as, with no moment in between to read it.
static bool g_modesAreFixedAtCreation = false;

extern "C" int fchmod(int fd, mode_t mode)
{
    return g_modesAreFixedAtCreation ? 0 : int(::syscall(SYS_fchmod, fd, mode));
}

extern "C" int chmod(const char *path, mode_t mode)
{
    return g_modesAreFixedAtCreation ? 0 : int(::syscall(SYS_chmod, path, mode));
}

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Under this umask for its life.
struct Umask {
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
    mode_t previous;
};

const QString kPassword = QStringLiteral("secreta-ñ-42");
const QString kToken = QStringLiteral("tok-SECRETO-9");

QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each line without its time stamp (and without the milliseconds a request took).
QStringList eventsOf(const QStringList &lines)
{
    QStringList out;
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S* "));
    static const QRegularExpression took(QStringLiteral(" \\d+ ms$"));
    for (QString line : lines) {
        if (!stamp.match(line).hasMatch())
            return {QStringLiteral("no time stamp: ") + line};
        line.remove(stamp).remove(took);
        out << line;
    }
    return out;
}

} // namespace

class RunLogTest : public QObject {
    Q_OBJECT
private slots:
    // A short session leaves one line per request and per sign-in or sign-out, and never the
    // token, the password or a body.
    void aSessionLeavesOneLineEach()
    {
        QTemporaryDir dir;
        QVERIFY(RunLog::shared().open(dir.path()));
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(QStringLiteral(
            R"({"idUsuario": 3, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01",
               "fecha_mod": "2024-02-01", "role": "user", "token": "%1", "razon": "Sol", "rfc": "FSO010101AB1"})")
                                                              .arg(kToken).toUtf8()));
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"([{"nombre":"cuerpo-secreto.pdf"}])"));
        portal.on("GET", "/vendrales/roto", FakeAnswer::json(R"({"detail":"fallo interno"})", 500));
        QTemporaryDir settings;
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(
            std::make_shared<PreferenceStore>(settings.filePath(QStringLiteral("s.ini"))));
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(portal.baseUrl()), storage);

        QCoro::waitFor(auth->loginUser(QStringLiteral("ana@tezo.mx"), kPassword));
        PortalClient client(portal.baseUrl());
        runToEnd(client.get(QStringLiteral("vendrales/get_fichas/") + PortalClient::pathSegment("PX 1"), kToken));
        try {
            runToEnd(client.get(QStringLiteral("vendrales/roto?a=1"), kToken));
        } catch (const HttpFailure &) {
        }
        try {
            runToEnd(PortalClient(FakePortal::refusedUrl()).get(QStringLiteral("x"), kToken));
        } catch (const HttpFailure &) {
        }
        auth->signOut();
        RunLog::shared().close();

        const QStringList lines = linesOf(dir.filePath(QStringLiteral("clientes-tezo.log")));
        QCOMPARE(eventsOf(lines), (QStringList{
                                      "POST /login/vendrales 200",
                                      "sesion iniciada, rol user",
                                      "GET /vendrales/get_fichas/PX%201 200",
                                      "GET /vendrales/roto?a=1 500",
                                      "GET /x sin conexion",
                                      "sesion cerrada",
                                  }));
        const QString all = lines.join(QLatin1Char('\n'));
        for (const QString &secret : {kToken, kPassword, QStringLiteral("Bearer"), QStringLiteral("cuerpo-secreto"),
                                      QStringLiteral("fallo interno")})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
    }

    // A server's text reaches the log cut short: a sign-in refused with a 400 KB "detail" leaves
    // a line of a few hundred characters, cut between two characters.
    void aHugeServerTextLeavesAShortLine()
    {
        QTemporaryDir dir;
        QVERIFY(RunLog::shared().open(dir.path()));
        const QByteArray body = QByteArray(R"({"detail":")") + QString(200 << 10, QChar(0xF1)).toUtf8() + "\"}";
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(body, 401));
        QTemporaryDir settings;
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(
            std::make_shared<PreferenceStore>(settings.filePath(QStringLiteral("s.ini"))));
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(portal.baseUrl()), storage);
        QCoro::waitFor(auth->loginUser(QStringLiteral("ana@tezo.mx"), kPassword));
        RunLog::shared().close();

        const QString path = dir.filePath(QStringLiteral("clientes-tezo.log"));
        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().contains(QStringLiteral("inicio de sesion rechazado: \u00F1\u00F1")), qPrintable(lines.last()));
        QVERIFY2(lines.last().size() < 600, qPrintable(QString::number(lines.last().size())));
        QVERIFY(!lines.last().contains(QChar::ReplacementCharacter));
        QVERIFY(QFileInfo(path).size() < 2000);
    }

    // The last run's log is kept beside this one's; a log that reaches its limit starts over the
    // same way, so the folder never holds more than two files of at most the limit.
    void runsAndLimitsRotate()
    {
        QTemporaryDir dir;
        const QString current = dir.filePath(QStringLiteral("clientes-tezo.log"));
        const QString previous = dir.filePath(QStringLiteral("clientes-tezo.1.log"));
        QVERIFY(RunLog::shared().open(dir.path(), 1000));
        RunLog::shared().write(QStringLiteral("primera ejecucion"));
        QVERIFY(RunLog::shared().open(dir.path(), 1000));
        RunLog::shared().write(QStringLiteral("segunda ejecucion"));
        QCOMPARE(eventsOf(linesOf(previous)), QStringList{"primera ejecucion"});
        QCOMPARE(eventsOf(linesOf(current)), QStringList{"segunda ejecucion"});

        for (int i = 0; i < 100; ++i)
            RunLog::shared().write(QStringLiteral("evento %1 ").arg(i) + QString(30, QLatin1Char('x')));
        RunLog::shared().close();
        QVERIFY(QFileInfo(current).size() <= 1000);
        QVERIFY(QFileInfo(previous).size() <= 1000);
        QVERIFY(eventsOf(linesOf(current)).last().startsWith(QStringLiteral("evento 99 ")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        QCOMPARE(QFileInfo(current).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // Only the user can read the log, from its first moment, whatever the umask: the file is
    // created 0600 and the folders made for it 0700, with no change of mode needed after.
    void theLogIsPrivateFromItsCreation_data()
    {
        QTest::addColumn<bool>("modesFixed");
        QTest::newRow("modes as created") << true;
        QTest::newRow("modes as opened") << false;
    }
    void theLogIsPrivateFromItsCreation()
    {
        QFETCH(bool, modesFixed);
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("state/clientes-tezo"));
        const QString log = dir + QStringLiteral("/clientes-tezo.log");
        {
            const Umask open(0);
            g_modesAreFixedAtCreation = modesFixed;
            const bool opened = RunLog::shared().open(dir);
            g_modesAreFixedAtCreation = false;
            QVERIFY(opened);
        }
        QCOMPARE(modeOf(root.filePath(QStringLiteral("state"))), mode_t(0700));
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(modeOf(log), mode_t(0600));
        RunLog::shared().write(QStringLiteral("primera linea"));
        QCOMPARE(modeOf(log), mode_t(0600));
        RunLog::shared().close();
    }

    // A folder of ours left open to others by an older run is closed; the older run's log,
    // kept as the previous one, is too.
    void anOpenFolderOfOursIsClosed()
    {
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("clientes-tezo"));
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        QFile old(dir + QStringLiteral("/clientes-tezo.log"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("antes\n") == 6);
        old.close();
        QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0644) == 0);

        QVERIFY(RunLog::shared().open(dir));
        RunLog::shared().close();
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(modeOf(dir + QStringLiteral("/clientes-tezo.1.log")), mode_t(0600));
        QCOMPARE(modeOf(dir + QStringLiteral("/clientes-tezo.log")), mode_t(0600));
    }
};

QTEST_GUILESS_MAIN(RunLogTest)
#include "run_log_test.moc"
