#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Where every screen sends a message for the window's one snack bar.
class SnackbarHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's snack bar is App.snackbar")
public:
    using QObject::QObject;

    // Hides the message on screen, if any, and shows this one.
    Q_INVOKABLE void show(const QString &text) { emit showRequested(text); }

signals:
    void showRequested(const QString &text);
};
