#include "walk_checks.h"

#include "features/auth/presentation/providers/auth_provider.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace monkey {

FrameWatch::FrameWatch(QQuickWindow *window) : m_window(window)
{
    m_clock.start();
    connect(window, &QQuickWindow::frameSwapped, this, &FrameWatch::swapped, Qt::DirectConnection);
    connect(&m_ask, &QTimer::timeout, this, [this] {
        if (m_window)
            m_window->update();
    });
    m_ask.start(100);
}

void FrameWatch::swapped()
{
    const qint64 now = m_clock.elapsed();
    if (m_last > 0 && now - m_last > m_longest) {
        m_longest = now - m_last;
        m_longestStep = step;
    }
    m_last = now;
}

SessionWatch::SessionWatch(AuthNotifier &auth, std::function<void()> arrived) : m_auth(auth), m_arrived(std::move(arrived))
{
    connect(&auth, &AuthNotifier::stateChanged, this, &SessionWatch::changed);
    changed();
}

void SessionWatch::changed()
{
    const AuthState s = m_auth.state();
    const QByteArray now = s.authStatus == AuthStatus::authenticated && s.user ? s.user->token.toUtf8() : QByteArray();
    if (now == m_current)
        return;
    if (!m_current.isEmpty())
        m_live.insert(m_current);
    // A sign-in over a session replaces its token without ending it; a sign-out ends every token
    // the run has been given so far.
    if (now.isEmpty() && !m_live.isEmpty()) {
        // The client has stopped its transfers before it says the session ended: what reaches
        // the portal from now on left afterwards.
        if (m_arrived)
            m_arrived();
        for (const QByteArray &token : std::as_const(m_live))
            endedAt.insert(token, step);
        m_live.clear();
    }
    m_current = now;
}

QStringList SessionWatch::requestsAfterEnd(const QList<UnrulyPortal::Seen> &seen) const
{
    QStringList out;
    for (const UnrulyPortal::Seen &r : seen) {
        const auto ended = endedAt.constFind(r.bearer);
        if (!r.bearer.isEmpty() && ended != endedAt.constEnd() && r.step > ended.value())
            out << QStringLiteral("step %1: %2 %3 with the token of a session ended at step %4")
                       .arg(r.step)
                       .arg(QString::fromLatin1(r.method), QString::fromUtf8(r.target))
                       .arg(ended.value());
    }
    return out;
}

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            continue;
        out.insert(info.filePath(), QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return out;
}

QStringList strayWrites(const QMap<QString, QString> &before, const QMap<QString, QString> &after,
                        const QStringList &allowed)
{
    const auto inside = [&](const QString &path) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const QString &folder) { return path.startsWith(folder + QLatin1Char('/')); });
    };
    QStringList out;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value() && !inside(it.key()))
            out << it.key();
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()) && !inside(it.key()))
            out << it.key() + QStringLiteral(" (removed)");
    return out;
}

QStringList secretsIn(const QString &dir, const QList<QByteArray> &secrets)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        for (const QByteArray &secret : secrets)
            if (!secret.isEmpty() && text.contains(secret))
                out << QStringLiteral("%1 in %2").arg(QString::fromUtf8(secret), path);
    }
    return out;
}

} // namespace monkey
