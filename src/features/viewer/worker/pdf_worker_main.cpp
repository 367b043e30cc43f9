// tezo-pdf-worker: the PDF library's work for the client, in a process of its own, so that a
// document that hangs or crashes the library ends only this process. It reads requests on stdin
// and writes answers on stdout (pdf_protocol.h), and ends when stdin closes.
#include "pdf_worker.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <deque>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace pdf_protocol;

namespace {

FrameReader input(kMaxRequestBytes);
std::deque<Request> waiting;

// False at the end of the input or when it is broken: nothing more will come.
bool readSome(bool wait)
{
    if (!wait) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0)
            return true;
    }
    char buffer[64 * 1024];
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    input.append(QByteArrayView(buffer, n));
    while (std::optional<QByteArray> body = input.next()) {
        if (std::optional<Request> request = parseRequest(*body))
            waiting.push_back(std::move(*request));
    }
    return !input.broken();
}

void writeAll(const QByteArray &frame)
{
    const char *at = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(0); // the client is gone
        at += n;
        left -= n;
    }
}

bool ended = false;

// Between the pages of a search: a stop for it that has arrived meanwhile.
bool interrupted(quint64 id)
{
    if (!ended && !readSome(false))
        ended = true;
    if (ended)
        return true;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->kind == RequestKind::Cancel && it->id == id) {
            waiting.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Ends with the client, however the client ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The library's search tells of every near miss; the client's log is not the place for them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("search string")))
            std::fprintf(stderr, "tezo-pdf-worker: %s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    PdfWorker worker(writeAll, interrupted);
    while (!ended) {
        while (waiting.empty() && !ended)
            ended = !readSome(true);
        while (!waiting.empty()) {
            const Request request = std::move(waiting.front());
            waiting.pop_front();
            worker.handle(request);
        }
    }
    return 0;
}
