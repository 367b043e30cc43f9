#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The native dialogs the features need, behind an interface so tests can answer them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A folder, or nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseFolder() = 0;
    // One existing file with the extension "zip", or nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseZipFile() = 0;
};
