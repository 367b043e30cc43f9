// A random walk through the real window against a portal that misbehaves at random. The seed
// comes from --seed, TEZO_MONKEY_SEED or the CTest part; the number of steps from --steps or
// TEZO_MONKEY_STEPS. A failure prints the seed and the last hundred steps: `tests/monkey/run
// --seed N` walks the same way again.

#include "app_harness.h"
#include "fake_portal.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/shared/infrastructure/logging/run_log.h"
#include "unruly_portal.h"
#include "walk_checks.h"
#include "walker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Defaults that main may replace from the environment and then from the command line. The seed has
// to be final before watchForCrashes writes it into the banner.
quint32 g_seed = 1;
int g_steps = 200;
// Root of the temporary tree that stands in for the person's folders; the file and log checks look
// below it.
QString g_root;

// The last hundred steps, kept where a crash handler can write them without allocating.
struct Ring {
    // Fixed storage of 100 lines by 200 bytes, so writing from a signal handler needs no heap.
    static constexpr int kLines = 100, kWidth = 200;
    char lines[kLines][kWidth] = {};
    int next = 0;
    void add(const QString &line)
    {
        // At most 198 bytes of text plus the newline make 199, which leaves the last byte of the
        // slot for the terminator. The cut counts bytes, so it may split a UTF-8 character.
        const QByteArray bytes = line.toUtf8().left(kWidth - 2) + '\n';
        // The slot wraps: the 101st line, with next at 100, overwrites slot 0.
        std::memcpy(lines[next % kLines], bytes.constData(), size_t(bytes.size()));
        lines[next % kLines][bytes.size()] = '\0';
        ++next;
    }
    void write(int fd) const
    {
        for (int i = std::max(0, next - kLines); i < next; ++i)
            (void)!::write(fd, lines[i % kLines], std::strlen(lines[i % kLines]));
    }
};
Ring g_ring;
// Formatted ahead of time, because snprintf may not be called safely inside a signal handler.
char g_banner[160];
// Indexed by signal number, so a signal added to watchForCrashes must be below 32.
struct sigaction g_previous[32];

// Keeps to calls that are allowed in a signal handler. After printing it puts the earlier handler
// back and raises the signal again; the signal stays blocked until this function returns, and then
// the earlier handler or the default action takes it.
void onFatal(int signal)
{
    (void)!::write(2, g_banner, std::strlen(g_banner));
    g_ring.write(2);
    sigaction(signal, &g_previous[signal], nullptr);
    raise(signal);
}

void watchForCrashes()
{
    std::snprintf(g_banner, sizeof g_banner, "\nmonkey: the walk of seed %u died; its last steps "
                  "(tests/monkey/run --seed %u):\n", g_seed, g_seed);
    struct sigaction action = {};
    action.sa_handler = onFatal;
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(s, &action, &g_previous[s]);
}

// QML's own complaints, kept for the end of the walk: they point at faults that did not crash.
QStringList g_qmlWarnings;
// The handler that was installed before onMessage, which passes every message on to it.
QtMessageHandler g_handler = nullptr;
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Repeats are dropped and the list stops at 20 entries, so a warning raised on each frame
    // cannot flood the report.
    if (type == QtWarningMsg && (text.contains(QLatin1String("Binding loop")) || text.contains(QLatin1String("TypeError")) ||
                                 text.contains(QLatin1String("ReferenceError"))) &&
        !g_qmlWarnings.contains(text) && g_qmlWarnings.size() < 20)
        g_qmlWarnings << text;
    g_handler(type, context, text);
}

double envNumber(const char *name, double fallback)
{
    // An unset, unreadable, zero or negative value gives the fallback, so no setting can turn a
    // bound into 0.
    bool ok = false;
    const double v = qEnvironmentVariable(name).toDouble(&ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

class MonkeyWalkTest : public QObject {
    Q_OBJECT
private slots:
    void walk()
    {
        using namespace monkey;
        // The sanitizer build runs several times slower: its waits and bounds scale with it.
        const double scale = envNumber("TEZO_MONKEY_TIME_SCALE", 1);
        // With a scale of 3 the bound becomes 6000 ms.
        const qint64 frameBoundMs = qint64(2000 * scale);
        // Given in MiB and compared in KiB: the default 160 becomes 163840.
        const qint64 memorySlackKiB = qint64(envNumber("TEZO_MONKEY_MEMORY_MIB", 160) * 1024);
        // Memory is compared with what it was once the pages have all been met once or so.
        const int memoryFrom = std::min(int(envNumber("TEZO_MONKEY_MEMORY_FROM", 100)), g_steps);

        // main has already pointed XDG_STATE_HOME into g_root, and the search for secrets later
        // reads that state folder.
        RunLog::shared().open(RunLog::defaultDir());
        const QString chosenRoot = g_root + QStringLiteral("/elegidas");
        QDir().mkpath(chosenRoot);
        FakePortal fake;
        // The portal and the walker take the same seed, so one number is enough to repeat both the
        // gestures and the answers.
        UnrulyPortal portal(fake, g_seed);
        AppHarness app(fake.baseUrl());
        QVERIFY(app.start());
        FrameWatch frames(app.window());
        SessionWatch sessions(*app.registry().read(authProvider), [&fake] { fake.takeWhatHasArrived(); });
        Walker walker(app, portal, g_seed, chosenRoot);
        // Taken once the app has started, so files written during start-up belong to the baseline.
        const auto before = snapshot(g_root);
        // Installed inside the test function, so handlers set up earlier, QtTest's among them, are
        // saved and still run after the steps are printed.
        watchForCrashes();
        std::printf("monkey: seed %u, %d steps\n", g_seed, g_steps);
        // Flushed at once, so the seed is out even if the walk dies.
        std::fflush(stdout);

        qint64 rssAtFrom = -1;
        for (int i = 1; i <= g_steps; ++i) {
            // Portal and watchers share the step number, which lets a finding be matched with a
            // journal line.
            portal.step = sessions.step = frames.step = i;
            walker.step();
            g_ring.add(walker.journal().constLast());
            if (qEnvironmentVariableIsSet("TEZO_MONKEY_TRACE"))
                std::printf("%s\n", qPrintable(walker.journal().constLast()));
            // memoryFrom is capped at g_steps, so a walk of 40 steps samples after step 40 and not
            // at the usual 100.
            if (i == memoryFrom)
                rssAtFrom = residentKiB();
        }
        const qint64 rssAtEnd = residentKiB();

        // Findings are gathered and reported together at the end, so one failure does not hide the
        // rest.
        QStringList problems;
        if (frames.longestGapMs() > frameBoundMs)
            problems << QStringLiteral("no frame for %1 ms (bound %2 ms), at step %3")
                            .arg(frames.longestGapMs())
                            .arg(frameBoundMs)
                            .arg(frames.longestGapStep());
        // Only growth counts: from 300000 to 470000 KiB is 170000, over the default bound of
        // 163840, while shrinking gives a negative number and passes.
        if (rssAtEnd - rssAtFrom > memorySlackKiB)
            problems << QStringLiteral("memory grew from %1 KiB after step %2 to %3 KiB (bound +%4 KiB)")
                            .arg(rssAtFrom)
                            .arg(memoryFrom)
                            .arg(rssAtEnd)
                            .arg(memorySlackKiB);
        // The way home gets a number of its own, 201 after 200 steps, so its events are not blamed
        // on the last step.
        portal.step = sessions.step = frames.step = g_steps + 1;
        QString how;
        if (!walker.reachHome(how))
            problems << QStringLiteral("the home page was not reached after the walk: ") + how + walker.page();
        problems << sessions.requestsAfterEnd(portal.seen());

        // Writes below home, config or data stay reportable unless the walker chose that folder.
        QStringList allowed{g_root + QStringLiteral("/cache"), g_root + QStringLiteral("/state"),
                            g_root + QStringLiteral("/tmp")};
        allowed << walker.chosenFolders();
        // Replacing the empty match at "^" puts the label in front of each entry; an empty list
        // adds no problem.
        problems << strayWrites(before, snapshot(g_root), allowed).replaceInStrings(QRegularExpression("^"), QStringLiteral("written outside the chosen folders: "));

        QList<QByteArray> secrets = portal.issuedTokens();
        for (const Account &a : portal.accounts())
            secrets << a.password.toUtf8();
        // Closed before the search, so the log is complete on disk when it is read.
        RunLog::shared().close();
        problems << secretsIn(g_root + QStringLiteral("/state"), secrets).replaceInStrings(QRegularExpression("^"), QStringLiteral("secret in the log: "));

        int misbehaved = 0;
        for (const auto &r : portal.seen())
            misbehaved += r.misbehaviour.isEmpty() ? 0 : 1;
        std::printf("monkey: seed %u: %d steps, %d requests (%d misbehaved), %lld tokens, longest frame gap %lld ms, "
                    "memory %lld KiB after step %d, %lld KiB at the end\n",
                    g_seed, walker.steps(), int(portal.seen().size()), misbehaved, (long long)portal.issuedTokens().size(),
                    (long long)frames.longestGapMs(), (long long)rssAtFrom, memoryFrom, (long long)rssAtEnd);
        // Printed for information; these warnings do not fail the walk.
        for (const QString &w : g_qmlWarnings)
            std::printf("monkey: QML warning seen: %s\n", qPrintable(w));
        if (!problems.isEmpty()) {
            std::fprintf(stderr, "monkey: the walk of seed %u failed; its last steps (tests/monkey/run --seed %u):\n", g_seed, g_seed);
            g_ring.write(2);
            QFAIL(qPrintable(problems.join(QLatin1Char('\n'))));
        }
    }
};

int main(int argc, char **argv)
{
    // TEZO_MONKEY_SEED wins over TEZO_TEST_PART, which wins over 1. Text that is not a number
    // becomes seed 0.
    g_seed = quint32(qEnvironmentVariable("TEZO_MONKEY_SEED", qEnvironmentVariable("TEZO_TEST_PART", QStringLiteral("1"))).toUInt());
    g_steps = qEnvironmentVariableIntValue("TEZO_MONKEY_STEPS") > 0 ? qEnvironmentVariableIntValue("TEZO_MONKEY_STEPS") : g_steps;
    std::vector<char *> rest{argv[0]};
    // The walk's own options are taken out here, since QtTest would reject them; the others are
    // passed on in rest. An option without a value after it is passed on too.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            g_seed = quint32(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc)
            g_steps = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    // A home and desktop folders of the walk's own, so that every file the client writes is seen;
    // a desktop that opens nothing, and no session bus.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tezo-monkey-XXXXXX"));
    // root lives until main returns, and its destructor then removes the whole tree.
    g_root = root.path();
    for (const char *sub : {"home", "config", "cache", "data", "state", "tmp", "bin"})
        QDir(g_root).mkpath(QString::fromLatin1(sub));
    // Found first through the PATH set below, so opening a file or link reports success and starts
    // nothing.
    QFile opener(g_root + QStringLiteral("/bin/xdg-open"));
    opener.open(QIODevice::WriteOnly);
    opener.write("#!/bin/sh\nexit 0\n");
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    opener.close();
    // A file the client has no reason to touch, there so that the snapshots have something of the
    // person's to compare.
    QFile planted(g_root + QStringLiteral("/home/nota.txt"));
    planted.open(QIODevice::WriteOnly);
    planted.write("de la persona");
    planted.close();
    const QByteArray r = g_root.toUtf8();
    // The environment has to be in place before QApplication is built, because Qt and its plugins
    // read these variables when they start.
    qputenv("HOME", r + "/home");
    qputenv("XDG_CONFIG_HOME", r + "/config");
    qputenv("XDG_CACHE_HOME", r + "/cache");
    qputenv("XDG_DATA_HOME", r + "/data");
    qputenv("XDG_STATE_HOME", r + "/state");
    qputenv("TMPDIR", r + "/tmp");
    qputenv("PATH", r + "/bin:" + qgetenv("PATH"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + r + "/no-bus");
    // One hour in milliseconds, since a long walk is a single test function and would outlast
    // QtTest's default limit. A value already set is kept.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    g_handler = qInstallMessageHandler(onMessage);

    // QApplication keeps a reference to the count and may remove options it understands, so
    // restCount must outlive it, and the reduced count is what qExec receives.
    int restCount = int(rest.size());
    QApplication application(restCount, rest.data());
    MonkeyWalkTest test;
    return QTest::qExec(&test, restCount, rest.data());
}

#include "monkey_walk_test.moc"
