#pragma once

#include "file_dialogs.h"

// Opens QFileDialog with open(), so the window keeps running while it is shown.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QString startFolder) override;
    QCoro::Task<std::optional<QString>> chooseZipFile() override;
};
