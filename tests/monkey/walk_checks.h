#pragma once

#include <functional>

// What a walk is judged by, read from outside the client's own beliefs: frames the window
// swapped, memory the kernel counts, bearer tokens on the wire, files on disk, lines in the log.

#include "unruly_portal.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

class AuthNotifier;

namespace monkey {

// Asks the window for a frame every tenth of a second and keeps the longest wait for one.
class FrameWatch : public QObject {
    Q_OBJECT
public:
    explicit FrameWatch(QQuickWindow *window);
    qint64 longestGapMs() const { return m_longest; }
    int longestGapStep() const { return m_longestStep; }
    int step = 0;

private:
    void swapped();

    QPointer<QQuickWindow> m_window;
    QTimer m_ask;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_longestStep = 0;
};

// Which sign-in's token ended at which step.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    // `arrived` takes in what has already reached the portal, so that a request sent before a
    // session's end is counted before it, however slowly the event loop turns.
    SessionWatch(AuthNotifier &auth, std::function<void()> arrived);
    int step = 0;
    // A token is dead from the step after the one its session ended in.
    QStringList requestsAfterEnd(const QList<UnrulyPortal::Seen> &seen) const;
    QMap<QByteArray, int> endedAt;

private:
    void changed();

    AuthNotifier &m_auth;
    std::function<void()> m_arrived;
    QByteArray m_current;
    QSet<QByteArray> m_live; // tokens given since the last sign-out
};

// Resident memory, as the kernel counts it.
qint64 residentKiB();

// Every file under root with its size and modification time.
QMap<QString, QString> snapshot(const QString &root);
// Files new or changed between two snapshots, outside the allowed folders (and what is under them).
QStringList strayWrites(const QMap<QString, QString> &before, const QMap<QString, QString> &after,
                        const QStringList &allowed);
// Each secret found in a file under dir, with the file's name.
QStringList secretsIn(const QString &dir, const QList<QByteArray> &secrets);

} // namespace monkey
