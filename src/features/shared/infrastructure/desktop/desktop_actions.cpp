#include "desktop_actions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

QString shownName(const QString &path, bool isFolder)
{
    const QString name = isFolder ? QDir(path).dirName() : QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

DesktopActions::DesktopActions(QObject *parent) : QObject(parent) {}

void DesktopActions::openUrl(const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return;
    // A platform without desktop services (offscreen, minimal) opens nothing; the desktop ones
    // hand the URL to xdg-open, which reaches the portal when sandboxed. So does this.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(url.toEncoded())});
}

void DesktopActions::openFile(const QString &path)
{
    openUrl(QUrl::fromLocalFile(path));
}

void DesktopActions::openFolder(const QString &path)
{
    openUrl(QUrl::fromLocalFile(path));
}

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
