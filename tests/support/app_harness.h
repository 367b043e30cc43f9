#pragma once

#include "core/registry/registry.h"
#include "fake_dialogs.h"
#include "features/shared/infrastructure/preference_store.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

class AppRouter;

// The real window and screens over a registry of fakes: a portal URL, a settings file of
// its own and scripted dialogs.
class AppHarness {
public:
    explicit AppHarness(const QString &portalUrl, std::vector<Override> extra = {});
    ~AppHarness();

    // Settings left by an earlier run, written before the window starts.
    static void seedSettings(const QString &iniPath, const QMap<QString, QString> &entries);
    static QString settingsPathIn(const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("settings.ini")); }

    bool start();
    // The window goes and the registry with it, as when the application quits.
    void close();

    QQuickWindow *window() const { return m_window; }
    Registry &registry() { return *m_registry; }
    AppRouter &router();
    FakeDialogs &dialogs() { return *m_dialogs; }
    PreferenceStore &store() { return *m_store; }
    QString settingsText() const;

    QQuickItem *item(const QString &objectName) const;
    // The item of that name in the visual tree under root (root included), rows and popups too.
    static QQuickItem *findIn(QQuickItem *root, const QString &objectName);
    QQuickItem *currentPage() const;
    QString snackbarText() const;
    int snackbarCount() const;

    void click(const QString &objectName);
    void typeInto(const QString &objectName, const QString &text);
    void clear(const QString &objectName);
    void press(Qt::Key key);

    QTemporaryDir dir;

private:
    std::shared_ptr<PreferenceStore> m_store;
    std::shared_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};
