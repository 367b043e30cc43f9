#pragma once

#include "app/router/app_router.h"
#include "core/theme/app_theme.h"
#include "snackbar_host.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Waits the interface makes on purpose, such as a tooltip's delay. Tests shorten them, so that
// they wait for what happens and not for a clock.
struct UiTimings {
    int tooltipDelayMs = 400;
    // How long a message stays in the snack bar while nobody reads it.
    int snackbarMs = 4000;
};
inline const Provider<UiTimings> uiTimingsProvider =
    Provider<UiTimings>::kept(QStringLiteral("uiTimingsProvider"), [](Ref &) { return std::make_shared<UiTimings>(); });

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
    int tooltipDelay() const;
    int snackbarDuration() const;

    // A preview picture's source: base URL, a fixed path and the name as one encoded segment,
    // fetched through the portal transport.
    Q_INVOKABLE QString pictureUrl(const QString &path, const QString &name) const;

private:
    Registry *m_registry;
    std::shared_ptr<AppRouter> m_router;
    SnackbarHost *m_snackbar;
    // Worked out once: every coloured binding of every screen reads it.
    const AppColorScheme m_colors = AppTheme::getTheme().colorScheme();
};
