#include "app_bridge.h"

#include "features/viewer/infrastructure/document_inspector.h"
#include "features/viewer/presentation/widgets/pdf_pages.h"

#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "portal_image_provider.h"

#include <QImageReader>
#include <QQmlEngine>
#include <QUrl>

AppBridge *AppBridge::create(QQmlEngine *qml, QJSEngine *)
{
    auto *registry = qobject_cast<Registry *>(qml->property("tezoRegistry").value<QObject *>());
    Q_ASSERT(registry);
    if (!qml->imageProvider(QLatin1String(PortalImageProvider::kName)))
        qml->addImageProvider(QLatin1String(PortalImageProvider::kName), new PortalImageProvider);
    if (!qml->imageProvider(QLatin1String(PdfPageProvider::kName)))
        qml->addImageProvider(QLatin1String(PdfPageProvider::kName), new PdfPageProvider);
    // The viewer shows pictures up to its own bound; Qt's reader would refuse those over 128 MiB
    // decoded, about 33 million pixels. Previews are bounded by their provider.
    const int viewerMiB = int((4 * document_inspector::kMaxPicturePixels) >> 20) + 1;
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < viewerMiB)
        QImageReader::setAllocationLimit(viewerMiB);
    return new AppBridge(registry);
}

AppBridge::AppBridge(Registry *registry, QObject *parent)
    : QObject(parent), m_registry(registry), m_router(registry->read(routerProvider)),
      m_snackbar(new SnackbarHost(this)), m_desktop(registry->read(desktopActionsProvider))
{
    // Shared pointers own both objects, so QML's garbage collector must not delete them.
    QQmlEngine::setObjectOwnership(m_router.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_desktop.get(), QQmlEngine::CppOwnership);
}

QString AppBridge::portalBaseUrl() const
{
    return m_registry->read(portalConfigProvider)->portalBaseUrl;
}

int AppBridge::tooltipDelay() const
{
    return m_registry->read(uiTimingsProvider)->tooltipDelayMs;
}

int AppBridge::snackbarDuration() const
{
    return m_registry->read(uiTimingsProvider)->snackbarMs;
}

QString AppBridge::portalShown() const
{
    const QUrl url(portalBaseUrl());
    const bool https = url.scheme() == QLatin1String("https");
    const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
    return (https ? QStringLiteral("https://") : QString()) + host + QLatin1Char(':')
           + QString::number(url.port(https ? 443 : 80));
}

QString AppBridge::pictureUrl(const QString &path, const QString &name) const
{
    // Only the name is escaped as a segment, so a slash in it cannot split the path.
    return PortalImageProvider::sourceFor(
        PortalClient::encodeUrl(PortalClient::joinUrl(portalBaseUrl(), path + PortalClient::pathSegment(name))));
}
