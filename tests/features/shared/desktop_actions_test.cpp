// What the desktop actions hand to the desktop, seen from outside the process: the URLs a
// recording xdg-open receives, and the calls a file manager on a private session bus receives.

#include "features/shared/infrastructure/desktop/desktop_actions.h"
#include "features/shared/infrastructure/logging/run_log.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Points at the QTemporaryDir that main keeps on its stack. The path helpers below dereference it
// without a null check, so nothing may call them before main has set it.
QTemporaryDir *scratch = nullptr; // made in main, before the application

// The daemon's listen element, DBUS_SESSION_BUS_ADDRESS and the file manager's connection all take
// the address from here, which is what makes them meet on one socket.
QString busAddress()
{
    return QStringLiteral("unix:path=") + scratch->filePath(QStringLiteral("bus"));
}
QString callsFile()
{
    return scratch->filePath(QStringLiteral("xdg-open-calls"));
}
// While it exists, xdg-open complains on its standard error and exits with the code written in it.
QString failFile()
{
    return scratch->filePath(QStringLiteral("xdg-open-fails"));
}

// One line for each time xdg-open ran: its arguments.
QStringList xdgOpenCalls()
{
    QFile f(callsFile());
    // A missing file is the normal state until xdg-open first runs, because init() deletes it, so
    // it reads as "no calls" and not as an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The script ends each record with a newline, so the split leaves an empty last part that has
    // to be skipped.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// A file manager as the desktop has it, registered on its own connection to the private bus.
class FileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // How ShowItems replies: a normal return, an error reply, or no reply until the caller's own
    // timeout runs out.
    enum class Answer { Shown, Error, Silent };
    Answer answer = Answer::Shown;
    // One entry for each ShowItems call, itself the list of URIs of that call. startupIds grows in
    // step with it.
    QList<QStringList> uris;
    QStringList startupIds;

public slots:
    // The slot's name and parameter types are the D-Bus method the caller addresses, since the
    // object is registered with ExportAllSlots. Renaming it or changing a type breaks the match.
    void ShowItems(const QStringList &items, const QString &startupId)
    {
        // Recorded before the reply is chosen, so a call that ends in an error or in silence can
        // still be checked.
        uris << items;
        startupIds << startupId;
        // Nothing is done for Shown: QtDBus sends the empty reply itself when the slot returns.
        // The error reply and the delayed reply each suppress that automatic one.
        if (answer == Answer::Error)
            sendErrorReply(QDBusError::Failed, QStringLiteral("no window"));
        else if (answer == Answer::Silent)
            setDelayedReply(true); // and never answers
    }
};

// Lets the enum travel through QVariant as a column of test data.
Q_DECLARE_METATYPE(FileManager::Answer)

class DesktopActionsTest : public QObject {
    Q_OBJECT
    QProcess m_bus;
    // Lives in the test's own process and thread, so ShowItems runs while a test spins the event
    // loop and not during a plain blocking call.
    FileManager m_fileManager;
    QString m_folder;
    QString m_file;

    // The encoded file URL of a local path: a blank becomes %20, "ñ" becomes %C3%B1 and "#"
    // becomes %23.
    static QString encoded(const QString &path) { return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()); }

private slots:
    // Runs once before the tests, in a fixed order: the configuration is written, the daemon
    // starts and listens, the connections are made, and then the files to open are created.
    void initTestCase()
    {
        QFile config(scratch->filePath(QStringLiteral("session.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // No service folders: a name nobody owns is not started from the machine's files.
        config.write(QStringLiteral("<busconfig><type>session</type><listen>%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(busAddress())
                         .toUtf8());
        // Closing flushes the text, so the daemon started next reads a whole configuration.
        config.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is needed: scripts/install-deps.sh");
        // The daemon prints its address once it has set up its socket, so a readable line means it
        // can be connected to. One that dies early also ends this wait, and the next check then
        // shows its standard error.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning, 30000);
        QVERIFY2(m_bus.state() == QProcess::Running, m_bus.readAllStandardError().constData());
        // QtDBus opens the session connection at its first use and keeps it, so this has to come
        // after the daemon listens.
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        // A connection of its own gives the file manager its own place on the bus, so calls from
        // the session connection pass through the daemon. The object is registered once here; the
        // service name is taken or given up in each row of the test that needs it.
        QDBusConnection fm = QDBusConnection::connectToBus(busAddress(), QStringLiteral("file-manager"));
        QVERIFY(fm.isConnected());
        QVERIFY(fm.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                  QDBusConnection::ExportAllSlots));

        // Names a shell would split or a URL must encode.
        QVERIFY(QDir(scratch->path()).mkpath(QStringLiteral("Facturas ñ 2024")));
        m_folder = scratch->filePath(QStringLiteral("Facturas ñ 2024"));
        // An unencoded "#" would start a URL fragment and cut the name short, and the blanks and
        // quotes would matter to a shell.
        m_file = m_folder + QStringLiteral("/Ficha técnica #1 'PX'.pdf");
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("%PDF") == 4);
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
        m_bus.terminate();
        QVERIFY(m_bus.waitForFinished(10000));
    }

    // Runs before each row, so calls are counted from zero and xdg-open succeeds unless the row
    // says otherwise. The file manager's answer is not reset here; the test that depends on it
    // sets it in each row.
    void init()
    {
        QFile::remove(callsFile());
        QFile::remove(failFile());
        m_fileManager.uris.clear();
        m_fileManager.startupIds.clear();
    }

    // Each button of a save's message: its caption, its name for a screen reader, and the one
    // URL that reaches xdg-open when it is pressed.
    void aSavesButtonsOpenWhatWasSaved_data()
    {
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("opened"); // relative to the scratch folder
        // The encoded names are written out by hand, so the expectation does not lean on encoded()
        // for the interesting part. The single quotes stay as they are.
        QTest::newRow("open the file") << false << 0 << "Abrir" << "Abrir Ficha técnica #1 'PX'.pdf"
                                        << "Facturas%20%C3%B1%202024/Ficha%20t%C3%A9cnica%20%231%20'PX'.pdf";
        QTest::newRow("open the folder") << true << 0 << "Abrir carpeta" << "Abrir carpeta Facturas ñ 2024"
                                          << "Facturas%20%C3%B1%202024";
    }
    void aSavesButtonsOpenWhatWasSaved()
    {
        QFETCH(bool, isFolder);
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(QString, opened);
        DesktopActions desktop;
        const QVariantList actions = desktop.savedActions(isFolder ? m_folder : m_file, isFolder);
        // A file offers two actions, opening it and showing it in its folder; a folder offers just
        // the first.
        QCOMPARE(actions.size(), isFolder ? 1 : 2);
        const auto action = actions.at(index).value<DesktopAction>();
        QCOMPARE(action.caption, caption);
        QCOMPARE(action.accessibleName, name);

        desktop.run(action);
        const QString expected = encoded(scratch->path()) + QLatin1Char('/') + opened;
        // The launcher runs as another process, so its record may appear some time after run()
        // returns and has to be polled for.
        QTRY_COMPARE(xdgOpenCalls(), QStringList{expected});
        // Once only: a second launcher would open a second window.
        QTest::qWait(300);
        QCOMPARE(xdgOpenCalls(), QStringList{expected});
        QVERIFY(m_fileManager.uris.isEmpty());
    }

    // "Mostrar en carpeta": the file manager is asked to select the file; when it cannot, the
    // folder opens instead, once.
    void showInFolderAsksTheFileManager_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<FileManager::Answer>("answer");
        QTest::addColumn<bool>("byFileManager");
        QTest::newRow("it shows the file") << true << FileManager::Answer::Shown << true;
        // The answer column has no effect in this row, since without an owner of the name no call
        // arrives.
        QTest::newRow("nobody owns the name") << false << FileManager::Answer::Shown << false;
        QTest::newRow("it answers with an error") << true << FileManager::Answer::Error << false;
        QTest::newRow("it never answers") << true << FileManager::Answer::Silent << false;
    }
    void showInFolderAsksTheFileManager()
    {
        QFETCH(bool, registered);
        QFETCH(FileManager::Answer, answer);
        QFETCH(bool, byFileManager);
        // This constructor looks up the connection opened in initTestCase by its name; it does not
        // open another.
        QDBusConnection fm(QStringLiteral("file-manager"));
        const QString service = QStringLiteral("org.freedesktop.FileManager1");
        // The name stays with the connection from one row to the next, so each row sets it anew.
        // Unregistering may report false when the name was not held, and the comma operator
        // discards that result.
        QVERIFY(registered ? fm.registerService(service) : (fm.unregisterService(service), true));
        m_fileManager.answer = answer;

        DesktopActions desktop;
        // Keeps the silent row short: the request gives up after 500 ms, far inside the 10 seconds
        // allowed for the signal below.
        desktop.setFileManagerTimeoutMs(500);
        QSignalSpy ended(&desktop, &DesktopActions::showInFolderEnded);
        const QVariantList actions = desktop.savedActions(m_file, false);
        QCOMPARE(actions.size(), 2);
        const auto action = actions.at(1).value<DesktopAction>();
        QCOMPARE(action.caption, QStringLiteral("Mostrar en carpeta"));
        QCOMPARE(action.accessibleName, QStringLiteral("Mostrar en carpeta Ficha técnica #1 'PX'.pdf"));
        desktop.run(action);
        // Asked, never waited for: the answer comes back through the event loop.
        QCOMPARE(ended.count(), 0);
        // The wait spins the event loop that also delivers the call to m_fileManager, so question
        // and answer both happen in here.
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.first().first().toBool(), byFileManager);

        if (registered) {
            // The outer list is the calls and the inner one the URIs, so this asks for exactly one
            // call with one URI, also in the rows where the file manager fails.
            QCOMPARE(m_fileManager.uris, QList<QStringList>{{encoded(m_file)}});
            QCOMPARE(m_fileManager.startupIds, QStringList{QString()});
        } else {
            QVERIFY(m_fileManager.uris.isEmpty());
        }
        const QStringList folderOpened{encoded(m_folder)};
        if (byFileManager) {
            // An absence cannot be polled for, so a launcher started by mistake gets 300 ms to
            // leave its record.
            QTest::qWait(300);
            QCOMPARE(xdgOpenCalls(), QStringList());
        } else {
            QTRY_COMPARE(xdgOpenCalls(), folderOpened);
            QTest::qWait(300);
            QCOMPARE(xdgOpenCalls(), folderOpened);
        }
    }

    // "Abrir" that the desktop could not carry out says so once, and the log says why; one that
    // worked says nothing.
    void anOpenThatFailsIsTold_data()
    {
        QTest::addColumn<QString>("opener"); // "works", "fails" (with its exit code), "missing"
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("opened") << "works" << true << false << "" << "";
        QTest::newRow("no program for the file") << "4" << true << false << "No se pudo abrir el archivo"
                                                 << "no se pudo abrir el archivo Ficha técnica #1 'PX'.pdf: xdg-open salio "
                                                    "con 4: xdg-mime: no method available for opening";
        // The expected text stops at the exit code because the log line is searched for it, not
        // compared whole.
        QTest::newRow("no program for the folder") << "3" << true << true << "No se pudo abrir la carpeta"
                                                   << "no se pudo abrir la carpeta Facturas ñ 2024: xdg-open salio con 3";
        QTest::newRow("no opener") << "missing" << true << false << "No se pudo abrir el archivo"
                                   << "no se pudo abrir el archivo Ficha técnica #1 'PX'.pdf: xdg-open no se pudo iniciar";
        // The opener would work here, but the missing file is noticed first, so xdg-open is not
        // run at all.
        QTest::newRow("file gone") << "works" << false << false << "No se pudo abrir el archivo"
                                   << "no se pudo abrir el archivo gone.pdf: ya no existe";
    }
    void anOpenThatFailsIsTold()
    {
        QFETCH(QString, opener);
        QFETCH(bool, fileThere);
        QFETCH(bool, isFolder);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        // Any other value is an exit code: "4" goes into the fail file and the script then ends
        // with exit 4.
        if (opener != QLatin1String("works") && opener != QLatin1String("missing")) {
            QFile fails(failFile());
            QVERIFY(fails.open(QIODevice::WriteOnly) && fails.write(opener.toUtf8()) > 0);
        }
        const QByteArray path = qgetenv("PATH");
        // PATH belongs to the whole process, and a failed check returns from the test early, so
        // the guard restores it on each way out.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        // The path becomes one folder that does not exist, which hides both the recording script
        // and an xdg-open of the machine.
        if (opener == QLatin1String("missing"))
            qputenv("PATH", scratch->filePath(QStringLiteral("nothing-here")).toUtf8());
        const QString target = !fileThere ? m_folder + QStringLiteral("/gone.pdf") : isFolder ? m_folder : m_file;

        DesktopActions desktop;
        QSignalSpy failed(&desktop, &DesktopActions::openFailed);
        const auto action = desktop.savedActions(target, isFolder).first().value<DesktopAction>();
        desktop.run(action);
        if (message.isEmpty()) {
            QTRY_COMPARE(xdgOpenCalls(), QStringList{encoded(target)});
            QTest::qWait(300);
            QCOMPARE(failed.count(), 0);
            return;
        }
        // Some failures may be reported inside run() and others later. Waiting first would miss
        // one already reported and run into the timeout.
        QVERIFY(failed.count() == 1 || failed.wait(10000));
        QCOMPARE(failed.first().first().toString(), message);
        // The script records its call before it fails, so a non-zero exit still leaves one line.
        QCOMPARE(xdgOpenCalls(), opener == QLatin1String("missing") || !fileThere ? QStringList()
                                                                                  : QStringList{encoded(target)});
        QFile log(RunLog::shared().path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // The log is shared by the whole run, so just its last line is taken as this row's.
        QVERIFY2(lines.last().contains(logged), qPrintable(lines.last()));
        QTest::qWait(300);
        QCOMPARE(failed.count(), 1);
    }
};

// Written out because PATH and the bus address must be set before QGuiApplication is built. The
// folder is declared first and so is destroyed last, after the test and the application that use
// it.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    scratch = &dir;
    // A recording xdg-open first on the path, and a session bus of this test's own, both named
    // before the application starts.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile script(bin + QStringLiteral("/xdg-open"));
    if (!script.open(QIODevice::WriteOnly))
        return 1;
    // The call is recorded before the fail file is looked at. "$*" joins the arguments into one
    // line, and giving both paths to one arg() call fills them in a single pass.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n"
                                "if [ -f '%2' ]; then echo 'xdg-mime: no method available for opening' >&2; "
                                "exit $(cat '%2'); fi\n")
                     .arg(callsFile(), failFile())
                     .toUtf8());
    // Linux refuses to execute a file that is still open for writing, so the script is closed
    // before anything can run it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The old path is kept behind the new folder because the script needs cat and the test needs
    // dbus-daemon.
    qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress().toUtf8());

    QGuiApplication app(argc, argv);
    if (!RunLog::shared().open(dir.filePath(QStringLiteral("log"))))
        return 1;
    DesktopActionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_actions_test.moc"
