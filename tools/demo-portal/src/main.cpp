/*
 * Runs the portal as a command: parses the options, binds the port, prints the demo accounts and
 * the address, then serves until SIGINT or SIGTERM. Signals are blocked before the server exists,
 * and the file rate is set before it runs. The exit code is 0 after help or a normal stop, 1 when
 * binding or serving fails and 2 for bad options.
 */
#include "content.h"
#include "http_support.h"
#include "options.h"
#include "portal_server.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace tezo::demo;

int main(int argc, char **argv)
{
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.showHelp) {
        std::cout << usageText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "tezo-demo-portal: " << parsed.error << "\n\n" << usageText();
        return 2;
    }

    // Signals go to one waiting thread, which stops the server cleanly; block
    // them before any other thread starts so that none of those takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    setFileRate(parsed.options.fileRate);
    PortalServer server(parsed.options, &std::cerr);
    // Binding comes before the address is printed, so that the line can show the port bind
    // returned instead of the one asked for.
    const int port = server.bind();
    if (port < 0) {
        std::cerr << "tezo-demo-portal: no se pudo escuchar en " << parsed.options.address << ':'
                  << parsed.options.port << '\n';
        return 1;
    }

    std::cout << "Cuentas de demostracion:\n";
    for (const auto &a : demoAccounts(parsed.options))
        std::cout << "  " << a.role << "\t" << a.email << "\t" << a.password << '\n';
    std::cout << "  (demas usuarios de ejemplo: contrasena " << parsed.options.samplePassword << ")\n";
    const auto &host = parsed.options.address;
    // An IPv6 address needs brackets in a URL, or its colons would run into the port.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::cout << "escuchando en http://" << (ipv6 ? "[" + host + "]" : host) << ':' << port << '/' << std::endl;

    std::thread([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // stop() only acts once the accept loop runs.
        while (!server.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    }).detach();

    return server.run() ? 0 : 1;
}
