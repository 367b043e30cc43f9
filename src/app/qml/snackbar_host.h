#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Where every screen sends a message for the window's one snack bar.
class SnackbarHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's snack bar is App.snackbar")
public:
    using QObject::QObject;

    // Hides the message on screen, if any, and shows this one.
    Q_INVOKABLE void show(const QString &text) { emit showRequested(text, {}); }
    // The same, with buttons after the text (desktopAction values); pressing one closes the bar.
    Q_INVOKABLE void showWithActions(const QString &text, const QVariantList &actions)
    {
        emit showRequested(text, actions);
    }

signals:
    void showRequested(const QString &text, const QVariantList &actions);
};
