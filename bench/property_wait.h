#pragma once

// Waits in an event loop of its own (never asleep, so the application runs at its pace) until a
// bool property turns true, and notes the monotonic time it did.
#include "bench_support.h"

#include <QEventLoop>
#include <QMetaProperty>
#include <QObject>
#include <QTimer>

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

} // namespace bench
