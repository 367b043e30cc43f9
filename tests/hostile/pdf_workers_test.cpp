// The PDF workers as the viewer meets them at their worst: documents on which the PDF library
// loops for ever or stops its process, a worker that crashes, hangs or is killed in the middle of
// a page, and a program in its place that does not speak the protocol. Each time the request
// fails, the next one is served by a fresh worker, and this process goes on.

#include "documents.h"
#include "files.h"
#include "features/viewer/infrastructure/document_inspector.h"
#include "features/viewer/infrastructure/pdf_protocol.h"
#include "features/viewer/infrastructure/pdf_workers.h"
#include "trap_pdf.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <mutex>
#include <sys/types.h>

namespace {

using Kind = InspectedDocument::Kind;

// Answers arrive on the workers' thread; the test reads them on its own.
template <typename T>
struct Arrived {
    std::mutex mutex;
    QList<T> values;
    void add(T v)
    {
        const std::lock_guard lock(mutex);
        values.append(std::move(v));
    }
    qsizetype count()
    {
        const std::lock_guard lock(mutex);
        return values.size();
    }
    T at(qsizetype i)
    {
        const std::lock_guard lock(mutex);
        return values.at(i);
    }
};

} // namespace

class PdfWorkersTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_pages; // three pages, "Hoja 1" to "Hoja 3"
    QString m_worker;

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        return test_files::writeFile(path, bytes) ? path : QString();
    }

    // The one worker up, opening and drawing: its process id.
    qint64 pagesWorker()
    {
        Arrived<QImage> drawn;
        pdf_workers::draw(m_pages, 0, QSize(21, 30), [&](QImage image) { drawn.add(image); });
        if (!QTest::qWaitFor([&] { return drawn.count() == 1; }, 20000) || drawn.at(0).isNull())
            return -1;
        const QList<qint64> ids = pdf_workers::processIds();
        return ids.size() == 1 ? ids.first() : -1;
    }

    // Every worker ended, so the next request starts a fresh one with what the environment says now.
    bool noWorkers()
    {
        for (qint64 id : pdf_workers::processIds())
            ::kill(pid_t(id), SIGKILL);
        return QTest::qWaitFor([] { return pdf_workers::processIds().isEmpty(); });
    }

    static bool gone(qint64 id) { return !QFile::exists(QStringLiteral("/proc/%1").arg(id)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pages = file("hojas.pdf", documents::pdf({"Hoja 1", "Hoja 2", "Hoja 3"}));
        m_worker = qEnvironmentVariable("TEZO_PDF_WORKER");
        QVERIFY(!m_worker.isEmpty());
        // A hang costs the rows below this long, not the client's fifteen seconds.
        qputenv("TEZO_PDF_DEADLINE_MS", "4000");
    }

    void init() { qputenv("TEZO_PDF_WORKER", m_worker.toUtf8()); }

    void whatTheLibraryCannotOpenIsNotShown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = documents::pdf({"Uno", "Dos"});
        QTest::newRow("a page tree that names itself") << selfNamingPageTree();
        QTest::newRow("a trap in the library") << QByteArray(reinterpret_cast<const char *>(kTrapPdf), int(kTrapPdf_len));
        QTest::newRow("cut short") << good.left(good.size() / 2);
        QTest::newRow("a header and noise") << QByteArray("%PDF-1.7\n\x00\xff\x13garbage", 20);
    }
    void whatTheLibraryCannotOpenIsNotShown()
    {
        QFETCH(QByteArray, bytes);
        const QString path = file(QStringLiteral("hostil-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-'), bytes);
        QCOMPARE(QCoro::waitFor(document_inspector::inspect(path, false)).kind, Kind::Unreadable);
        // This process and the workers go on.
        const InspectedDocument next = QCoro::waitFor(document_inspector::inspect(m_pages, false));
        QCOMPARE(next.kind, Kind::Pdf);
        QCOMPARE(next.pageSizes, QList<QSizeF>(3, QSizeF(420, 595)));
    }

    void aWorkerThatDiesOrHangsMidPageIsReplaced_data()
    {
        QTest::addColumn<int>("signal"); // 0: none, it hangs until the deadline
        QTest::newRow("crashes") << int(SIGSEGV);
        QTest::newRow("is killed") << int(SIGKILL);
        QTest::newRow("hangs") << 0;
    }
    void aWorkerThatDiesOrHangsMidPageIsReplaced()
    {
        QFETCH(int, signal);
        QVERIFY(noWorkers());
        const qint64 first = pagesWorker();
        QVERIFY(first > 0);
        // Stopped, it holds the page asked for next: that page is the one in its hands when it goes.
        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        Arrived<QImage> drawn;
        pdf_workers::draw(m_pages, 0, QSize(210, 297), [&](QImage image) { drawn.add(image); });
        if (signal) {
            QTRY_VERIFY(pdf_workers::processIds() == QList<qint64>{first});
            ::kill(pid_t(first), signal);
            ::kill(pid_t(first), SIGCONT);
        }
        QTRY_VERIFY_WITH_TIMEOUT(drawn.count() == 1, 20000);
        QVERIFY(drawn.at(0).isNull());
        QTRY_VERIFY(gone(first)); // ended and reaped, not left stopped or a zombie
        // The next page comes from a fresh worker, drawn at the size asked.
        pdf_workers::draw(m_pages, 1, QSize(210, 297), [&](QImage image) { drawn.add(image); });
        QTRY_VERIFY_WITH_TIMEOUT(drawn.count() == 2, 20000);
        QCOMPARE(drawn.at(1).size(), QSize(210, 297));
        const QList<qint64> now = pdf_workers::processIds();
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first() != first);
    }

    void whatNobodyWaitsForIsDropped()
    {
        QVERIFY(noWorkers());
        const qint64 first = pagesWorker();
        QVERIFY(first > 0);
        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        Arrived<int> answered;
        const auto page = [&](int n) {
            return pdf_workers::draw(m_pages, n, QSize(42, 60), [&answered, n](QImage image) {
                answered.add(image.isNull() ? -1 : n);
            });
        };
        page(0);
        const pdf_workers::Ticket second = page(1);
        page(2);
        pdf_workers::cancel(second);
        ::kill(pid_t(first), SIGCONT);
        QTRY_COMPARE(answered.count(), 2);
        QCOMPARE(answered.values, (QList<int>{0, 2}));
        QCOMPARE(pdf_workers::processIds(), QList<qint64>{first});

        // A page under way that is no longer wanted ends its worker soon, long before the deadline.
        qputenv("TEZO_PDF_DEADLINE_MS", "600000");
        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        const pdf_workers::Ticket stuck = page(1);
        QTRY_VERIFY(pdf_workers::processIds() == QList<qint64>{first});
        pdf_workers::cancel(stuck);
        QTRY_VERIFY_WITH_TIMEOUT(gone(first), 30000);
        page(2);
        QTRY_COMPARE(answered.count(), 3);
        QCOMPARE(answered.at(2), 2);
        qputenv("TEZO_PDF_DEADLINE_MS", "4000");
    }

    void aProgramThatDoesNotSpeakTheProtocolIsEnded_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("echoes what it is told") << QByteArray("exec cat");
        QTest::newRow("says the same without end") << QByteArray("exec yes");
        QTest::newRow("a frame that claims gigabytes") << QByteArray("printf '\\377\\377\\377\\177'; exec sleep 600");
        QTest::newRow("ends at once") << QByteArray("exit 0");
        QTest::newRow("says nothing") << QByteArray("exec sleep 600");
        QTest::newRow("is not there") << QByteArray();
    }
    void aProgramThatDoesNotSpeakTheProtocolIsEnded()
    {
        QFETCH(QByteArray, script);
        const QString program = m_dir.filePath(QStringLiteral("worker-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (!script.isEmpty()) {
            QVERIFY(test_files::writeFile(program, "#!/bin/sh\n" + script + "\n"));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QVERIFY(noWorkers());
        qputenv("TEZO_PDF_WORKER", program.toUtf8());
        const QString other = file(QStringLiteral("otra-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-'),
                                   documents::pdf({"Otra"}));
        QCOMPARE(QCoro::waitFor(document_inspector::inspect(other, false)).kind, Kind::Unreadable);
        QTRY_VERIFY(pdf_workers::processIds().isEmpty());
        qputenv("TEZO_PDF_WORKER", m_worker.toUtf8());
        QCOMPARE(QCoro::waitFor(document_inspector::inspect(other, false)).kind, Kind::Pdf);
    }

    void answersThatDoNotAddUpAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        const auto picture = [](int w, int h, int bytesPerLine, qsizetype bytes) {
            pdf_protocol::Reply r{.kind = pdf_protocol::ReplyKind::Picture, .id = 7};
            r.size = QSize(w, h);
            r.bytesPerLine = bytesPerLine;
            r.pixels = QByteArray(bytes, 'x');
            return pdf_protocol::encode(r).mid(4);
        };
        QTest::newRow("fewer pixels than its size") << picture(64, 64, 256, 4);
        QTest::newRow("rows narrower than the picture") << picture(64, 64, 128, 128 * 64);
        QTest::newRow("more pixels than a page may have") << picture(32768, 32768, 4 * 32768, 0);
        QTest::newRow("a negative size") << picture(-64, 64, 256, 256 * 64);
        pdf_protocol::Reply opened{.kind = pdf_protocol::ReplyKind::Opened, .id = 7};
        opened.pageSizes = {QSizeF(420, 595), QSizeF(qQNaN(), 595)};
        QTest::newRow("a page of no number for its width") << pdf_protocol::encode(opened).mid(4);
        opened.pageSizes = {QSizeF(0, 0)};
        QTest::newRow("a page of no size") << pdf_protocol::encode(opened).mid(4);
        pdf_protocol::Reply found{.kind = pdf_protocol::ReplyKind::Found, .id = 7};
        found.found = {{QRectF(1, 2, 3, 4)}};
        QByteArray claimsMore = pdf_protocol::encode(found).mid(4);
        claimsMore[13] = '\x7f'; // the count of places, far beyond the bytes that follow
        QTest::newRow("more places than it holds") << claimsMore;
        QTest::newRow("one byte more than its fields") << pdf_protocol::encode(found).mid(4) + "x";
        QTest::newRow("a kind of its own") << QByteArray("\x42\x07\0\0\0\0\0\0\0", 9);
    }
    void answersThatDoNotAddUpAreRefused()
    {
        QFETCH(QByteArray, body);
        QVERIFY(!pdf_protocol::parseReply(body));
    }

    void aPageIsNeverDrawnLargerThanAPageMayBe()
    {
        Arrived<QImage> drawn;
        pdf_workers::draw(m_pages, 0, QSize(100000, 141666), [&](QImage image) { drawn.add(image); });
        QTRY_VERIFY_WITH_TIMEOUT(drawn.count() == 1, 20000);
        const QSize size = drawn.at(0).size();
        QVERIFY2(qint64(size.width()) * size.height() <= pdf_protocol::kMaxPixels, qPrintable(QString::number(size.width())));
        QVERIFY(size.width() > 1000);
        QVERIFY(qAbs(double(size.height()) / size.width() - 1.41666) < 0.01);
    }

    void searchAndSelectionComePageByPage()
    {
        QStringList texts;
        for (int n = 1; n <= 12; ++n)
            texts << QStringLiteral("Garantia %1").arg(n);
        const QString path = file("garantias.pdf", documents::pdf(texts));
        Arrived<int> pages;
        std::atomic_bool done = false;
        pdf_workers::search(path, "garantia 1",
                            [&](int page, const QList<QList<QRectF>> &places) {
                                QVERIFY(!places.isEmpty() && !places.first().isEmpty());
                                pages.add(page);
                            },
                            [&] { done = true; });
        QTRY_VERIFY(done);
        // "Garantia 1", "Garantia 10", "11" and "12": in page order.
        QCOMPARE(pages.values, (QList<int>{0, 9, 10, 11}));

        // Control characters, on which the library's search goes round for ever, are not searched for.
        const QList<qint64> workers = pdf_workers::processIds();
        done = false;
        pdf_workers::search(path, QString(QChar(0)) + QChar(0) + QChar(0),
                            [&](int page, const QList<QList<QRectF>> &) { pages.add(page); }, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(pages.count(), 4);
        QCOMPARE(pdf_workers::processIds(), workers); // answered, not ended at the deadline

        Arrived<QString> selected;
        // From the first letter of the line (the writer's margin puts it at about 52 points across and
        // 72 to 90 down) into its number.
        pdf_workers::select(path, 4, QPointF(54, 82), QPointF(150, 82), [&](auto answer) {
            selected.add(answer ? answer->second : QStringLiteral("<nada>"));
        });
        QTRY_COMPARE(selected.count(), 1);
        QVERIFY2(selected.at(0).startsWith(QStringLiteral("Garantia")), qPrintable(selected.at(0)));
    }
};

QTEST_MAIN(PdfWorkersTest)
#include "pdf_workers_test.moc"
