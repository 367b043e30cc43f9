#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (the file dialogs, their buttons and errors) in the interface's language.
// Loaded from Qt's translations folder, or `folder` when given; false when none is there.
bool installQtTranslations(QCoreApplication &app, const QString &folder = QString());
