#include "curl_transfer.h"

#include "../logging/run_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <coroutine>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

namespace {

// libcurl and the libraries it needs (TLS, LDAP, SSH, ...) took about 18 ms of every start of
// the program; it is opened after the first frame instead.
struct CurlApi {
    void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    template <class F>
    F find(const char *name) const
    {
        return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    }
#define CURL_API(name) decltype(&::curl_##name) name = find<decltype(&::curl_##name)>("curl_" #name);
    CURL_API(global_init)
    CURL_API(multi_remove_handle)
    CURL_API(multi_cleanup)
    CURL_API(easy_cleanup)
    CURL_API(mime_free)
    CURL_API(slist_free_all)
    CURL_API(multi_init)
    CURL_API(easy_init)
    CURL_API(multi_setopt)
    CURL_API(mime_init)
    CURL_API(mime_addpart)
    CURL_API(mime_name)
    CURL_API(mime_filename)
    CURL_API(mime_type)
    CURL_API(mime_data)
    CURL_API(mime_data_cb)
    CURL_API(slist_append)
    CURL_API(easy_setopt)
    CURL_API(multi_add_handle)
    CURL_API(multi_socket_action)
    CURL_API(multi_info_read)
    CURL_API(easy_getinfo)
    CURL_API(easy_strerror)
#undef CURL_API
    bool loaded() const
    {
        return library && global_init && multi_remove_handle && multi_cleanup && easy_cleanup && mime_free
               && slist_free_all && multi_init && easy_init && multi_setopt && mime_init && mime_addpart && mime_name
               && mime_filename && mime_type && mime_data && mime_data_cb && slist_append && easy_setopt
               && multi_add_handle && multi_socket_action && multi_info_read && easy_getinfo && easy_strerror;
    }
};

const CurlApi &curlApi()
{
    static const CurlApi api = [] {
        CurlApi a;
        if (a.loaded())
            a.global_init(CURL_GLOBAL_DEFAULT);
        return a;
    }();
    return api;
}

// Large pieces are what makes a transfer cheap: one event-loop turn per piece. libcurl takes at
// most 512 KiB for its receive buffer.
constexpr long kUploadBufferBytes = 1 << 20;
constexpr long kReceiveBufferBytes = 512 << 10;
// libcurl hands the body over 16 KiB at a time; the sink is written in pieces this large.
constexpr qsizetype kSinkPieceBytes = 1 << 20;
// As many as browsers open to one host; more requests than that wait for a free connection.
constexpr long kConnectionsPerHost = 6;
constexpr long kIdleConnectionsKept = 8;

bool changesData(const QByteArray &method)
{
    return method != "GET";
}

using Clock = std::chrono::steady_clock;

// Pictures are asked for on QML's image thread, so the session is read from there too.
std::atomic<quint64> currentSession{1};

// "20 s", or "1500 ms" for a limit that is not whole seconds.
QString spoken(std::chrono::milliseconds limit)
{
    return limit.count() % 1000 ? QStringLiteral("%1 ms").arg(limit.count())
                                : QStringLiteral("%1 s").arg(limit.count() / 1000);
}

// What every exchange is held to, as the transport was last told.
struct Limits {
    std::chrono::milliseconds connect = CurlTransport::kDefaultConnectLimit;
    std::chrono::milliseconds stall = CurlTransport::kDefaultStallLimit;
};

// A proxy as the log names it: host and port, never a password.
QString proxyName(const QByteArray &proxy)
{
    const QUrl url = QUrl::fromUserInput(QString::fromUtf8(proxy));
    return url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

// One request on its way: its easy handle and everything libcurl reads or writes through.
struct Exchange {
    quint64 id = 0;
    CurlRequest request;
    CurlTransport::Done done;
    CurlResult result;
    CURL *easy = nullptr;
    curl_mime *mime = nullptr;
    curl_slist *headers = nullptr;
    QFile file;
    qint64 remaining = 0;
    bool readFailed = false;
    bool sinkFailed = false;
    bool tooLarge = false;
    bool finished = false;
    // Set once the connection is open (or reused); only then can an exchange stall.
    bool opened = false;
    Clock::time_point lastMoved = Clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    QByteArray proxy;    // the one this exchange goes through; empty: none
    std::chrono::milliseconds connectLimit{};
    QString note;        // why it ended, for the log, when the outcome alone does not say
    int bodyStatus = -1; // the status whose body is arriving, read once
    std::shared_ptr<TransferMonitor::Counters> counters; // set while a monitor watches
    QElapsedTimer clock;
    QByteArray pending;  // body not yet written to the sink
    char errorText[CURL_ERROR_SIZE] = {};

    ~Exchange()
    {
        if (easy)
            curlApi().easy_cleanup(easy);
        if (mime)
            curlApi().mime_free(mime);
        if (headers)
            curlApi().slist_free_all(headers);
    }

    static size_t onRead(char *buffer, size_t size, size_t count, void *userp)
    {
        auto *self = static_cast<Exchange *>(userp);
        const qint64 want = std::min<qint64>(qint64(size * count), self->remaining);
        if (want <= 0)
            return 0;
        const qint64 got = self->file.read(buffer, want);
        // A file that shrank or cannot be read any more must not pass for a shorter upload.
        if (got <= 0) {
            self->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        self->remaining -= got;
        self->moved();
        return size_t(got);
    }

    void moved() { lastMoved = Clock::now(); }

    static int onOpened(void *userp, char *, char *, int, int)
    {
        auto *self = static_cast<Exchange *>(userp);
        self->opened = true;
        self->moved();
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char *, size_t size, size_t count, void *userp)
    {
        static_cast<Exchange *>(userp)->moved();
        return size * count;
    }

    static int onProgress(void *userp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        auto *self = static_cast<Exchange *>(userp);
        // A request body given whole to libcurl is sent without a read call: its count says it moved.
        if (dlnow != self->downloaded || ulnow != self->uploaded) {
            self->downloaded = dlnow;
            self->uploaded = ulnow;
            self->moved();
        }
        if (self->counters) {
            const bool up = self->request.upload || !self->request.formFields.isEmpty();
            self->counters->done = qint64(up ? ulnow : dlnow);
            self->counters->total = qint64(up ? ultotal : dltotal);
        }
        return 0;
    }

    static int onSeek(void *userp, curl_off_t offset, int origin)
    {
        auto *self = static_cast<Exchange *>(userp);
        if (origin != SEEK_SET || !self->file.seek(offset))
            return CURL_SEEKFUNC_CANTSEEK;
        self->remaining = self->file.size() - offset;
        return CURL_SEEKFUNC_OK;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *userp)
    {
        auto *self = static_cast<Exchange *>(userp);
        const size_t bytes = size * count;
        self->moved();
        if (!self->request.sink) {
            // An answer that never ends must not take the machine's memory with it.
            if (self->result.body.size() + qint64(bytes) > self->bodyLimit()) {
                self->tooLarge = true;
                return 0;
            }
            self->result.body.append(data, qsizetype(bytes));
            return bytes;
        }
        return self->writeToSink(data, qint64(bytes)) ? bytes : 0;
    }

    bool bodyIsSuccess()
    {
        if (bodyStatus < 0) {
            long status = 0;
            curlApi().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            bodyStatus = int(status);
        }
        return bodyStatus >= 200 && bodyStatus <= 299;
    }

    qint64 successLimit() const
    {
        return request.answerLimit > 0 ? request.answerLimit : CurlTransport::kMaxAnswerBytes;
    }

    // Fixed when the first byte of the body arrives; the note tells the one that was met.
    qint64 bodyLimit()
    {
        return bodyIsSuccess() ? successLimit() : std::min(successLimit(), CurlTransport::kMaxErrorAnswerBytes);
    }

    bool writeToSink(const char *data, qint64 size)
    {
        // Only a successful answer is the file; an error page or a redirect's body is not kept.
        if (!bodyIsSuccess())
            return true;
        if (pending.isEmpty())
            pending.reserve(kSinkPieceBytes);
        pending.append(data, qsizetype(size));
        return pending.size() < kSinkPieceBytes || flushSink();
    }

    bool flushSink()
    {
        if (pending.isEmpty() || sinkFailed)
            return !sinkFailed;
        if (request.sink->write(pending) != pending.size())
            sinkFailed = true;
        pending.resize(0);
        return !sinkFailed;
    }

    bool prepare(const QByteArray &caFile, const Limits &limits);
    void finish(CURLcode code);
    std::optional<QString> proxyRefusal(CURLcode code) const;
};

bool Exchange::prepare(const QByteArray &caFile, const Limits &limits)
{
    const CurlApi &api = curlApi();
    if (request.upload) {
        file.setFileName(request.upload->filePath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            result.outcome = CurlResult::Outcome::FileUnreadable;
            return false;
        }
        remaining = file.size();
    }
    easy = api.easy_init();
    if (!easy) {
        result.error = "libcurl could not be set up";
        return false;
    }
    if (request.upload || !request.formFields.isEmpty()) {
        mime = api.mime_init(easy);
        if (!mime) {
            result.error = "libcurl could not set up the form";
            return false;
        }
        for (const auto &[name, value] : request.formFields) {
            curl_mimepart *part = api.mime_addpart(mime);
            if (!part)
                return false;
            api.mime_name(part, name.constData());
            api.mime_data(part, value.constData(), size_t(value.size()));
        }
        if (request.upload) {
            curl_mimepart *part = api.mime_addpart(mime);
            if (!part)
                return false;
            api.mime_name(part, request.upload->fieldName.constData());
            api.mime_filename(part, request.upload->fileName.constData());
            api.mime_type(part, "application/octet-stream");
            api.mime_data_cb(part, remaining, &Exchange::onRead, &Exchange::onSeek, nullptr, this);
        }
        api.easy_setopt(easy, CURLOPT_MIMEPOST, mime);
    } else if (request.method == "POST" || request.method == "PUT") {
        api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        api.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
    }
    if (request.method != "GET" && request.method != "POST")
        api.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());

    // Only the bearer header is ours: no "Expect: 100-continue" round trip, no default Accept.
    if (!request.authorization.isEmpty())
        headers = api.slist_append(headers, ("Authorization: " + request.authorization).constData());
    if (!request.contentType.isEmpty())
        headers = api.slist_append(headers, ("Content-Type: " + request.contentType).constData());
    headers = api.slist_append(headers, "Expect:");
    headers = api.slist_append(headers, "Accept:");

    api.easy_setopt(easy, CURLOPT_PRIVATE, this);
    api.easy_setopt(easy, CURLOPT_URL, request.url.constData());
    api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    api.easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    api.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    api.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // The proxy was chosen at start (environment, settings, option); libcurl reads no variable of
    // its own, so what --help says is what is used.
    api.easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
    api.easy_setopt(easy, CURLOPT_NOPROXY, "");
    api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (changesData(request.method))
        api.easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (!caFile.isEmpty())
        api.easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    // The only limit libcurl keeps is the connect one; a stall is the transport's own watch, since
    // libcurl's low-speed limit averages and would cut a slow transfer that still moves.
    connectLimit = limits.connect;
    api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::clamp<qint64>(limits.connect.count(), 1, INT_MAX)));
    // A libcurl older than 7.80 cannot say when the connection is open: the stall clock then
    // runs from the start.
    if (api.easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::onOpened) != CURLE_OK)
        opened = true;
    api.easy_setopt(easy, CURLOPT_PREREQDATA, this);
    api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    api.easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (!request.sink)
        api.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(successLimit()));
    api.easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    api.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
    api.easy_setopt(easy, CURLOPT_WRITEDATA, this);
    api.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    api.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    api.easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    api.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    return true;
}

// Why the proxy would not take the request, when that is how it ended: the portal was never
// reached. A 407 to a plain http request comes as an answer, yet no portal sends it.
std::optional<QString> Exchange::proxyRefusal(CURLcode code) const
{
    if (proxy.isEmpty())
        return std::nullopt;
    long tunnel = 0;
    curlApi().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    const QString name = proxyName(proxy);
    if (tunnel == 407 || (code == CURLE_OK && result.status == 407))
        return QStringLiteral("el proxy %1 pide credenciales (407)").arg(name);
    if (tunnel != 0 && tunnel / 100 != 2)
        return QStringLiteral("el proxy %1 no abrio el paso al portal (%2)").arg(name).arg(tunnel);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("no se encuentra el proxy %1").arg(name);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("el proxy %1 rechaza la conexion").arg(name);
    case CURLE_PROXY:
        return QStringLiteral("el proxy %1 rechaza la peticion").arg(name);
    default:
        return std::nullopt;
    }
}

void Exchange::finish(CURLcode code)
{
    const CurlApi &api = curlApi();
    if (code == CURLE_OK && request.sink && !flushSink())
        code = CURLE_WRITE_ERROR;
    long status = 0;
    api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    const char *type = nullptr;
    if (api.easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        result.contentType = type;
    const char *location = nullptr;
    if (api.easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        result.location = location;
    using Outcome = CurlResult::Outcome;
    if (code != CURLE_OK)
        result.error = std::string(api.easy_strerror(code)) + (errorText[0] ? ": " + std::string(errorText) : "");
    if (const std::optional<QString> refusal = proxyRefusal(code)) {
        result.outcome = Outcome::NotConnected;
        result.body.clear();
        if (code == CURLE_OK)
            result.error = "the proxy asks for credentials (407)";
        note = *refusal;
        finished = true;
        return;
    }
    switch (code) {
    case CURLE_OK:
        result.outcome = Outcome::Answered;
        break;
    // libcurl is given no limit but the connect one; a stall is ended by the transport itself.
    case CURLE_OPERATION_TIMEDOUT:
        result.outcome = opened ? Outcome::Broken : Outcome::NotConnected;
        if (!opened)
            note = QStringLiteral("la conexion no se abrio en ") + spoken(connectLimit);
        break;
    // The connection was never opened: refused, host or network unreachable, no such host, or
    // a peer that could not prove who it is.
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        result.outcome = Outcome::NotConnected;
        break;
    default:
        result.outcome = readFailed ? Outcome::FileUnreadable : sinkFailed ? Outcome::SinkFailed : Outcome::Broken;
        if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.body.clear();
            const qint64 limit = tooLarge ? bodyLimit() : successLimit();
            note = limit % (1 << 20) ? QStringLiteral("respuesta de mas de %1 KiB").arg(limit >> 10)
                                     : QStringLiteral("respuesta de mas de %1 MiB").arg(limit >> 20);
        }
        break;
    }
    finished = true;
}

// The path and query as they went out, without scheme and host.
QByteArray pathOf(const QByteArray &url)
{
    const qsizetype scheme = url.indexOf("://");
    const qsizetype path = scheme < 0 ? -1 : url.indexOf('/', scheme + 3);
    return path < 0 ? QByteArray("/") : url.mid(path);
}

// One line per request for the run's log: method, path as sent, how it ended, how long it took.
void logExchange(const Exchange &e, const char *ending = nullptr)
{
    QString outcome;
    using Outcome = CurlResult::Outcome;
    if (ending)
        outcome = QString::fromLatin1(ending);
    else
        switch (e.result.outcome) {
        case Outcome::Answered:
            outcome = QString::number(e.result.status);
            break;
        case Outcome::NotConnected:
            outcome = QStringLiteral("sin conexion");
            break;
        case Outcome::FileUnreadable:
            outcome = QStringLiteral("archivo ilegible");
            break;
        case Outcome::SinkFailed:
            outcome = QStringLiteral("no se pudo escribir");
            break;
        case Outcome::Broken:
            outcome = QStringLiteral("interrumpida");
            break;
        case Outcome::Cancelled:
            outcome = QStringLiteral("cancelada");
            break;
        }
    if (!e.note.isEmpty())
        outcome += QStringLiteral(": ") + e.note;
    RunLog::shared().write(QStringLiteral("%1 %2 %3 %4 ms")
                               .arg(QString::fromLatin1(e.request.method), QString::fromLatin1(pathOf(e.request.url)),
                                    outcome)
                               .arg(e.clock.isValid() ? e.clock.elapsed() : 0));
}

// A notifier may be the one whose signal is being delivered: never delete it in place.
void retire(QSocketNotifier *&n)
{
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

} // namespace

struct CurlTransport::Impl {
    CurlTransport *q;
    CURLM *multi = nullptr;
    QTimer timer;
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    std::unordered_map<curl_socket_t, Watch> sockets;
    std::unordered_map<quint64, std::unique_ptr<Exchange>> exchanges;
    quint64 nextId = 1;
    bool delivering = false;
    Limits limits;
    // libcurl calls nothing back while a socket is silent, so stalls are looked for on a clock.
    QTimer watchdog;
    // The credentials of sessions that have ended.
    QSet<QByteArray> ended;

    bool refuses(const CurlRequest &request) const
    {
        return (request.session && request.session != currentSession.load())
               || (!request.authorization.isEmpty() && ended.contains(request.authorization));
    }

    explicit Impl(CurlTransport *owner) : q(owner)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, q, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        QObject::connect(&watchdog, &QTimer::timeout, q, [this] { endStalled(); });
    }

    // Looks often enough that a stall ends close to its limit, and no more than once a second.
    void watch()
    {
        if (watchdog.isActive())
            return;
        watchdog.start(int(std::clamp<qint64>(limits.stall.count() / 4, 50, 1000)));
    }

    void endStalled()
    {
        const Clock::time_point now = Clock::now();
        std::vector<quint64> stalled;
        for (const auto &[id, e] : exchanges)
            if (!e->finished && e->opened && now - e->lastMoved >= limits.stall)
                stalled.push_back(id);
        for (quint64 id : stalled) {
            Exchange &e = *exchanges.at(id);
            // Taken out mid-answer, the connection is closed rather than kept for another request.
            if (e.easy && multi)
                curlApi().multi_remove_handle(multi, e.easy);
            e.finished = true;
            e.result = CurlResult{};
            e.result.outcome = CurlResult::Outcome::Broken;
            e.result.error = "nothing moved for " + spoken(limits.stall).toStdString();
            e.note = QStringLiteral("sin movimiento en ") + spoken(limits.stall);
        }
        for (quint64 id : stalled)
            deliver(id);
        if (exchanges.empty())
            watchdog.stop();
    }

    bool ensureMulti()
    {
        if (multi)
            return true;
        const CurlApi &api = curlApi();
        if (!api.loaded() || !(multi = api.multi_init()))
            return false;
        api.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        api.multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        api.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        api.multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        api.multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
        api.multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
        api.multi_setopt(multi, CURLMOPT_MAXCONNECTS, kIdleConnectionsKept);
        return true;
    }

    static int onSocket(CURL *, curl_socket_t s, int what, void *userp, void *)
    {
        static_cast<Impl *>(userp)->watch(s, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *userp)
    {
        auto *self = static_cast<Impl *>(userp);
        if (timeoutMs < 0)
            self->timer.stop();
        else
            self->timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    void watch(curl_socket_t s, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            auto it = sockets.find(s);
            if (it != sockets.end()) {
                retire(it->second.read);
                retire(it->second.write);
                sockets.erase(it);
            }
            return;
        }
        Watch &w = sockets[s];
        const bool wantRead = what & CURL_POLL_IN;
        const bool wantWrite = what & CURL_POLL_OUT;
        if (wantRead && !w.read) {
            w.read = new QSocketNotifier(qintptr(s), QSocketNotifier::Read, q);
            QObject::connect(w.read, &QSocketNotifier::activated, q, [this, s] { act(s, CURL_CSELECT_IN); });
        }
        if (wantWrite && !w.write) {
            w.write = new QSocketNotifier(qintptr(s), QSocketNotifier::Write, q);
            QObject::connect(w.write, &QSocketNotifier::activated, q, [this, s] { act(s, CURL_CSELECT_OUT); });
        }
        if (w.read)
            w.read->setEnabled(wantRead);
        if (w.write)
            w.write->setEnabled(wantWrite);
    }

    void act(curl_socket_t s, int flags)
    {
        if (!multi)
            return;
        int running = 0;
        curlApi().multi_socket_action(multi, s, flags, &running);
        collect();
    }

    void collect()
    {
        // Every finished exchange is taken out of libcurl before anyone is told: a caller told
        // first may start or cancel others.
        std::vector<quint64> done;
        int left = 0;
        while (CURLMsg *msg = curlApi().multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Exchange *e = nullptr;
            curlApi().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&e));
            const CURLcode code = msg->data.result;
            if (!e)
                continue;
            e->finish(code);
            curlApi().multi_remove_handle(multi, e->easy);
            done.push_back(e->id);
        }
        for (quint64 id : done)
            deliver(id);
    }

    // The monitor stops counting the exchange: its bytes stay in the total.
    static void release(Exchange &e)
    {
        if (e.counters && e.request.monitor)
            e.request.monitor->untrack(e.counters);
        e.counters.reset();
    }

    // Hands the result over unless the exchange was cancelled meanwhile.
    void deliver(quint64 id)
    {
        auto it = exchanges.find(id);
        if (it == exchanges.end())
            return;
        std::unique_ptr<Exchange> e = std::move(it->second);
        exchanges.erase(it);
        release(*e);
        if (e->result.outcome != CurlResult::Outcome::Cancelled)
            logExchange(*e);
        Done callback = std::move(e->done);
        CurlResult result = std::move(e->result);
        e.reset();
        callback(std::move(result));
    }

    void deliverLater(quint64 id)
    {
        QMetaObject::invokeMethod(q, [this, id] { deliver(id); }, Qt::QueuedConnection);
    }
};

CurlTransport &CurlTransport::shared()
{
    // Owned by the application object, so its notifiers go before the event loop does.
    static QPointer<CurlTransport> instance;
    if (!instance)
        instance = new CurlTransport(QCoreApplication::instance());
    return *instance;
}

CurlTransport::CurlTransport(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

CurlTransport::~CurlTransport()
{
    d->timer.stop();
    d->watchdog.stop();
    for (auto &[id, e] : d->exchanges) {
        if (!e->finished && e->easy && d->multi)
            curlApi().multi_remove_handle(d->multi, e->easy);
    }
    d->exchanges.clear();
    if (d->multi)
        curlApi().multi_cleanup(d->multi);
    for (auto &[s, w] : d->sockets) {
        retire(w.read);
        retire(w.write);
    }
}

void CurlTransport::preload()
{
    curlApi();
}

void CurlTransport::setLimits(std::chrono::milliseconds connect, std::chrono::milliseconds stall)
{
    d->limits = {std::max(connect, std::chrono::milliseconds(1)), std::max(stall, std::chrono::milliseconds(1))};
    if (d->watchdog.isActive()) {
        d->watchdog.stop();
        d->watch();
    }
}

std::chrono::milliseconds CurlTransport::connectLimit() const
{
    return d->limits.connect;
}

std::chrono::milliseconds CurlTransport::stallLimit() const
{
    return d->limits.stall;
}

quint64 CurlTransport::start(CurlRequest request, Done done)
{
    const quint64 id = d->nextId++;
    auto exchange = std::make_unique<Exchange>();
    exchange->id = id;
    exchange->request = std::move(request);
    exchange->done = std::move(done);
    exchange->proxy = m_proxy;
    exchange->clock.start();
    Exchange *e = exchange.get();
    if (d->refuses(e->request)) {
        e->result.outcome = CurlResult::Outcome::Cancelled;
        e->result.error = "the session it belongs to has ended";
        e->finished = true;
        logExchange(*e, "no enviada: sesion cerrada");
        d->exchanges.emplace(id, std::move(exchange));
        d->deliverLater(id);
        return id;
    }
    if (e->request.monitor)
        e->counters = e->request.monitor->track([transport = QPointer<CurlTransport>(this), id] {
            if (transport)
                transport->abort(id);
        });
    d->exchanges.emplace(id, std::move(exchange));
    d->watch();

    if (!d->ensureMulti()) {
        e->result.error = "libcurl could not be loaded";
        e->finished = true;
        d->deliverLater(id);
        return id;
    }
    if (!e->prepare(m_caFile, d->limits) || curlApi().multi_add_handle(d->multi, e->easy) != CURLM_OK) {
        if (e->result.error.empty())
            e->result.error = "libcurl refused the transfer";
        e->finished = true;
        d->deliverLater(id);
    }
    return id;
}

void CurlTransport::cancel(quint64 id)
{
    auto it = d->exchanges.find(id);
    if (it == d->exchanges.end())
        return;
    std::unique_ptr<Exchange> e = std::move(it->second);
    d->exchanges.erase(it);
    if (!e->finished && e->easy && d->multi)
        curlApi().multi_remove_handle(d->multi, e->easy);
    Impl::release(*e);
    logExchange(*e, e->finished ? "abandonada" : "cancelada");
}

void CurlTransport::abort(quint64 id)
{
    auto it = d->exchanges.find(id);
    if (it == d->exchanges.end() || it->second->finished)
        return;
    Exchange &e = *it->second;
    if (e.easy && d->multi)
        curlApi().multi_remove_handle(d->multi, e.easy);
    e.finished = true;
    e.result = CurlResult{};
    e.result.outcome = CurlResult::Outcome::Cancelled;
    e.result.error = "cancelled";
    Impl::release(e);
    logExchange(e, "cancelada");
    d->deliverLater(id);
}

void CurlTransport::endSession(const QByteArray &authorization)
{
    ++currentSession;
    if (!authorization.isEmpty())
        d->ended.insert(authorization);
    std::vector<quint64> live;
    for (const auto &[id, e] : d->exchanges)
        if (!e->finished)
            live.push_back(id);
    for (quint64 id : live)
        abort(id);
}

void CurlTransport::beginSession(const QByteArray &authorization)
{
    d->ended.remove(authorization);
}

quint64 CurlTransport::session()
{
    return currentSession.load();
}

QCoro::Task<CurlResult> CurlTransport::exchange(CurlRequest request)
{
    // The waiting coroutine is resumed from the completion itself, not through a queued signal:
    // a batch of files keeps its connections busy only if the next request leaves at once.
    struct State {
        CurlResult result;
        bool done = false;
        std::coroutine_handle<> waiting;
    } state;
    // Holds the state by pointer: the compiler may await a copy of it.
    struct Awaiter {
        State *s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { s->waiting = h; }
        void await_resume() const noexcept {}
    };
    const quint64 id = start(std::move(request), [s = &state](CurlResult &&r) {
        s->result = std::move(r);
        s->done = true;
        if (s->waiting)
            std::exchange(s->waiting, {}).resume();
    });
    // A coroutine destroyed while it waits takes its exchange with it.
    struct Cancel {
        QPointer<CurlTransport> transport;
        quint64 id;
        ~Cancel()
        {
            if (transport)
                transport->cancel(id);
        }
    } cancel{this, id};
    Awaiter awaiter{&state};
    co_await awaiter;
    co_return std::move(state.result);
}

