// A server's "detail" reaches the user on every screen that shows one: as plain text however it
// is marked up, and in a bar of a few lines however long it is, with the window still drawing.

#include "waiting_screens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace waiting;

struct Row {
    const char *name;
    const char *role;
    const char *location;  // nullptr: the login page, before signing in
    const char *screen;
    QByteArray method, path;
    int status;
    void (*act)(World &);
    QString (*shown)(const QString &detail);  // the text the screen makes of the detail
};

QString asIs(const QString &detail)
{
    return detail;
}

// Upload failures quote the detail after the status, on one line and cut to 200 characters.
template <int Status>
QString quoted(const QString &detail)
{
    const QString line = detail.simplified();
    return QStringLiteral("Error al subir archivos: estado %1 (%2)")
        .arg(Status)
        .arg(line.size() > 200 ? line.left(200) + QStringLiteral("…") : line);
}

const Row kRows[] = {
    {"sign-in", "user", nullptr, "loginScreen", "POST", "/login/vendrales", 401, signIn, asIs},
    {"user creation", "admin", "/create-user", "createUserScreen", "POST", "/users/insert_user_portal", 400, createUser, asIs},
    {"sheet zip upload", "admin", "/carga", "cargaScreen", "POST", "/vendrales/upload-zip", 400, uploadZip, quoted<400>},
    {"image zip upload", "admin", "/carga-img", "cargaImgScreen", "POST", "/vendrales/upload-images-zip", 403, uploadZip, quoted<403>},
    {"flyer zip upload", "admin", "/carga-fly", "cargaFlyScreen", "POST", "/vendrales/upload-flyers-zip", 400, uploadFlyers, quoted<400>},
    {"flyer deletion", "admin", "/carga-fly", "cargaFlyScreen", "DELETE", "/vendrales/delete/", 400, deleteFlyer, asIs},
};

// As long as an error answer may be read: a longer one is not shown at all.
QString huge()
{
    QString text;
    text.reserve(400 * 1024);
    while (text.size() < 400 * 1024)
        text += QStringLiteral("Error del servidor número %1; ").arg(text.size());
    return text;
}

} // namespace

class ShownDetailsTest : public QObject {
    Q_OBJECT
private slots:
    void detailsShowAsPlainTextInAFewLines_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("detail");
        const QString markup = QString::fromLatin1("<b>negrita</b> <a href=\"http://127.0.0.1:9/x\">pulsa</a> <img src=\"file:///etc/passwd\">&amp; <style>*{}</style>");
        const QString big = huge();
        for (int i = 0; i < int(std::size(kRows)); ++i) {
            QTest::addRow("%s, markup", kRows[i].name) << i << markup;
            QTest::addRow("%s, 400 KB", kRows[i].name) << i << big;
        }
    }
    void detailsShowAsPlainTextInAFewLines()
    {
        QFETCH(int, row);
        QFETCH(QString, detail);
        const Row &r = kRows[row];
        World w(r.role);
        const QByteArray body = QJsonDocument(QJsonObject{{"detail", detail}}).toJson(QJsonDocument::Compact);
        w.portal.on(r.method, r.path, FakeAnswer::json(body, r.status));
        if (r.location) {
            QVERIFY(w.start());
            w.app.router().go(QString::fromLatin1(r.location));
        } else {
            QVERIFY(w.app.start());
        }
        QTRY_COMPARE(w.page(), QString::fromLatin1(r.screen));
        r.act(w);
        const QString shown = r.shown(detail);
        QTRY_COMPARE_WITH_TIMEOUT(w.app.snackbarText().size(), shown.size(), 20000);
        QVERIFY(w.app.snackbarText() == shown);

        QQuickItem *bar = w.app.window()->findChild<QQuickItem *>(QStringLiteral("snackbar"));
        QQuickItem *label = w.app.window()->findChild<QQuickItem *>(QStringLiteral("snackbarText"));
        QVERIFY(bar && label);
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        // Whole, to be scrolled through, in a bar that keeps to its bound.
        QVERIFY(!label->property("truncated").toBool());
        QCOMPARE(label->property("text").toString().size(), shown.size());
        QVERIFY(bar->height() < w.app.window()->height() / 3);
        QSignalSpy frames(w.app.window(), &QQuickWindow::frameSwapped);
        w.app.window()->update();
        QVERIFY(frames.wait(10000));
    }
};

QTEST_MAIN(ShownDetailsTest)
#include "shown_details_test.moc"
