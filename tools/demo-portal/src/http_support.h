#pragma once

#include "options.h"
#include "portal_store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tezo::demo {

// Path values arrive percent-encoded inside one segment ("A%2FB" is one value),
// so routes are matched on the raw request target, never on the decoded path.
// nullopt when the target is not a path or holds a broken escape.
std::optional<std::vector<std::string>> decodedSegments(std::string_view rawTarget);

struct Call {
    const httplib::Request &req;
    httplib::Response &res;
    std::vector<std::string> params; // the decoded values of the route's "{}" segments
    std::optional<Account> user; // set on routes that need a session
};

enum class Access { Public, SignedIn, Staff };

struct Route {
    std::string method;
    std::string pattern; // e.g. "/vendrales/get_fichas/{}"
    Access access;
    std::function<void(Call &)> handler;
};

std::vector<Route> userRoutes(PortalStore &store);
std::vector<Route> documentRoutes(PortalStore &store, const Options &options);

void sendJson(httplib::Response &res, int status, const nlohmann::json &body);
void sendError(httplib::Response &res, int status, const std::string &detail);
void sendFile(httplib::Response &res, const std::string &name, const std::string &data);
// Bytes per second for every file answer from now on; 0: no limit.
void setFileRate(std::size_t bytesPerSecond);

// The token of an "Authorization: Bearer ..." header, or "".
std::string bearerToken(const httplib::Request &req);

inline bool isStaff(const Account &a)
{
    return a.role == "admin" || a.role == "interno";
}

} // namespace tezo::demo
