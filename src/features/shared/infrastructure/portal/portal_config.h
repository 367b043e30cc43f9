#pragma once

#include "core/registry/registry.h"
#include "features/shared/infrastructure/dialogs/file_dialogs.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The portal's base URL: absolute http(s) with a host, ending in "/".
struct PortalConfig {
    QString portalBaseUrl;
};

#ifndef TEZO_DEFAULT_PORTAL_URL
#define TEZO_DEFAULT_PORTAL_URL "http://127.0.0.1:8000/"
#endif
// Built in at configure time (-DTEZO_DEFAULT_PORTAL_URL=...).
inline const QString kDefaultPortalUrl = QStringLiteral(TEZO_DEFAULT_PORTAL_URL);

// Why a URL cannot serve as the portal's base URL, or nothing when it can.
std::optional<QString> portalUrlProblem(const QString &url);

// The proxy the portal is reached through, and where that choice came from.
struct ProxyChoice {
    QString url;    // as given, credentials included; empty: none
    QString source; // "--proxy", a settings file, a variable's name...
    bool fromEnvironment = false;
};
// The environment's proxy for the portal, read as curl and browsers read it: https_proxy or
// http_proxy by the portal's scheme, then all_proxy, each in lower case before upper case. None
// when no_proxy covers the portal's host or the portal is on this very machine.
ProxyChoice proxyFromEnvironment(const QUrl &portal, const std::function<QString(const char *)> &variable);
// no_proxy's rule: "*" covers all; a name covers itself and its subdomains (with or without a
// leading "."); an address or a network ("10.0.0.0/8", "::1") covers the addresses in it.
bool noProxyCovers(const QString &list, const QString &host);
// Why a text cannot name a proxy, or nothing when it can ("host:port" is read as http).
std::optional<QString> proxyUrlProblem(const QString &url);
// Scheme, host and port, never credentials.
QString proxyForDisplay(const QString &url);

// The URL chosen at start (command line or environment), read by the registry entry below.
void setStartupPortalUrl(const QString &url);
QString startupPortalUrl();

inline const Provider<PortalConfig> portalConfigProvider = Provider<PortalConfig>::kept(
    QStringLiteral("portalConfigProvider"), [](Ref &) { return std::make_shared<PortalConfig>(PortalConfig{startupPortalUrl()}); });

std::shared_ptr<FileDialogs> makeNativeFileDialogs();

inline const Provider<FileDialogs> fileDialogsProvider =
    Provider<FileDialogs>::kept(QStringLiteral("fileDialogsProvider"), [](Ref &) { return makeNativeFileDialogs(); });
