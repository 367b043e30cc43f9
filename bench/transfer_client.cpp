// One transfer through the application's own paths: choose-a-zip upload or download to a
// folder, with the dialogs answered by script; many files into one folder; or small JSON requests one after another. Prints key=value lines for bench/run.sh.
#include "bench_support.h"
#include "features/shared/infrastructure/dialogs/file_dialogs.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/transfers.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

class ScriptedDialogs : public FileDialogs {
public:
    QString folder, zip;
    QCoro::Task<std::optional<QString>> chooseFolder(QString) override { co_return folder; }
    QCoro::Task<std::optional<QString>> chooseZipFile() override { co_return zip; }
};

QCoro::Task<> run(QString mode, QString baseUrl, QString target, QString folder, int *exitCode)
{
    PortalClient client(baseUrl);
    // Transfers are counted as a page counts them, so the cost of watching is in the figures.
    TransferMonitor monitor;
    client.setMonitor(&monitor);
    ScriptedDialogs dialogs;
    dialogs.folder = folder;
    dialogs.zip = target;
    const long long idle = bench::statusKiB("VmRSS");
    const long long written0 = bench::ioBytes("write_bytes");
    const double wall0 = bench::monotonicSeconds();
    const double cpu0 = bench::cpuSeconds();
    bool ok = false;
    int requests = 0;
    try {
        if (mode == QLatin1String("json")) {
            // Request after request, as a list page reopened: each waits for the one before.
            const int count = target.toInt();
            ok = count > 0;
            for (int i = 0; i < count; ++i) {
                const PortalAnswer answer = co_await client.get(QStringLiteral("users/get_all_users_portal"),
                                                                QStringLiteral("tok"), Expect::List);
                ok = ok && answer.status == 200;
                ++requests;
            }
        } else if (mode == QLatin1String("bulk")) {
            // "Descargar todas": COUNT files into one folder, four at a time.
            QList<FileToSave> files;
            for (int i = 0; i < target.toInt(); ++i) {
                const QString name = QStringLiteral("bulk-%1.bin").arg(i, 3, 10, QLatin1Char('0'));
                files.append({QStringLiteral("files/") + name, name});
            }
            const BatchOutcome outcome =
                co_await downloadAllToFolder(client, dialogs, QStringLiteral("tok"), files);
            ok = outcome.folderChosen && outcome.failed.isEmpty() && outcome.saved == files.size();
            requests = outcome.saved;
        } else if (mode == QLatin1String("upload")) {
            ok = co_await chooseAndSendZip(client, dialogs, QStringLiteral("upload"), QStringLiteral("tok"));
        } else {
            const QString path = QStringLiteral("files/") + PortalClient::pathSegment(target);
            ok = co_await downloadToFolder(client, dialogs, path, QStringLiteral("tok"), target);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    const double wall = bench::monotonicSeconds() - wall0;
    const double cpu = bench::cpuSeconds() - cpu0;
    std::printf("ok=%d\nwall_s=%.4f\ncpu_s=%.4f\nidle_rss_kib=%lld\npeak_kib=%lld\nrequests=%d\nwritten_bytes=%lld\n",
                ok ? 1 : 0, wall, cpu, idle, bench::statusKiB("VmHWM"), requests,
                bench::ioBytes("write_bytes") - written0);
    *exitCode = ok ? 0 : 1;
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || ((args[1] == QLatin1String("download") || args[1] == QLatin1String("bulk")) && args.size() < 5)) {
        std::fprintf(stderr, "usage: bench_transfer upload BASE_URL ZIP\n"
                             "       bench_transfer download BASE_URL NAME FOLDER\n"
                             "       bench_transfer json BASE_URL COUNT\n"
                             "       bench_transfer bulk BASE_URL COUNT FOLDER\n");
        return 2;
    }
    int exitCode = 1;
    QTimer::singleShot(0, [&] { run(args[1], args[2], args[3], args.value(4), &exitCode); });
    app.exec();
    return exitCode;
}
