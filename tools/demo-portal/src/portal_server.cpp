/*
 * Sets up the HTTP server, sends each routed request to a handler and logs the answers. The
 * constructor fills the store, collects the routes and compiles their patterns into segments; the
 * catch-all handlers then pass requests to dispatch, which matches the path, checks the token and
 * role, and runs the route. The pre-routing hook and the logger share requestStart through the
 * worker thread. Callers construct, bind, then run.
 */
#include "portal_server.h"

#include "content.h"
#include "http_support.h"
#include "pictures.h"
#include "text.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tezo::demo {

namespace {

// Start of the request that this worker thread is serving; the logger runs on
// the same thread after the answer.
thread_local std::chrono::steady_clock::time_point requestStart{};

struct CompiledRoute {
    std::vector<std::string> segments; // "{}" marks a value
    // Points into Impl::routes, so that vector must not grow or move once the compiled list is
    // built.
    const Route *route;
};

} // namespace

struct PortalServer::Impl {
    // Declared before store because the store's initializer reads options.tokenTtl from this
    // member, after the parameter has been moved from.
    Options options;
    std::ostream *log;
    std::mutex logMutex;
    PortalStore store;
    std::vector<Route> routes;
    std::vector<CompiledRoute> compiled;
    httplib::Server server;

    Impl(Options o, std::ostream *l) : options(std::move(o)), log(l), store(options.tokenTtl) {}

    void dispatch(const httplib::Request &req, httplib::Response &res);
    void writeLog(const httplib::Request &req, const httplib::Response &res);
};

// Takes the first route, in registration order, whose segments and method both fit. A literal
// route must therefore be registered before a "{}" route of the same length that would also match
// it.
void PortalServer::Impl::dispatch(const httplib::Request &req, httplib::Response &res)
{
    const auto segments = decodedSegments(req.target);
    if (!segments) {
        sendError(res, 400, "Ruta mal codificada");
        return;
    }
    // HEAD requests are matched against the GET routes, so no route has to list HEAD itself.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    std::string allowed;
    for (const auto &c : compiled) {
        if (c.segments.size() != segments->size())
            continue;
        // Starts empty for each candidate, so values captured by a route that fails on a later
        // segment do not leak into the next one.
        std::vector<std::string> params;
        bool match = true;
        for (std::size_t i = 0; i < c.segments.size() && match; ++i) {
            if (c.segments[i] == "{}")
                params.push_back((*segments)[i]);
            else
                match = c.segments[i] == (*segments)[i];
        }
        if (!match)
            continue;
        if (c.route->method != method) {
            // The path fits but the method does not. The search goes on, since a later route may
            // accept the method; if none does, the collected names become the Allow header of the
            // 405.
            allowed += (allowed.empty() ? "" : ", ") + c.route->method;
            continue;
        }

        Call call{req, res, std::move(params), std::nullopt};
        // Public routes skip this block and their handlers see an empty call.user, even when the
        // request carries a token. The others get 401 for a missing or unknown token and 403 when
        // the account is known but is not staff.
        if (c.route->access != Access::Public) {
            const auto token = bearerToken(req);
            if (token.empty()) {
                res.set_header("WWW-Authenticate", "Bearer");
                sendError(res, 401, "No autenticado: falta el token");
                return;
            }
            call.user = store.accountForToken(token);
            if (!call.user) {
                res.set_header("WWW-Authenticate", "Bearer");
                sendError(res, 401, "Token invalido o expirado");
                return;
            }
            if (c.route->access == Access::Staff && !isStaff(*call.user)) {
                sendError(res, 403, "No tienes permiso para esta operacion");
                return;
            }
        }
        try {
            c.route->handler(call);
        } catch (const std::exception &e) {
            sendError(res, 500, std::string("Error interno: ") + e.what());
        }
        return;
    }
    if (!allowed.empty()) {
        res.set_header("Allow", allowed);
        sendError(res, 405, "Metodo no permitido");
        return;
    }
    sendError(res, 404, "No encontrado");
}

void PortalServer::Impl::writeLog(const httplib::Request &req, const httplib::Response &res)
{
    if (!log)
        return;
    std::string took = "-";
    // With no start time recorded on this thread the duration stays "-". Otherwise 12345
    // microseconds print as "12.3ms", and the start is cleared so a later log line cannot reuse
    // it.
    if (requestStart != std::chrono::steady_clock::time_point{}) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                              requestStart);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1fms", us.count() / 1000.0);
        took = buf;
        requestStart = {};
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant form, because several worker threads may log at once and this runs before the
    // lock is taken.
    localtime_r(&now, &tm);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    // The raw target only: tokens travel in headers and passwords in bodies.
    std::lock_guard lock(logMutex);
    *log << clock << ' ' << req.method << ' ' << req.target << ' ' << res.status << ' ' << took << std::endl;
}

PortalServer::PortalServer(Options options, std::ostream *log)
    : d(std::make_unique<Impl>(std::move(options), log))
{
    ensureGuiApplication();
    fillSampleData(d->store, d->options);

    for (auto routes : {userRoutes(d->store), documentRoutes(d->store, d->options)}) {
        for (auto &r : routes)
            d->routes.push_back(std::move(r));
    }
    // A second pass, after every route is in place: taking these addresses while the vector was
    // still growing would leave them dangling. The leading slash is dropped, so "/a/{}" becomes
    // "a" and "{}".
    for (const auto &r : d->routes) {
        auto segments = split(std::string_view(r.pattern).substr(1), '/');
        d->compiled.push_back({std::move(segments), &r});
    }

    auto &svr = d->server;
    svr.set_payload_max_length(d->options.maxBodyBytes);
    // The library drops a second request that arrives in the same read as the first, so a client
    // that pipelines gets answers matched to the wrong requests. One request per connection:
    // each answer says "Connection: close" and the connection ends with it.
    svr.set_keep_alive_max_count(1);
    // The library's default SO_REUSEPORT would let a second portal share a busy port.
    svr.set_socket_options([](socket_t sock) {
        // Lets the portal bind its port again soon after a restart, while old connections are
        // still winding down.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    svr.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The callbacks hold the raw Impl pointer. It stays valid because the server that stores them
    // is itself a member of Impl.
    svr.set_logger([impl = d.get()](const httplib::Request &req, const httplib::Response &res) {
        impl->writeLog(req, res);
    });
    // Every path goes to one dispatcher that reads the raw target; "[\s\S]"
    // also matches a decoded line break.
    const std::string any = R"([\s\S]*)";
    const auto handler = [impl = d.get()](const httplib::Request &req, httplib::Response &res) {
        impl->dispatch(req, res);
    };
    svr.Get(any, handler);
    svr.Post(any, handler);
    svr.Put(any, handler);
    svr.Delete(any, handler);
    svr.Patch(any, handler);
    svr.Options(any, handler);
}

PortalServer::~PortalServer()
{
    stop();
}

int PortalServer::bind()
{
    // Only the library knows which free port it picked, so its result is returned as it is. The
    // fixed-port call reports just success or failure, which is turned into the configured port or
    // -1.
    if (d->options.port == 0)
        return d->server.bind_to_any_port(d->options.address);
    return d->server.bind_to_port(d->options.address, d->options.port) ? d->options.port : -1;
}

bool PortalServer::run()
{
    return d->server.listen_after_bind();
}

bool PortalServer::isRunning() const
{
    return d->server.is_running();
}

void PortalServer::stop()
{
    d->server.stop();
}

// The reference lives as long as this server. It may be used while requests are being served,
// since the store does its own locking.
PortalStore &PortalServer::store()
{
    return d->store;
}

} // namespace tezo::demo
