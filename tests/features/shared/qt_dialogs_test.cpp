/*
 * Checks the folder dialog and the choice of its starting folder. The first test opens a real
 * dialog through a coroutine, reads its texts and cancels it; it relies on the application-wide
 * attribute and translations that initTestCase sets. The last test builds a throwaway home for
 * each row and asks FolderMemory where a dialog would start.
 */
#include "features/shared/infrastructure/dialogs/qt_file_dialogs.h"
#include "features/shared/infrastructure/dialogs/qt_translations.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "features/shared/infrastructure/preference_store.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

QFileDialog *openDialog()
{
    // A dialog that exists but is not shown yet does not count, so callers poll until it is on
    // screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Every text a person reads on the dialog: its title, labels and buttons.
QStringList shownTexts(QFileDialog *dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisibleTo(dialog) && !label->text().isEmpty())
            texts << label->text();
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(dialog) && !button->text().isEmpty())
            texts << button->text();
    return texts;
}

} // namespace

class QtDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The dialogs drawn by Qt itself, as on a desktop without a dialog service.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(installQtTranslations(*QCoreApplication::instance()));
    }

    void theFolderDialogSpeaksSpanishAndOpensWhereAsked()
    {
        QTemporaryDir start;
        QtFileDialogs dialogs;
        // Starts with a value, so that finding it empty at the end proves the coroutine finished
        // and reported a cancel.
        std::optional<QString> chosen = QStringLiteral("not answered");
        // The coroutine uses captures stored in this lambda, so the lambda needs a name: a
        // temporary would be gone before the dialog is answered.
        auto ask = [&]() -> QCoro::Task<> { chosen = co_await dialogs.chooseFolder(start.path()); };
        auto task = ask();
        QTRY_VERIFY(openDialog());
        QFileDialog *dialog = openDialog();
        // Canonical paths, because the temporary folder may be reached through a symbolic link.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(start.path()).canonicalPath());
        const QStringList texts = shownTexts(dialog);
        for (const char *spanish : {"Buscar directorio", "Cancelar"})
            QVERIFY2(texts.contains(QString::fromUtf8(spanish)), qPrintable(texts.join(" | ")));
        // Shortcut marks are removed first, so "&Cancel" is caught as "Cancel". Whole texts are
        // compared, since "Cancelar" itself contains "Cancel".
        for (QString text : texts) {
            text.remove(QLatin1Char('&'));
            for (const char *english : {"Find Directory", "Look in:", "Choose", "Cancel", "New Folder", "Directory:", "Files of type:"})
                QVERIFY2(text != QLatin1String(english), qPrintable(text));
        }
        // Rejecting acts as the user's cancel; the wait then runs the event loop so the coroutine
        // can resume.
        dialog->reject();
        QTRY_VERIFY(!chosen);
    }

    void aTranslationsFolderWithoutSpanishIsReported()
    {
        QTemporaryDir empty;
        QVERIFY(!installQtTranslations(*QCoreApplication::instance(), empty.path()));
    }

    // Without a memory, or with a remembered folder gone: the desktop's downloads folder where
    // it exists, else home; never a folder that is not there.
    void theDialogStartsInAFolderThatExists_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("rememberedExists");
        QTest::addColumn<bool>("downloadsExists");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remembered") << true << true << true << "remembered";
        QTest::newRow("remembered but gone") << true << false << true << "downloads";
        QTest::newRow("nothing remembered") << false << false << true << "downloads";
        QTest::newRow("no downloads folder") << false << false << false << "home";
        QTest::newRow("remembered gone, no downloads") << true << false << false << "home";
    }
    void theDialogStartsInAFolderThatExists()
    {
        QFETCH(bool, remembered);
        QFETCH(bool, rememberedExists);
        QFETCH(bool, downloadsExists);
        QFETCH(QString, expected);
        QTemporaryDir home;
        // A null value here means the variable was unset, which the restore below tells apart from
        // set but empty.
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        const QString downloads = home.filePath("Descargas");
        QDir().mkpath(home.filePath(".config"));
        QFile dirs(home.filePath(".config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // Written in every row, even when the folder it names is not created: that is the "no
        // downloads folder" case.
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
        dirs.close();
        if (downloadsExists)
            QVERIFY(QDir().mkpath(downloads));
        const QString last = home.filePath("facturas-2026");
        if (rememberedExists)
            QVERIFY(QDir().mkpath(last));

        auto store = std::make_shared<PreferenceStore>(home.filePath("settings.ini"));
        KeyValueStorageServiceImpl kv(store);
        FolderMemory memory{&kv, QStringLiteral("facturas")};
        // The path is remembered whether or not it exists. In "remembered but gone" it is stored
        // but never created, so the start must be Descargas.
        if (remembered)
            memory.remember(last);
        const QString start = memory.startFolder();
        // Restored before the comparison, because a failing QCOMPARE returns at once.
        for (const auto &[name, value] : {std::pair{"HOME", oldHome}, std::pair{"XDG_CONFIG_HOME", oldConfig}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        // Rows name the folder by a word, as the temporary paths are known only once the test
        // runs.
        const QMap<QString, QString> where{{"remembered", last}, {"downloads", downloads}, {"home", home.path()}};
        QCOMPARE(start, where.value(expected));
    }
};

// Widgets need a QApplication, so the guiless main would not do here.
QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
