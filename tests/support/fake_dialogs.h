#pragma once

#include "features/shared/infrastructure/dialogs/file_dialogs.h"

#include <QCoroTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// Answers folder and file dialogs from a script; an empty answer is a cancel.
class FakeDialogs : public FileDialogs {
public:
    // Answers used in order; when none is left, the dialog is cancelled.
    QList<std::optional<QString>> folderAnswers;
    QList<std::optional<QString>> fileAnswers;
    int folderDialogsOpened = 0;
    QStringList folderStarts; // where each folder dialog opened
    int fileDialogsOpened = 0;
    // While true, an opened dialog stays open: it answers once this turns false.
    bool held = false;

    QCoro::Task<std::optional<QString>> chooseFolder(QString startFolder) override
    {
        ++folderDialogsOpened;
        folderStarts.append(startFolder);
        co_await whileHeld();
        co_return folderAnswers.isEmpty() ? std::nullopt : folderAnswers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> chooseZipFile() override
    {
        ++fileDialogsOpened;
        co_await whileHeld();
        co_return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.takeFirst();
    }

private:
    QCoro::Task<> whileHeld()
    {
        while (held) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(10);
            co_await tick;
        }
    }
};
