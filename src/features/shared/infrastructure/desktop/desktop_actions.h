#pragma once

#include "core/registry/registry.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

// One button beside a message: what it says, what a screen reader says, and what it opens.
class DesktopAction {
    Q_GADGET
    QML_VALUE_TYPE(desktopAction)
    Q_PROPERTY(QString caption MEMBER caption)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName)
public:
    enum class Kind { Open, ShowInFolder, OpenFolder };
    Kind kind = Kind::Open;
    QString path;
    QString caption;
    QString accessibleName;

    bool operator==(const DesktopAction &) const = default;
};

// What the desktop does with a saved file or folder. Nothing here waits: the file manager's
// answer arrives later, and a file manager that does not answer in time is replaced by the folder.
// An opener that could not open what it was given is told (openFailed) and logged with its reason.
class DesktopActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's is App.desktop")
public:
    static constexpr int kFileManagerTimeoutMs = 10000;
    // An opener still running by then has started its program (some wait for it to close).
    static constexpr int kOpenerSettleMs = 10000;

    explicit DesktopActions(QObject *parent = nullptr);

    // Hands the file to the program the desktop opens it with.
    Q_INVOKABLE void openFile(const QString &path);
    // The file manager shows the folder with the file selected; without one that answers, the
    // folder is opened.
    Q_INVOKABLE void showInFolder(const QString &path);
    Q_INVOKABLE void openFolder(const QString &path);

    // The buttons for the message of a save: "Abrir" and "Mostrar en carpeta" for a file,
    // "Abrir carpeta" for a folder; each named with the file's or the folder's name.
    Q_INVOKABLE QVariantList savedActions(const QString &path, bool isFolder) const;
    Q_INVOKABLE void run(const DesktopAction &action);

    void setFileManagerTimeoutMs(int ms) { m_timeoutMs = ms; }

signals:
    // The file manager's call is over: it showed the file, or the folder was opened instead.
    void showInFolderEnded(bool byFileManager);
    // What to tell the user when the desktop could not open a file or a folder.
    void openFailed(const QString &message);

private:
    void open(const QString &path, bool isFolder);
    void fail(const QString &path, bool isFolder, const QString &reason);

    int m_timeoutMs = kFileManagerTimeoutMs;
};

inline const Provider<DesktopActions> desktopActionsProvider = Provider<DesktopActions>::kept(
    QStringLiteral("desktopActionsProvider"), [](Ref &) { return std::make_shared<DesktopActions>(); });
