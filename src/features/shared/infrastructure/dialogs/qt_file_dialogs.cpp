/*
 * Shows a file dialog without blocking the event loop and yields the chosen path. Each chooser
 * only configures a new dialog; runDialog then owns it, from opening to deletion.
 */
#include "qt_file_dialogs.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

static QCoro::Task<std::optional<QString>> runDialog(QFileDialog *dialog)
{
    QPointer<QFileDialog> guard(dialog);
    // Closing must not delete the dialog, since its selection is read after finished arrives.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    std::optional<QString> chosen;
    if (guard && result == QDialog::Accepted && !guard->selectedFiles().isEmpty())
        chosen = guard->selectedFiles().constFirst();
    // The coroutine may resume inside the dialog's own finished signal, so deletion is left to the
    // event loop.
    if (guard)
        guard->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseFolder(QString startFolder)
{
    auto *dialog = new QFileDialog(nullptr, QString(), startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseZipFile()
{
    auto *dialog = new QFileDialog();
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("zip (*.zip)"));
    co_return co_await runDialog(dialog);
}
