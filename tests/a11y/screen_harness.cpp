#include "../features/users/users_screen_support.h"
#include "documents.h"
#include "signed_in_window.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

// The real window over a fake portal, driven one line at a time from the standard input by a
// reader in another process. Each command answers "ok <command>" once the window has got there, or
// "fail <command>".
//
//   start                     the login page
//   signin                    signed in as staff, on the home page
//   type <objectName> <text>  typed into a field
//   push <route> <page>       a page opened over the home page
//   view <file>               the file's "Ver" pressed, until its first page is drawn
//   go <route> <page>         the stack replaced by a staff page
//   pop                       back on the home page
//   search <modelo>           a search on the page on top, until its request has left
//   dialog                    a never opened dialog with the toolkit's own buttons, shown and gone
//   save <name>               the row's file saved into a folder; the bar that tells of it takes the
//                             focus, as a reader who moved to it, so it stays to be read
//   quit

namespace {

// The reader gives each command a minute; on a busy machine under the sanitizer the window may
// take far longer than the toolkit's 5 s default to get there.
constexpr int kWaitMs = 30000;

struct Screens : signed_in::Session {
    Screens() : signed_in::Session("admin", "Tezo SA", "TEZ010101AB1")
    {
        users_screens::answerTwoRowsEach(portal);
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes("%PDF-sheet"));
        portal.on("GET", "/vendrales/get_ficha/PX-2.pdf", FakeAnswer::bytes(documents::pdf({"Uno", "Dos"})));
        portal.on("GET", "/users/get_user_portal/",
                  FakeAnswer::json(users_screens::userJson(7, "gil@tezo.example", "Gil", "user")));
    }

    bool run(const QStringList &words)
    {
        const QString command = words.value(0);
        if (command == QLatin1String("start")) {
            // Keys go where a person's would: to the active window, which an X server without a
            // window manager makes active only on request.
            if (!app.start())
                return false;
            app.window()->requestActivate();
            return QTest::qWaitForWindowActive(app.window());
        }
        if (command == QLatin1String("signin")) {
            QCoro::waitFor(app.registry().read(authProvider)->loginUser("ana@tezo.mx", "x"));
            return QTest::qWaitFor([this] { return page() == QLatin1String("docsScreen"); });
        }
        if (command == QLatin1String("type") && words.size() == 3) {
            if (!app.item(words[1]))
                return false;
            app.typeInto(words[1], words[2]);
            QQuickItem *field = app.item(words[1]);
            // Under X the keys arrive through the event queue.
            if (QTest::qWaitFor([&] { return field->property("text").toString().endsWith(words[2]); }))
                return true;
            qWarning() << "typed" << field->property("text").toString().size() << "characters; focus:" << field->hasActiveFocus()
                       << "window active:" << app.window()->isActive() << app.window()->activeFocusItem();
            return false;
        }
        if (command == QLatin1String("push") && words.size() == 3)
            return open(words[1], words[2].toUtf8().constData());
        if (command == QLatin1String("go") && words.size() == 3) {
            app.router().go(words[1]);
            return QTest::qWaitFor([&] { return page() == words[2]; }, kWaitMs) || why("on " + page());
        }
        if (command == QLatin1String("pop"))
            return back();
        if (command == QLatin1String("dialog")) {
            // Destroyed as a popped page's would be: its buttons go with the box they belong to,
            // while the list that lays them out still holds them.
            QQmlComponent component(qmlEngine(app.window()));
            component.setData("import QtQuick\nimport QtQuick.Controls\n"
                              "Item { anchors.fill: parent; Dialog { title: \"Aviso\"; standardButtons: Dialog.Close } }",
                              QUrl());
            auto *item = qobject_cast<QQuickItem *>(component.create());
            if (!item)
                return false;
            item->setParentItem(app.window()->contentItem());
            const QPointer<QQuickItem> shown(item);
            item->deleteLater();
            return QTest::qWaitFor([&] { return shown.isNull(); });
        }
        if (command == QLatin1String("save") && words.size() == 2) {
            const QString button = QStringLiteral("download:") + words[1];
            if (!QTest::qWaitFor([&] { return shown(button); }, kWaitMs))
                return why("no button " + button);
            app.dialogs().folderAnswers = {app.dir.path()};
            click(button);
            if (!QTest::qWaitFor([this] { return app.snackbarText() == QLatin1String("Archivo Guardado"); }, kWaitMs))
                return why(QStringLiteral("the message reads \"%1\" after %2 folder dialogs")
                               .arg(app.snackbarText())
                               .arg(app.dialogs().folderDialogsOpened));
            app.item(QStringLiteral("snackbar"))->forceActiveFocus(Qt::TabFocusReason);
            return true;
        }
        if (command == QLatin1String("view") && words.size() == 2) {
            const QString button = QStringLiteral("view:") + words[1];
            if (!QTest::qWaitFor([&] { return shown(button); }, kWaitMs))
                return why("no button " + button);
            click(button);
            return QTest::qWaitFor(
                       [this] {
                           return page() == QLatin1String("viewerScreen") &&
                                  app.currentPage()->property("firstPageDrawn").toBool();
                       },
                       kWaitMs) ||
                   why("the viewer drew no page");
        }
        if (command == QLatin1String("search") && words.size() == 2) {
            // With a reader on the bus, the toolkit hands every key to it and delivers the key once
            // the reader lets it go. A Return still on its way would press whatever button has the
            // focus by then, so the search is done once its request has left.
            const qsizetype before = portal.requests().size();
            search(words[1]);
            return QTest::qWaitFor(
                       [&] {
                           const QList<FakeRequest> sent = portal.requests();
                           return std::any_of(sent.begin() + before, sent.end(), [&](const FakeRequest &r) {
                               return r.rawTarget.endsWith('/' + words[1].toUtf8());
                           });
                       },
                       kWaitMs) ||
                   why("no search for " + words[1]);
        }
        return false;
    }

private:
    static bool why(const QString &reason)
    {
        qWarning().noquote() << "screen harness:" << reason;
        return false;
    }
};

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // As QTEST_MAIN makes it: the test library's inline key helpers take the application for one.
    QApplication application(argc, argv);
    Screens screens;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::exit(got == 0 ? 0 : 1);
            return;
        }
        pending.append(buffer, got);
        // The reader waits for each answer, so commands never overlap.
        input.setEnabled(false);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "quit") {
                QCoreApplication::exit(0);
                return;
            }
            const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            answer((screens.run(words) ? "ok " : "fail ") + line);
        }
        input.setEnabled(true);
    });
    return application.exec();
}
