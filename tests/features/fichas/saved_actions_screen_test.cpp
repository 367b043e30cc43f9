// After a save, its message offers to open what was saved; nothing else does. What "Abrir"
// opens is read where it leaves the process: the arguments of a recording xdg-open.

#include "signed_in_window.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Set by initTestCase to a directory that lives until the process ends. It is null before that, so
// callsFile() must not run earlier.
QTemporaryDir *bin = nullptr;

QString callsFile()
{
    return bin->filePath(QStringLiteral("calls"));
}

// One entry for each run of the recording script, oldest first. A log that does not exist yet
// counts as no calls, so a test can compare with an empty list right after init() removed it.
QStringList xdgOpenCalls()
{
    QFile f(callsFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The fully encoded form, as the script is expected to receive it: a file named "PX 1.pdf" ends in
// "PX%201.pdf", and "ñ" becomes "%C3%B1".
QString url(const QString &path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// Signed in, over a portal that knows two sheets, each with its own body.
struct Session : signed_in::Session {
    Session()
    {
        portal.on("GET", "/vendrales/get_fichas/",
                  FakeAnswer::json(R"([{"nombre":"PX 1.pdf","preview":"p1.png"},{"nombre":"PX-2.pdf","preview":"p2.png"}])"));
        portal.on("GET", "/vendrales/get_preview/", FakeAnswer::bytes(signed_in::png(40, 30), "image/png"));
        portal.on("GET", "/vendrales/get_ficha/PX%201.pdf", FakeAnswer::bytes("%PDF-one"));
        portal.on("GET", "/vendrales/get_ficha/PX-2.pdf", FakeAnswer::bytes("%PDF-two"));
    }
    QQuickItem *bar() const { return app.window()->findChild<QQuickItem *>(QStringLiteral("snackbar")); }
    QQuickItem *action(const QString &caption) const { return find(QStringLiteral("snackbarAction:") + caption); }
    // The captions of the buttons the bar shows now.
    QStringList actionsShown() const
    {
        QStringList out;
        auto *row = app.window()->findChild<QQuickItem *>(QStringLiteral("snackbarActions"));
        // A hidden bar gives a marker instead of an empty list. Comparing with QStringList()
        // therefore proves that the bar is showing and has no buttons, not merely that nothing was
        // found.
        if (!row || !bar()->isVisible())
            return {QStringLiteral("<no bar>")};
        for (QQuickItem *child : row->childItems())
            if (child->isVisible() && child->objectName().startsWith(QLatin1String("snackbarAction:")))
                out << child->property("text").toString();
        return out;
    }
    // Clicks a button of the bar once the bar has laid it out (a new message brings new buttons).
    void clickAction(const QString &caption)
    {
        // Looks the button up again on each poll, because a new message can replace the item found
        // a moment before. The whole button must lie inside the window, so the click does not land
        // where it is still moving in or being laid out.
        const auto placed = [&] {
            QQuickItem *button = action(caption);
            if (!button || !button->isVisible())
                return false;
            const QRectF r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            return QRectF(0, 0, app.window()->width(), app.window()->height()).contains(r);
        };
        // On a timeout this returns from the helper only: the failure is recorded with the
        // caption, the click is skipped, and the calling test goes on to its next check.
        QVERIFY2(QTest::qWaitFor(placed), qPrintable(caption));
        click(QStringLiteral("snackbarAction:") + caption);
    }
    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
    }
};

} // namespace

// The tests share one recording script and its log. initTestCase installs the script once, and
// init() empties the log before each test, so the expected calls start from nothing every time.
class SavedActionsScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Static, because bin and PATH go on pointing at this directory after the function
        // returns; a local one would be deleted here.
        static QTemporaryDir dir;
        QVERIFY(dir.isValid());
        bin = &dir;
        QFile script(dir.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // "$*" joins the arguments of a run into one line, and >> appends, so repeated runs add up
        // instead of replacing each other. QString::arg fills in %1 only and leaves %s to the
        // shell's printf.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n").arg(callsFile()).toUtf8());
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Placed in front, so a lookup of xdg-open finds the script before an installed one. The
        // rest of PATH stays, since other programs may be needed.
        qputenv("PATH", (dir.path() + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
    }

    void init() { QFile::remove(callsFile()); }

    // Runs four downloads in one session: a single file saved, a batch and then a single file
    // whose dialogs are closed, and a batch saved. Each step starts with the message of the one
    // before still in memory, which is how a leftover button would show itself.
    void aSavedFileOpensFromItsMessageAndNothingLaterOffersIt()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:PX 1.pdf"));
        QTemporaryDir folder;

        // Home and this page relay the same state: the bar that stays has the buttons too.
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("download:PX 1.pdf");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QCOMPARE(s.actionsShown(), (QStringList{"Abrir", "Mostrar en carpeta"}));
        QCOMPARE(Session::accessibleName(s.action("Abrir")), QStringLiteral("Abrir PX 1.pdf"));
        QCOMPARE(Session::accessibleName(s.action("Mostrar en carpeta")), QStringLiteral("Mostrar en carpeta PX 1.pdf"));
        QCOMPARE(QAccessible::queryAccessibleInterface(s.action("Abrir"))->role(), QAccessible::Button);

        s.clickAction("Abrir");
        const QString saved = folder.filePath("PX 1.pdf");
        // The script runs as a separate process, so its line turns up some time after the click
        // and has to be polled for.
        QTRY_COMPARE(xdgOpenCalls(), QStringList{url(saved)});
        QTRY_VERIFY(!s.bar()->isVisible());
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-one"));

        // A batch whose folder dialog is closed moves no byte, and its failure offers nothing of
        // the save before it.
        s.click("descargarTodoButton");
        QTRY_COMPARE(s.app.dialogs().folderDialogsOpened, 2);
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QCOMPARE(s.actionsShown(), QStringList());

        // Downloaded, then the dialog is closed: nothing to offer either.
        s.click("download:PX-2.pdf");
        // The message already reads "Error al Guardar" from the batch before, so the text alone
        // would match at once. The third dialog shows that this download got as far as asking for
        // a folder.
        QTRY_COMPARE(s.app.dialogs().folderDialogsOpened, 3);
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QCOMPARE(s.actionsShown(), QStringList());

        QTemporaryDir parent;
        // A space and a non-ASCII letter in the name put the encoding of the opened address to the
        // test as well as the label.
        QVERIFY(QDir(parent.path()).mkdir("Fichas ñ"));
        const QString batchFolder = parent.filePath("Fichas ñ");
        s.app.dialogs().folderAnswers = {batchFolder};
        s.click("descargarTodoButton");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("2 archivos guardados"));
        QCOMPARE(s.actionsShown(), QStringList{"Abrir carpeta"});
        QCOMPARE(Session::accessibleName(s.action("Abrir carpeta")), QStringLiteral("Abrir carpeta Fichas ñ"));
        // Reached with Tab after the bar, it holds the bar; Return presses it.
        s.bar()->forceActiveFocus(Qt::TabFocusReason);
        s.app.press(Qt::Key_Tab);
        QTRY_COMPARE(s.app.window()->activeFocusItem(), s.action("Abrir carpeta"));
        QVERIFY(s.bar()->property("held").toBool());
        s.app.press(Qt::Key_Return);
        QTRY_COMPARE(xdgOpenCalls(), (QStringList{url(saved), url(batchFolder)}));
        QTRY_VERIFY(!s.bar()->isVisible());
        QVERIFY(s.app.window()->activeFocusItem() != s.action("Abrir carpeta"));
        // Each press opened once.
        QTest::qWait(300);
        // The comparison above passes as soon as two lines are there; only a second look after the
        // wait would catch a late third one.
        QCOMPARE(xdgOpenCalls().size(), 2);
    }

    // The first Tab from the bar reaches "Abrir" and the second "Mostrar en carpeta", so Escape is
    // pressed while a button has the focus, not the bar. The log is read after a pause, since a
    // wrongly started process would need time to write its line.
    void escapeOnAButtonClosesTheBarAndOpensNothing()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:PX-2.pdf"));
        QTemporaryDir folder;
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("download:PX-2.pdf");
        QTRY_COMPARE(s.actionsShown(), (QStringList{"Abrir", "Mostrar en carpeta"}));
        s.bar()->forceActiveFocus(Qt::TabFocusReason);
        s.app.press(Qt::Key_Tab);
        s.app.press(Qt::Key_Tab);
        QTRY_COMPARE(s.app.window()->activeFocusItem(), s.action("Mostrar en carpeta"));
        s.app.press(Qt::Key_Escape);
        QTRY_VERIFY(!s.bar()->isVisible());
        QTest::qWait(300);
        QCOMPARE(xdgOpenCalls(), QStringList());
    }
};

QTEST_MAIN(SavedActionsScreenTest)
#include "saved_actions_screen_test.moc"
