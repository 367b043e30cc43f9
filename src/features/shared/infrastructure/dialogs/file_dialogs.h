#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The native dialogs the features need, behind an interface so tests can answer them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A folder, or nothing when the user cancels; the dialog opens in `startFolder`.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString startFolder) = 0;
    // One existing file with the extension "zip", or nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseZipFile() = 0;
};
