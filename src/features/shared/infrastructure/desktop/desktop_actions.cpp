/*
 * Opens saved files and folders with the desktop's own programs and tells the user when that
 * fails. open starts xdg-open and watches it for a limited time, and failures end in fail, which
 * writes the log and emits openFailed. showInFolder asks the file manager over D-Bus to select the
 * file and falls back to opening its folder. savedActions makes the choices offered for a saved
 * path, and run carries out the one picked.
 */
#include "desktop_actions.h"

#include "features/shared/infrastructure/logging/run_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// The root folder "/" has no name of its own, so the whole path is shown instead.
QString shownName(const QString &path, bool isFolder)
{
    const QString name = isFolder ? QDir(path).dirName() : QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

DesktopActions::DesktopActions(QObject *parent) : QObject(parent) {}

// xdg-open, as the desktop services of this platform use it (it reaches the portal when
// sandboxed), but watched: its exit status is the only word of a file that nothing opens.
void DesktopActions::open(const QString &path, bool isFolder)
{
    const QFileInfo target(path);
    // Checked before anything is started; a path of the other kind, such as a folder where a file
    // is expected, also counts as gone.
    if (isFolder ? !target.isDir() : !target.isFile()) {
        fail(path, isFolder, QStringLiteral("ya no existe"));
        return;
    }
    auto *opener = new QProcess(this);
    opener->setStandardOutputFile(QProcess::nullDevice());
    // The verdict is given once: a failure to start, an exit, or a run long enough to count as
    // opened, after which the opener is left to run and goes when it ends.
    auto given = std::make_shared<bool>(false);
    // Read as it comes, whatever the program it starts writes there later, so the pipe never fills;
    // the start of it is kept for the log.
    auto said = std::make_shared<QByteArray>();
    // At most 400 bytes are kept: with 380 held, 20 more are taken and the rest is read and
    // dropped.
    connect(opener, &QProcess::readyReadStandardError, opener, [opener, said] {
        const QByteArray more = opener->readAllStandardError();
        if (said->size() < 400)
            *said += more.left(400 - said->size());
    });
    // Once the time is up the verdict counts as given, so a later exit, even with an error code,
    // is not reported. The timer belongs to the opener and goes with it.
    auto *settled = new QTimer(opener);
    settled->setSingleShot(true);
    connect(settled, &QTimer::timeout, opener, [given] { *given = true; });
    // Only a failed start is handled here, since QProcess emits no finished signal for it. A crash
    // emits both signals and is left to the handler below, so it is told once.
    connect(opener, &QProcess::errorOccurred, this, [this, opener, given, path, isFolder](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || *given)
            return;
        *given = true;
        opener->deleteLater();
        fail(path, isFolder, QStringLiteral("xdg-open no se pudo iniciar: ") + opener->errorString());
    });
    connect(opener, &QProcess::finished, this, [this, opener, given, said, path, isFolder](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (*given)
            return;
        *given = true;
        if (status == QProcess::NormalExit && code == 0)
            return;
        *said += opener->readAllStandardError().left(std::max<qsizetype>(0, 400 - said->size()));
        // Trimmed before the first line is taken, so a leading line break does not leave it empty.
        // Exit code 4 with the text "x" gives "xdg-open salio con 4: x".
        const QString line = QString::fromLocal8Bit(*said).trimmed().section(QLatin1Char('\n'), 0, 0).left(200);
        QString reason = status == QProcess::NormalExit ? QStringLiteral("xdg-open salio con %1").arg(code)
                                                         : QStringLiteral("xdg-open termino por una senal");
        if (!line.isEmpty())
            reason += QStringLiteral(": ") + line;
        fail(path, isFolder, reason);
    });
    opener->start(QStringLiteral("xdg-open"), {QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())});
    settled->start(kOpenerSettleMs);
}

// The log gets the name and the reason, the user only a general text. The three values go in
// through one arg call, so a "%3" inside a file name is not taken for a placeholder.
void DesktopActions::fail(const QString &path, bool isFolder, const QString &reason)
{
    RunLog::shared().write(QStringLiteral("no se pudo abrir %1 %2: %3")
                               .arg(isFolder ? QStringLiteral("la carpeta") : QStringLiteral("el archivo"),
                                    shownName(path, isFolder), reason));
    emit openFailed(isFolder ? QStringLiteral("No se pudo abrir la carpeta") : QStringLiteral("No se pudo abrir el archivo"));
}

void DesktopActions::openFile(const QString &path)
{
    open(path, false);
}

void DesktopActions::openFolder(const QString &path)
{
    open(path, true);
}

// Returns before the file manager has answered; showInFolderEnded tells the result. It carries
// false when the folder was opened instead of the file being shown in it.
void DesktopActions::showInFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        emit showInFolderEnded(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, kFileManagerPath, kFileManager,
                                                       QStringLiteral("ShowItems"));
    // ShowItems expects a list of URIs and a startup id, so the second argument must be sent even
    // though it is empty.
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
        watcher->deleteLater();
        // No such service, an error, or no answer in time.
        const bool shown = !watcher->isError();
        if (!shown)
            openFolder(folder);
        emit showInFolderEnded(shown);
    });
}

// An empty path offers nothing. For "/tmp/a.pdf" the first action has the caption "Abrir" and the
// longer text "Abrir a.pdf".
QVariantList DesktopActions::savedActions(const QString &path, bool isFolder) const
{
    if (path.isEmpty())
        return {};
    const QString name = shownName(path, isFolder);
    const auto action = [&](DesktopAction::Kind kind, const QString &caption) {
        return QVariant::fromValue(DesktopAction{kind, path, caption, caption + QLatin1Char(' ') + name});
    };
    if (isFolder)
        return {action(DesktopAction::Kind::OpenFolder, QStringLiteral("Abrir carpeta"))};
    return {action(DesktopAction::Kind::Open, QStringLiteral("Abrir")),
            action(DesktopAction::Kind::ShowInFolder, QStringLiteral("Mostrar en carpeta"))};
}

// Gives no result of its own; how the action went is told by the signals of the method it calls.
void DesktopActions::run(const DesktopAction &action)
{
    switch (action.kind) {
    case DesktopAction::Kind::Open:
        openFile(action.path);
        break;
    case DesktopAction::Kind::ShowInFolder:
        showInFolder(action.path);
        break;
    case DesktopAction::Kind::OpenFolder:
        openFolder(action.path);
        break;
    }
}
