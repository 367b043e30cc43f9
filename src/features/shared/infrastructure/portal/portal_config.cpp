/*
 * Checks the texts that name the portal and its proxy, and picks a proxy from environment
 * variables. The two "problem" functions return a message for the user, or nothing when the text
 * will do. proxyFromEnvironment takes the first variable that is set and asks noProxyCovers
 * whether the portal's host is exempt. The start-up URL is the one piece of shared state.
 */
#include "portal_config.h"

#include "features/shared/infrastructure/dialogs/qt_file_dialogs.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

static QString &startupUrl()
{
    static QString url = kDefaultPortalUrl;
    return url;
}

// Must run before the registry builds its PortalConfig, which holds a copy: a later call does not
// change it.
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
    // "localhost:8000/" fails here, since "localhost" is read as the scheme and no host is left.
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

static QUrl proxyUrl(const QString &text)
{
    return QUrl(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text, QUrl::StrictMode);
}

std::optional<QString> proxyUrlProblem(const QString &url)
{
    static const QStringList schemes{"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    const QUrl parsed = proxyUrl(url);
    if (!parsed.isValid() || parsed.host().isEmpty() || !schemes.contains(parsed.scheme())
        || (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) || parsed.hasQuery()
        || parsed.hasFragment())
        return QStringLiteral("el proxy debe ser una URL como http://host:puerto, o none: \"%1\"").arg(url);
    return std::nullopt;
}

QString proxyForDisplay(const QString &url)
{
    const QUrl parsed = proxyUrl(url);
    return parsed.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::StripTrailingSlash);
}

bool noProxyCovers(const QString &list, const QString &host)
{
    const QString name = host.toLower();
    const QHostAddress address(name);
    for (QString entry : list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        entry = entry.toLower();
        if (entry == QLatin1String("*"))
            return true;
        // "[::1]" becomes "::1", the form QHostAddress reads; whatever follows the bracket is
        // dropped.
        if (entry.startsWith(QLatin1Char('[')) && entry.contains(QLatin1Char(']')))
            entry = entry.mid(1, entry.indexOf(QLatin1Char(']')) - 1);
        if (!address.isNull()) {
            const auto network = QHostAddress::parseSubnet(entry);
            if (network.first.isNull()) {
                if (QHostAddress(entry) == address)
                    return true;
            } else if (address.isInSubnet(network)) {
                return true;
            }
            // An address is never compared by suffix, or the entry "0.1" would cover 10.0.0.1.
            continue;
        }
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        // The added dot lets "example.com" cover "a.example.com" but not "notexample.com". An
        // entry of just "." is empty by now and covers nothing.
        if (!entry.isEmpty() && (name == entry || name.endsWith(QLatin1Char('.') + entry)))
            return true;
    }
    return false;
}

ProxyChoice proxyFromEnvironment(const QUrl &portal, const std::function<QString(const char *)> &variable)
{
    const QString host = portal.host().toLower();
    // A proxy elsewhere cannot reach this machine's own portal.
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))
        || QHostAddress(host).isLoopback())
        return {{}, QStringLiteral("el portal esta en este equipo"), true};
    const bool https = portal.scheme() == QLatin1String("https");
    const char *const names[] = {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "HTTP_PROXY",
                                 "all_proxy", "ALL_PROXY"};
    for (const char *name : names) {
        const QString value = variable(name).trimmed();
        if (value.isEmpty())
            continue;
        // The first list that is not blank decides alone: with no_proxy set, NO_PROXY is not read.
        // A covered host ends the search with no proxy, without trying the next proxy variable.
        for (const char *exception : {"no_proxy", "NO_PROXY"}) {
            const QString list = variable(exception);
            if (!list.trimmed().isEmpty()) {
                if (noProxyCovers(list, host))
                    return {{}, QString::fromLatin1(exception), true};
                break;
            }
        }
        return {value, QString::fromLatin1(name), true};
    }
    return {{}, QStringLiteral("ninguna variable de proxy"), true};
}

std::shared_ptr<FileDialogs> makeNativeFileDialogs()
{
    return std::make_shared<QtFileDialogs>();
}
