#include "curl_transfer.h"

#include <QCoroSignal>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>
#include <dlfcn.h>

#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// libcurl and the libraries it needs (TLS, LDAP, SSH, ...) took about 18 ms of every start of
// the program; it is loaded with the first transfer instead.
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
        return library && global_init && multi_remove_handle && multi_cleanup && easy_cleanup && mime_free && slist_free_all && multi_init && easy_init && multi_setopt && mime_init && mime_addpart && mime_name && mime_filename && mime_type && mime_data_cb && slist_append && easy_setopt && multi_add_handle && multi_socket_action && multi_info_read && easy_getinfo && easy_strerror;
    }
};

const CurlApi &curlApi()
{
    static const CurlApi api;
    return api;
}

// Large pieces are what makes a transfer cheap: one event-loop turn per piece. libcurl takes at
// most 512 KiB for its receive buffer.
constexpr long kUploadBufferBytes = 1 << 20;
constexpr long kReceiveBufferBytes = 512 << 10;
// libcurl hands the body over 16 KiB at a time; the sink is written in pieces this large.
constexpr qsizetype kSinkPieceBytes = 1 << 20;

class CurlTransfer : public QObject {
    Q_OBJECT
public:
    explicit CurlTransfer(CurlRequest request);
    ~CurlTransfer() override;

    bool start();
    bool isDone() const { return m_done; }
    // The awaiting coroutine is gone, and with it the sink: nothing may be called back any more.
    void abandon();
    CurlResult result;

signals:
    void finished();

private:
    static int onSocket(CURL *, curl_socket_t s, int what, void *userp, void *);
    static int onTimer(CURLM *, long timeoutMs, void *userp);
    static size_t onRead(char *buffer, size_t size, size_t count, void *userp);
    static int onSeek(void *userp, curl_off_t offset, int origin);
    static size_t onWrite(char *data, size_t size, size_t count, void *userp);

    void watch(curl_socket_t s, int what);
    void act(curl_socket_t s, int flags);
    void collect();

    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    bool startUpload();
    bool writeToSink(const char *data, qint64 size);
    bool flushSink();

    CurlRequest m_request;
    QFile m_file;
    qint64 m_remaining = 0;
    bool m_readFailed = false;
    bool m_sinkFailed = false;
    int m_bodyStatus = -1; // the status whose body is arriving, read once
    QByteArray m_pending;  // body not yet written to the sink
    bool m_done = false;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    curl_mime *m_mime = nullptr;
    curl_slist *m_headers = nullptr;
    bool m_attached = false;
    char m_errorText[CURL_ERROR_SIZE] = {};
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_sockets;
};

// A notifier may be the one whose signal is being delivered: never delete it in place.
void retire(QSocketNotifier *&n)
{
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

CurlTransfer::CurlTransfer(CurlRequest request)
    : m_request(std::move(request)), m_file(m_request.upload ? m_request.upload->filePath : QString())
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curlApi().loaded())
            curlApi().global_init(CURL_GLOBAL_DEFAULT);
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransfer::~CurlTransfer()
{
    m_timer.stop();
    if (m_multi && m_easy && m_attached)
        curlApi().multi_remove_handle(m_multi, m_easy);
    if (m_multi)
        curlApi().multi_cleanup(m_multi);
    if (m_easy)
        curlApi().easy_cleanup(m_easy);
    if (m_mime)
        curlApi().mime_free(m_mime);
    if (m_headers)
        curlApi().slist_free_all(m_headers);
    for (auto &[s, w] : m_sockets) {
        retire(w.read);
        retire(w.write);
    }
}

void CurlTransfer::abandon()
{
    m_done = true;
    m_timer.stop();
    for (auto &[s, w] : m_sockets) {
        if (w.read)
            w.read->setEnabled(false);
        if (w.write)
            w.write->setEnabled(false);
    }
}

bool CurlTransfer::start()
{
    if (m_request.upload && !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.outcome = CurlResult::Outcome::FileUnreadable;
        return false;
    }
    m_remaining = m_file.size();
    if (!curlApi().loaded()) {
        result.error = "libcurl could not be loaded";
        return false;
    }
    m_multi = curlApi().multi_init();
    m_easy = curlApi().easy_init();
    if (!m_multi || !m_easy) {
        result.error = "libcurl could not be set up";
        return false;
    }
    curlApi().multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::onSocket);
    curlApi().multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curlApi().multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlTransfer::onTimer);
    curlApi().multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

    if (m_request.upload && !startUpload())
        return false;

    // Only the bearer header is ours: no "Expect: 100-continue" round trip, no default Accept.
    if (!m_request.authorization.isEmpty())
        m_headers = curlApi().slist_append(m_headers, ("Authorization: " + m_request.authorization).constData());
    m_headers = curlApi().slist_append(m_headers, "Expect:");
    m_headers = curlApi().slist_append(m_headers, "Accept:");

    curlApi().easy_setopt(m_easy, CURLOPT_URL, m_request.url.constData());
    curlApi().easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curlApi().easy_setopt(m_easy, CURLOPT_PATH_AS_IS, 1L);
    curlApi().easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curlApi().easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    // What Qt's requests offer too; the body is decoded before it reaches the sink.
    curlApi().easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // The other requests go straight to the portal; so does this one.
    curlApi().easy_setopt(m_easy, CURLOPT_PROXY, "");
    curlApi().easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curlApi().easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    // No time limit: libcurl's default connect limit is lifted as far as it goes.
    curlApi().easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(INT_MAX));
    curlApi().easy_setopt(m_easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curlApi().easy_setopt(m_easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curlApi().easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curlApi().easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curlApi().easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorText);

    if (curlApi().multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        result.error = "libcurl refused the transfer";
        return false;
    }
    m_attached = true;
    return true;
}

bool CurlTransfer::startUpload()
{
    m_mime = curlApi().mime_init(m_easy);
    curl_mimepart *part = m_mime ? curlApi().mime_addpart(m_mime) : nullptr;
    if (!part) {
        result.error = "libcurl could not set up the upload";
        return false;
    }
    curlApi().mime_name(part, m_request.upload->fieldName.constData());
    curlApi().mime_filename(part, m_request.upload->fileName.constData());
    curlApi().mime_type(part, "application/octet-stream");
    curlApi().mime_data_cb(part, m_remaining, &CurlTransfer::onRead, &CurlTransfer::onSeek, nullptr, this);
    curlApi().easy_setopt(m_easy, CURLOPT_MIMEPOST, m_mime);
    return true;
}

int CurlTransfer::onSocket(CURL *, curl_socket_t s, int what, void *userp, void *)
{
    static_cast<CurlTransfer *>(userp)->watch(s, what);
    return 0;
}

void CurlTransfer::watch(curl_socket_t s, int what)
{
    if (what == CURL_POLL_REMOVE) {
        auto it = m_sockets.find(s);
        if (it != m_sockets.end()) {
            retire(it->second.read);
            retire(it->second.write);
            m_sockets.erase(it);
        }
        return;
    }
    Watch &w = m_sockets[s];
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !w.read) {
        w.read = new QSocketNotifier(qintptr(s), QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this, [this, s] { act(s, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w.write) {
        w.write = new QSocketNotifier(qintptr(s), QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this, [this, s] { act(s, CURL_CSELECT_OUT); });
    }
    if (w.read)
        w.read->setEnabled(wantRead);
    if (w.write)
        w.write->setEnabled(wantWrite);
}

int CurlTransfer::onTimer(CURLM *, long timeoutMs, void *userp)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
    return 0;
}

size_t CurlTransfer::onRead(char *buffer, size_t size, size_t count, void *userp)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    const qint64 want = std::min<qint64>(qint64(size * count), self->m_remaining);
    if (want <= 0)
        return 0;
    const qint64 got = self->m_file.read(buffer, want);
    // A file that shrank or cannot be read any more must not pass for a shorter upload.
    if (got <= 0) {
        self->m_readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    self->m_remaining -= got;
    return size_t(got);
}

int CurlTransfer::onSeek(void *userp, curl_off_t offset, int origin)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    if (origin != SEEK_SET || !self->m_file.seek(offset))
        return CURL_SEEKFUNC_CANTSEEK;
    self->m_remaining = self->m_file.size() - offset;
    return CURL_SEEKFUNC_OK;
}

size_t CurlTransfer::onWrite(char *data, size_t size, size_t count, void *userp)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    const size_t bytes = size * count;
    if (!self->m_request.sink) {
        self->result.body.append(data, qsizetype(bytes));
        return bytes;
    }
    return self->writeToSink(data, qint64(bytes)) ? bytes : 0;
}

bool CurlTransfer::writeToSink(const char *data, qint64 size)
{
    if (m_bodyStatus < 0) {
        long status = 0;
        curlApi().easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        m_bodyStatus = int(status);
    }
    // Only a successful answer is the file; an error page or a redirect's body is not kept.
    if (m_bodyStatus < 200 || m_bodyStatus > 299)
        return true;
    if (m_pending.isEmpty())
        m_pending.reserve(kSinkPieceBytes);
    m_pending.append(data, qsizetype(size));
    return m_pending.size() < kSinkPieceBytes || flushSink();
}

bool CurlTransfer::flushSink()
{
    if (m_pending.isEmpty() || m_sinkFailed)
        return !m_sinkFailed;
    if (m_request.sink->write(m_pending) != m_pending.size())
        m_sinkFailed = true;
    m_pending.resize(0);
    return !m_sinkFailed;
}

void CurlTransfer::act(curl_socket_t s, int flags)
{
    if (m_done)
        return;
    int running = 0;
    curlApi().multi_socket_action(m_multi, s, flags, &running);
    collect();
}

void CurlTransfer::collect()
{
    int left = 0;
    while (CURLMsg *msg = curlApi().multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURLcode code = msg->data.result;
        if (code == CURLE_OK && m_request.sink && !flushSink())
            code = CURLE_WRITE_ERROR;
        long status = 0;
        curlApi().easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        result.status = int(status);
        const char *type = nullptr;
        if (curlApi().easy_getinfo(m_easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            result.contentType = type;
        const char *location = nullptr;
        if (curlApi().easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            result.location = location;
        using Outcome = CurlResult::Outcome;
        if (code == CURLE_OK)
            result.outcome = Outcome::Answered;
        else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
            result.outcome = Outcome::NotConnected;
        else if (m_readFailed)
            result.outcome = Outcome::FileUnreadable;
        else if (m_sinkFailed)
            result.outcome = Outcome::SinkFailed;
        else
            result.outcome = Outcome::Broken;
        if (code != CURLE_OK)
            result.error = std::string(curlApi().easy_strerror(code)) + (m_errorText[0] ? ": " + std::string(m_errorText) : "");
        curlApi().multi_remove_handle(m_multi, m_easy);
        m_attached = false;
        m_done = true;
        m_timer.stop();
        emit finished();
        return;
    }
}

} // namespace

QCoro::Task<CurlResult> curlTransfer(CurlRequest request)
{
    // Deleted later: the last signal delivered may be one of this object's own notifiers'.
    std::unique_ptr<CurlTransfer, void (*)(CurlTransfer *)> transfer(new CurlTransfer(std::move(request)),
                                                                     [](CurlTransfer *t) {
                                                                         t->abandon();
                                                                         t->deleteLater();
                                                                     });
    if (!transfer->start())
        co_return transfer->result;
    if (!transfer->isDone())
        co_await qCoro(transfer.get(), &CurlTransfer::finished);
    co_return transfer->result;
}

#include "curl_transfer.moc"
