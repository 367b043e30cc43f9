#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Where every screen sends a message for the window's one snack bar, and where a transfer's
// bar says where it stands, so that no message covers it.
class SnackbarHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's snack bar is App.snackbar")
    // The window's strips, [top, bottom] in its coordinates, of the transfer bars on screen.
    Q_PROPERTY(QVariantList keptClear READ keptClear NOTIFY keptClearChanged)
public:
    using QObject::QObject;

    // Hides the message on screen, if any, and shows this one.
    Q_INVOKABLE void show(const QString &text) { emit showRequested(text, {}); }
    // The same, with buttons after the text (desktopAction values); pressing one closes the bar.
    Q_INVOKABLE void showWithActions(const QString &text, const QVariantList &actions)
    {
        emit showRequested(text, actions);
    }
    // The message on screen goes (a new transfer's bar is more to the point than an old message).
    Q_INVOKABLE void hide() { emit hideRequested(); }

    // A transfer bar on screen between top and bottom; with bottom <= top it is no longer there.
    Q_INVOKABLE void keepClear(QObject *bar, qreal top, qreal bottom)
    {
        if (!bar)
            return;
        if (bottom <= top) {
            disconnect(bar, &QObject::destroyed, this, nullptr);
            if (m_bars.remove(bar))
                emit keptClearChanged();
            return;
        }
        if (!m_bars.contains(bar))
            connect(bar, &QObject::destroyed, this, [this, bar] {
                if (m_bars.remove(bar))
                    emit keptClearChanged();
            });
        const QRectF strip(0, top, 1, bottom - top);
        if (m_bars.value(bar) == strip)
            return;
        m_bars.insert(bar, strip);
        emit keptClearChanged();
    }
    QVariantList keptClear() const
    {
        QVariantList out;
        for (const QRectF &strip : m_bars)
            out << QVariant(QVariantList{strip.top(), strip.bottom()});
        return out;
    }

signals:
    void showRequested(const QString &text, const QVariantList &actions);
    void hideRequested();
    void keptClearChanged();

private:
    QHash<QObject *, QRectF> m_bars;
};
