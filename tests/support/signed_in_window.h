#pragma once

#include "app/router/app_router.h"
#include "app_harness.h"
#include "documents.h"
#include "fake_portal.h"
#include "features/auth/presentation/providers/auth_provider.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <QTest>

// Signed-in windows over a fake portal, for screen tests.
namespace signed_in {

inline QByteArray signInAnswer(const QString &role, const QString &razon, const QString &rfc)
{
    return QStringLiteral(R"({"idUsuario": 3, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01",
      "fecha_mod": "2024-02-01", "role": "%1", "token": "tok-9", "razon": "%2", "rfc": "%3"})")
        .arg(role, razon, rfc)
        .toUtf8();
}

using documents::png;

// The window on "/home" once signed in; tests script the rest of the portal.
struct Session {
    explicit Session(const QString &role = "user", const QString &razon = "Ferreteria Sol",
                     const QString &rfc = "FSO010101AB1")
        : app(portal.baseUrl())
    {
        portal.on("POST", "/login/vendrales", FakeAnswer::json(signInAnswer(role, razon, rfc)));
    }
    bool start()
    {
        if (!app.start())
            return false;
        QCoro::waitFor(app.registry().read(authProvider)->loginUser("ana@tezo.mx", "x"));
        return QTest::qWaitFor([this] { return page() == QLatin1String("docsScreen"); });
    }
    // The page on top once the stack has finished moving, so clicks land where it is drawn.
    QString page() const
    {
        auto *pages = app.window()->findChild<QQuickItem *>(QStringLiteral("pages"));
        if (!pages || pages->property("busy").toBool() || !app.currentPage())
            return QString();
        return app.currentPage()->objectName();
    }
    bool open(const QString &route, const char *objectName)
    {
        app.router().push(route);
        return QTest::qWaitFor([&] { return page() == QLatin1String(objectName); });
    }
    bool back()
    {
        app.router().pop();
        return QTest::qWaitFor([&] { return page() == QLatin1String("docsScreen"); });
    }
    QList<FakeRequest> requestsTo(const QByteArray &prefix) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest &r : portal.requests())
            if (r.rawTarget.startsWith(prefix))
                out << r;
        return out;
    }
    QQuickItem *find(const QString &objectName) const { return app.item(objectName); }
    bool shown(const QString &objectName) const
    {
        QQuickItem *item = find(objectName);
        return item && item->isVisible();
    }
    QString text(const QString &objectName) const
    {
        QQuickItem *item = find(objectName);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // A person scrolls a row into view before pressing it: the nearest list around the item moves
    // just enough to show it whole.
    static void bringIntoView(QQuickItem *target)
    {
        for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            const QRectF r = target->mapRectToItem(p, QRectF(0, 0, target->width(), target->height()));
            qreal shift = 0;
            if (r.bottom() > p->height())
                shift = r.bottom() - p->height();
            if (r.top() - shift < 0)
                shift = r.top();
            if (shift != 0)
                p->setProperty("contentY", p->property("contentY").toReal() + shift);
            return;
        }
    }
    // Clicks an item found by find(), where the harness would not find it.
    void click(const QString &objectName)
    {
        QQuickItem *target = find(objectName);
        QVERIFY2(target, qPrintable(objectName));
        bringIntoView(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    void search(const QString &modelo)
    {
        app.typeInto("searchField", modelo);
        app.press(Qt::Key_Return);
    }

    FakePortal portal;
    AppHarness app;
};

} // namespace signed_in
