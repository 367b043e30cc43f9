#pragma once

#include "core/registry/registry.h"
#include "features/shared/infrastructure/dialogs/file_dialogs.h"

#include <QString>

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

// The URL chosen at start (command line or environment), read by the registry entry below.
void setStartupPortalUrl(const QString &url);
QString startupPortalUrl();

inline const Provider<PortalConfig> portalConfigProvider = Provider<PortalConfig>::kept(
    QStringLiteral("portalConfigProvider"), [](Ref &) { return std::make_shared<PortalConfig>(PortalConfig{startupPortalUrl()}); });

std::shared_ptr<FileDialogs> makeNativeFileDialogs();

inline const Provider<FileDialogs> fileDialogsProvider =
    Provider<FileDialogs>::kept(QStringLiteral("fileDialogsProvider"), [](Ref &) { return makeNativeFileDialogs(); });
