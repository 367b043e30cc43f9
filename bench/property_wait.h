#pragma once

// Waits in an event loop of its own (never asleep, so the application runs at its pace) until a
// bool property turns true, and notes the monotonic time it did.
#include "bench_support.h"

#include <QEventLoop>
#include <QMetaProperty>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <functional>

namespace bench {

class PropertyWait : public QObject {
    Q_OBJECT
public:
    // Seconds on the monotonic clock when the property was seen true, 0 until then.
    double at = 0;

    bool wait(QObject *target, const char *name, int timeoutMs)
    {
        m_target = target;
        m_name = name;
        if (target->property(name).toBool()) {
            at = monotonicSeconds();
            return true;
        }
        const QMetaObject *meta = target->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        if (!property.hasNotifySignal())
            return false;
        QEventLoop loop;
        m_loop = &loop;
        const QMetaObject::Connection c = connect(target, property.notifySignal(), this,
                                                  metaObject()->method(metaObject()->indexOfSlot("changed()")));
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (at == 0)
            loop.exec();
        disconnect(c);
        m_loop = nullptr;
        return at > 0;
    }

public slots:
    void changed()
    {
        if (at == 0 && m_target->property(m_name).toBool()) {
            at = monotonicSeconds();
            if (m_loop)
                m_loop->quit();
        }
    }

private:
    QObject *m_target = nullptr;
    const char *m_name = nullptr;
    QEventLoop *m_loop = nullptr;
};

// Runs an event loop of its own until `done` holds, looked at before every frame of `window`,
// every 20 ms and whenever an optional bool property changes; notes the monotonic time it did.
class Until : public QObject {
    Q_OBJECT
public:
    double at = 0;

    bool run(QQuickWindow *window, std::function<bool()> done, int timeoutMs, QObject *target = nullptr,
             const char *property = nullptr)
    {
        m_done = std::move(done);
        at = 0;
        if (m_done()) {
            at = monotonicSeconds();
            return true;
        }
        QEventLoop loop;
        m_loop = &loop;
        QList<QMetaObject::Connection> connections;
        connections << connect(window, &QQuickWindow::afterAnimating, this, &Until::check);
        if (target && property) {
            const QMetaObject *meta = target->metaObject();
            const QMetaProperty p = meta->property(meta->indexOfProperty(property));
            if (p.hasNotifySignal())
                connections << connect(target, p.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("check()")));
        }
        QTimer every;
        connect(&every, &QTimer::timeout, this, &Until::check);
        every.start(20);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        for (const auto &c : connections)
            disconnect(c);
        m_loop = nullptr;
        return at > 0;
    }

public slots:
    void check()
    {
        if (at == 0 && m_done && m_done()) {
            at = monotonicSeconds();
            if (m_loop)
                m_loop->quit();
        }
    }

private:
    std::function<bool()> m_done;
    QEventLoop *m_loop = nullptr;
};

} // namespace bench
