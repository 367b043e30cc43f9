#include "pdf_workers.h"

#include "pdf_protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

using namespace pdf_protocol;

namespace pdf_workers {
namespace {

enum Lane { Pages, Searches, Selections, kLanes };

// How long a worker may go without a word on a request. A page that honestly takes longer than
// this is drawn by nobody; a worker that hangs is ended after it.
int deadlineMs()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("TEZO_PDF_DEADLINE_MS", &ok);
    return ok && given > 0 ? given : 15000;
}
// How long an answer nobody waits for any more may still take before its worker is ended.
constexpr int kAbandonMs = 1000;
// A worker that has grown past this after a request is replaced before the next one.
constexpr qint64 kMaxWorkerBytes = qint64(192) << 20;

QString workerProgram()
{
    const QString given = qEnvironmentVariable("TEZO_PDF_WORKER");
    if (!given.isEmpty())
        return given;
    // Beside the program in a build folder; installed, in the libexec folder beside its bin, so a
    // package placed under any prefix finds its own.
    const QString bin = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {bin + QStringLiteral("/tezo-pdf-worker"),
                                     bin + QStringLiteral("/../" TEZO_PDF_WORKER_FROM_BIN)}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

qint64 residentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

struct Job {
    Ticket ticket = 0;
    Request request;
    // Every answer but Progress; nothing when the worker failed it.
    std::function<void(std::optional<Reply>)> answer;
    bool cancelled = false;
    bool terminal(ReplyKind kind) const { return !(request.kind == RequestKind::Search && kind == ReplyKind::Found); }
};

struct LaneState {
    QProcess *process = nullptr;
    FrameReader reader{kMaxReplyBytes};
    std::deque<Job> queue;
    std::optional<Job> current;
    QTimer *deadline = nullptr;
};

class Workers : public QObject {
public:
    Workers()
    {
        for (int lane = 0; lane < kLanes; ++lane) {
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this, lane] { ended(Lane(lane)); });
            m_lanes[lane].deadline = timer;
        }
    }
    ~Workers() override
    {
        for (LaneState &lane : m_lanes)
            stopProcess(lane);
    }

    void submit(Lane lane, Job job)
    {
        m_lanes[lane].queue.push_back(std::move(job));
        next(lane);
    }

    void cancel(Ticket ticket)
    {
        for (LaneState &lane : m_lanes) {
            for (auto it = lane.queue.begin(); it != lane.queue.end(); ++it) {
                if (it->ticket == ticket) {
                    lane.queue.erase(it);
                    return;
                }
            }
            if (lane.current && lane.current->ticket == ticket && !lane.current->cancelled) {
                lane.current->cancelled = true;
                if (lane.current->request.kind == RequestKind::Search && lane.process)
                    lane.process->write(encode(Request{.kind = RequestKind::Cancel, .id = ticket}));
                lane.deadline->start(kAbandonMs);
                return;
            }
        }
    }

    void prepare()
    {
        if (!m_lanes[Pages].process)
            startProcess(Pages);
    }

    QList<qint64> processIds() const
    {
        QList<qint64> out;
        for (const LaneState &lane : m_lanes)
            if (lane.process && lane.process->processId() > 0)
                out.append(lane.process->processId());
        return out;
    }

private:
    bool startProcess(Lane lane)
    {
        const QString program = workerProgram();
        if (program.isEmpty()) {
            qWarning("tezo-pdf-worker is not installed: PDFs cannot be shown");
            return false;
        }
        LaneState &state = m_lanes[lane];
        auto *process = new QProcess(this);
        process->setProgram(program);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(process, &QProcess::readyReadStandardOutput, this, [this, lane] { output(lane); });
        connect(process, &QProcess::finished, this, [this, lane] { ended(lane); });
        connect(process, &QProcess::errorOccurred, this, [this, lane](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart || error == QProcess::Crashed)
                ended(lane);
        });
        state.process = process;
        state.reader.clear();
        process->start();
        return true;
    }

    void stopProcess(LaneState &lane)
    {
        QProcess *process = std::exchange(lane.process, nullptr);
        if (!process)
            return;
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
        // Later: this may run inside one of the process's own signals.
        process->deleteLater();
        lane.reader.clear();
    }

    void next(Lane lane)
    {
        LaneState &state = m_lanes[lane];
        if (state.current || state.queue.empty())
            return;
        state.current = std::move(state.queue.front());
        state.queue.pop_front();
        if (!state.process && !startProcess(lane)) {
            finish(lane, std::nullopt);
            return;
        }
        // A program that could not be started says so at once, and the request has failed.
        if (!state.process || !state.current)
            return;
        state.process->write(encode(state.current->request));
        state.deadline->start(deadlineMs());
    }

    void finish(Lane lane, std::optional<Reply> reply)
    {
        LaneState &state = m_lanes[lane];
        std::optional<Job> job = std::exchange(state.current, std::nullopt);
        state.deadline->stop();
        if (job && !job->cancelled && job->answer)
            job->answer(std::move(reply));
        // Looked at as the worker goes idle, where a fresh one costs the least; the next request
        // may arrive from the answer itself and is taken below.
        if (state.queue.empty() && state.process && residentBytes(state.process->processId()) > kMaxWorkerBytes)
            stopProcess(state);
        // Later: a queue of answers for the same lane is not taken in one go under the caller.
        QMetaObject::invokeMethod(this, [this, lane] { next(lane); }, Qt::QueuedConnection);
    }

    // The worker died, hung, or said something that is not the protocol.
    void ended(Lane lane)
    {
        LaneState &state = m_lanes[lane];
        stopProcess(state);
        if (state.current)
            finish(lane, std::nullopt);
        else
            next(lane);
    }

    void output(Lane lane)
    {
        LaneState &state = m_lanes[lane];
        if (!state.process)
            return;
        state.reader.append(state.process->readAllStandardOutput());
        while (state.process) {
            std::optional<QByteArray> body = state.reader.next();
            if (!body) {
                if (state.reader.broken())
                    ended(lane);
                return;
            }
            std::optional<Reply> reply = parseReply(*body);
            if (!reply) {
                ended(lane);
                return;
            }
            if (!state.current || reply->id != state.current->ticket)
                continue;
            if (!state.current->cancelled)
                state.deadline->start(deadlineMs());
            if (reply->kind == ReplyKind::Progress)
                continue;
            if (!state.current->terminal(reply->kind)) {
                if (!state.current->cancelled && state.current->answer)
                    state.current->answer(std::move(reply));
                continue;
            }
            finish(lane, std::move(reply));
        }
    }

    std::array<LaneState, kLanes> m_lanes;
};

std::mutex poolMutex;
QThread *poolThread = nullptr;
Workers *pool = nullptr;
std::atomic<Ticket> lastTicket{0};

// The outlines measured lately, by path, for the page that opens what the viewer just checked.
std::mutex measuredMutex;
QList<std::pair<QString, QList<QSizeF>>> measuredLately;
constexpr int kMeasuredKept = 8;

void stopPool()
{
    QThread *thread;
    Workers *workers;
    {
        const std::lock_guard lock(poolMutex);
        thread = std::exchange(poolThread, nullptr);
        workers = std::exchange(pool, nullptr);
    }
    if (!thread)
        return;
    QMetaObject::invokeMethod(workers, [workers] { delete workers; }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

// Runs `work` on the workers' thread, made on first use and ended with the application.
void onPool(std::function<void(Workers &)> work)
{
    Workers *workers;
    {
        const std::lock_guard lock(poolMutex);
        if (!pool) {
            poolThread = new QThread;
            poolThread->setObjectName(QStringLiteral("pdf-workers"));
            poolThread->start();
            pool = new Workers;
            pool->moveToThread(poolThread);
            qAddPostRoutine(stopPool);
        }
        workers = pool;
    }
    QMetaObject::invokeMethod(workers, [workers, work = std::move(work)] { work(*workers); }, Qt::QueuedConnection);
}

Ticket submit(Lane lane, Request request, std::function<void(std::optional<Reply>)> answer)
{
    const Ticket ticket = ++lastTicket;
    request.id = ticket;
    onPool([lane, job = Job{ticket, std::move(request), std::move(answer)}](Workers &w) mutable {
        w.submit(lane, std::move(job));
    });
    return ticket;
}

void remember(const QString &path, const QList<QSizeF> &sizes)
{
    const std::lock_guard lock(measuredMutex);
    measuredLately.removeIf([&](const auto &entry) { return entry.first == path; });
    measuredLately.append({path, sizes});
    while (measuredLately.size() > kMeasuredKept)
        measuredLately.removeFirst();
}

} // namespace

std::optional<QList<QSizeF>> measured(const QString &path)
{
    const std::lock_guard lock(measuredMutex);
    for (const auto &entry : measuredLately)
        if (entry.first == path)
            return entry.second;
    return std::nullopt;
}

Ticket open(const QString &path, std::function<void(std::optional<QList<QSizeF>>)> done)
{
    if (std::optional<QList<QSizeF>> known = measured(path)) {
        const Ticket ticket = ++lastTicket;
        onPool([done = std::move(done), known = std::move(*known)](Workers &) { done(known); });
        return ticket;
    }
    return submit(Pages, Request{.kind = RequestKind::Open, .path = path},
                  [path, done = std::move(done)](std::optional<Reply> reply) {
                      if (!reply || reply->kind != ReplyKind::Opened) {
                          done(std::nullopt);
                          return;
                      }
                      remember(path, reply->pageSizes);
                      done(std::move(reply->pageSizes));
                  });
}

Ticket draw(const QString &path, int page, QSize size, std::function<void(QImage)> done)
{
    return submit(Pages, Request{.kind = RequestKind::Draw, .path = path, .page = page, .size = size},
                  [done = std::move(done)](std::optional<Reply> reply) {
                      if (!reply || reply->kind != ReplyKind::Picture) {
                          done(QImage());
                          return;
                      }
                      // The picture keeps the answer's bytes: no copy of a page's pixels.
                      auto *pixels = new QByteArray(std::move(reply->pixels));
                      done(QImage(reinterpret_cast<const uchar *>(pixels->constData()), reply->size.width(),
                                  reply->size.height(), reply->bytesPerLine, QImage::Format_ARGB32_Premultiplied,
                                  [](void *bytes) { delete static_cast<QByteArray *>(bytes); }, pixels));
                  });
}

Ticket search(const QString &path, const QString &text, std::function<void(int, QList<QList<QRectF>>)> found,
              std::function<void()> done)
{
    return submit(Searches, Request{.kind = RequestKind::Search, .path = path, .text = text},
                  [found = std::move(found), done = std::move(done)](std::optional<Reply> reply) {
                      if (reply && reply->kind == ReplyKind::Found)
                          found(reply->page, std::move(reply->found));
                      else
                          done();
                  });
}

Ticket select(const QString &path, int page, QPointF from, QPointF to,
              std::function<void(std::optional<std::pair<QList<QRectF>, QString>>)> done)
{
    return submit(Selections, Request{.kind = RequestKind::Select, .path = path, .page = page, .from = from, .to = to},
                  [done = std::move(done)](std::optional<Reply> reply) {
                      if (!reply || reply->kind != ReplyKind::Selection)
                          done(std::nullopt);
                      else
                          done(std::pair{std::move(reply->rects), std::move(reply->text)});
                  });
}

void cancel(Ticket ticket)
{
    onPool([ticket](Workers &w) { w.cancel(ticket); });
}

void prepare()
{
    onPool([](Workers &w) { w.prepare(); });
}

QList<qint64> processIds()
{
    QList<qint64> out;
    Workers *workers;
    {
        const std::lock_guard lock(poolMutex);
        workers = pool;
    }
    if (workers)
        QMetaObject::invokeMethod(workers, [&] { out = workers->processIds(); }, Qt::BlockingQueuedConnection);
    return out;
}

} // namespace pdf_workers
