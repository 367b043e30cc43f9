#include "portal_config.h"

#include "features/shared/infrastructure/dialogs/qt_file_dialogs.h"

#include <QUrl>

static QString &startupUrl()
{
    static QString url = kDefaultPortalUrl;
    return url;
}

void setStartupPortalUrl(const QString &url)
{
    startupUrl() = url;
}

QString startupPortalUrl()
{
    return startupUrl();
}

std::optional<QString> portalUrlProblem(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("la URL del portal no es valida: \"%1\"").arg(url);
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
        return QStringLiteral("la URL del portal debe empezar con http:// o https://: \"%1\"").arg(url);
    if (!url.endsWith(QLatin1Char('/')))
        return QStringLiteral("la URL del portal debe terminar en \"/\": \"%1\"").arg(url);
    if (parsed.hasQuery() || parsed.hasFragment() || !parsed.userInfo().isEmpty())
        return QStringLiteral("la URL del portal no puede llevar consulta, fragmento ni usuario: \"%1\"").arg(url);
    return std::nullopt;
}

std::shared_ptr<FileDialogs> makeNativeFileDialogs()
{
    return std::make_shared<QtFileDialogs>();
}
