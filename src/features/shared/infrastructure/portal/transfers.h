#pragma once

#include "portal_client.h"

#include "../dialogs/file_dialogs.h"

#include <QCoroTask>
#include <QString>

// A name that stays inside the chosen folder: no separators, no dot names, nothing empty.
bool isPlainFileName(const QString &name);

// Fetches the whole body, then asks for a folder and saves it there under a plain name.
// False when the dialog is cancelled or the name is not plain; request and write failures pass through.
QCoro::Task<bool> downloadToFolder(PortalClient &client, FileDialogs &dialogs, QString path, QString token,
                                   QString fileName);

// Asks for a zip and uploads it as the one part "files". True only for status 200.
QCoro::Task<bool> chooseAndSendZip(PortalClient &client, FileDialogs &dialogs, QString path, QString token);
