#pragma once

#include "app/router/app_router.h"
#include "core/registry/screen_timings.h"
#include "core/theme/app_theme.h"
#include "features/shared/infrastructure/desktop/desktop_actions.h"
#include "snackbar_host.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// What every screen needs from the application: the router, the theme colours, the snack bar
// and the portal address for pictures.
class AppBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(AppRouter *router READ router CONSTANT)
    Q_PROPERTY(QString portalBaseUrl READ portalBaseUrl CONSTANT)
    // Where a password typed now goes: "host:port", with "https://" before it for https.
    Q_PROPERTY(QString portalShown READ portalShown CONSTANT)
    Q_PROPERTY(AppColorScheme colors READ colors CONSTANT)
    Q_PROPERTY(SnackbarHost *snackbar READ snackbar CONSTANT)
    // Opens saved files and folders through the desktop.
    Q_PROPERTY(DesktopActions *desktop READ desktop CONSTANT)
    // Milliseconds between the pointer resting on a cut text and its whole text appearing.
    Q_PROPERTY(int tooltipDelay READ tooltipDelay CONSTANT)
    // Milliseconds a message stays in the snack bar while neither pointer nor focus rests on it.
    Q_PROPERTY(int snackbarDuration READ snackbarDuration CONSTANT)
public:
    static AppBridge *create(QQmlEngine *qml, QJSEngine *js);
    AppBridge(Registry *registry, QObject *parent = nullptr);

    AppRouter *router() const { return m_router.get(); }
    QString portalBaseUrl() const;
    QString portalShown() const;
    AppColorScheme colors() const { return m_colors; }
    SnackbarHost *snackbar() const { return m_snackbar; }
    DesktopActions *desktop() const { return m_desktop.get(); }
    int tooltipDelay() const;
    int snackbarDuration() const;

    // A preview picture's source: base URL, a fixed path and the name as one encoded segment,
    // fetched through the portal transport.
    Q_INVOKABLE QString pictureUrl(const QString &path, const QString &name) const;

private:
    Registry *m_registry;
    std::shared_ptr<AppRouter> m_router;
    SnackbarHost *m_snackbar;
    std::shared_ptr<DesktopActions> m_desktop;
    // Worked out once: every coloured binding of every screen reads it.
    const AppColorScheme m_colors = AppTheme::getTheme().colorScheme();
};
