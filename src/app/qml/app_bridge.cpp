#include "app_bridge.h"

#include "app/theme/app_theme.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "portal_image_provider.h"
#include "provider_ref.h"

#include <QMetaProperty>
#include <QQmlEngine>
#include <QUrl>

AppBridge *AppBridge::create(QQmlEngine *qml, QJSEngine *)
{
    auto *registry = qobject_cast<Registry *>(qml->property("tezoRegistry").value<QObject *>());
    Q_ASSERT(registry);
    if (!qml->imageProvider(QLatin1String(PortalImageProvider::kName)))
        qml->addImageProvider(QLatin1String(PortalImageProvider::kName), new PortalImageProvider);
    return new AppBridge(registry);
}

AppBridge::AppBridge(Registry *registry, QObject *parent)
    : QObject(parent), m_registry(registry), m_router(registry->read(routerProvider))
{
    QQmlEngine::setObjectOwnership(m_router.get(), QQmlEngine::CppOwnership);
}

QString AppBridge::portalBaseUrl() const
{
    return m_registry->read(portalConfigProvider)->portalBaseUrl;
}

QString AppBridge::portalShown() const
{
    const QUrl url(portalBaseUrl());
    const bool https = url.scheme() == QLatin1String("https");
    const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
    return (https ? QStringLiteral("https://") : QString()) + host + QLatin1Char(':')
           + QString::number(url.port(https ? 443 : 80));
}

QVariantMap AppBridge::colors() const
{
    QVariantMap out;
    const auto scheme = AppTheme::getTheme().colorScheme();
    const QMetaObject &mo = decltype(scheme)::staticMetaObject;
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        out.insert(QString::fromLatin1(p.name()), p.readOnGadget(&scheme));
    }
    return out;
}

QString AppBridge::pictureUrl(const QString &path, const QString &name) const
{
    return PortalImageProvider::sourceFor(
        PortalClient::encodeUrl(PortalClient::joinUrl(portalBaseUrl(), path + PortalClient::pathSegment(name))));
}
