#pragma once

#include "options.h"
#include "portal_store.h"

#include <memory>
#include <ostream>

namespace tezo::demo {

// The demo portal: sample data, routes, one log line per request.
// Construct it on the main thread (it draws the sample pictures with Qt).
class PortalServer {
public:
    // log may be null (no request log).
    explicit PortalServer(Options options, std::ostream *log = nullptr);
    ~PortalServer();
    PortalServer(const PortalServer &) = delete;
    PortalServer &operator=(const PortalServer &) = delete;

    // Binds options.address and options.port (0: a free port). Returns the port, or -1.
    int bind();
    // Serves until stop(); call after bind().
    bool run();
    bool isRunning() const;
    void stop();

    PortalStore &store();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tezo::demo
