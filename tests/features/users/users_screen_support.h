#pragma once

// What the users screen tests share: a signed-in window over a scripted portal, and readers of
// what a screen shows.

#include "app/router/app_router.h"
#include "app_harness.h"
#include "fake_portal.h"
#include "features/auth/presentation/providers/auth_provider.h"

#include <QCoroTask>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <functional>

namespace users_screens {

inline QByteArray userJson(qint64 id, const char *email, const char *nombre, const char *role)
{
    return QStringLiteral(R"({"id": %1, "email": "%2", "nombre": "%3", "fecha_alta": "2024-01-01", "fecha_mod": "2024-02-01", "role": "%4"})")
        .arg(id)
        .arg(QString::fromUtf8(email), QString::fromUtf8(nombre), QString::fromUtf8(role))
        .toUtf8();
}

// Two rows of their own on each list page the staff can open, for tests that walk the window.
inline void answerTwoRowsEach(FakePortal &portal)
{
    portal.on("GET", "/users/get_all_users_portal",
              FakeAnswer::json("[" + userJson(1, "admin@tezo.example", "Ana Admin", "admin") + "," +
                               userJson(2, "ventas@tezo.example", "Beto Ventas", "interno") + "]"));
    portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(R"([
      {"cve_factu":"FA","no_fac":"1001","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":"Pagada"},
      {"cve_factu":"NV","no_fac":"2","falta_fac":"2024-03-09","total_fac":10.0,"status_fac":"Pendiente"}])"));
    portal.on("GET", "/vendrales/get_flyers",
              FakeAnswer::json(R"([{"nombre":"verano.pdf","preview":"v.png"},{"nombre":"otoño.pdf","preview":"o.png"}])"));
    portal.on("GET", "/vendrales/get_fichas/",
              FakeAnswer::json(R"([{"nombre":"PX-1.pdf","preview":"p1.png"},{"nombre":"PX-2.pdf","preview":"p2.png"}])"));
}

inline const QByteArray kSignIn = R"({"idUsuario": 1, "email": "staff@tezo.mx", "nombre": "Staff", "fecha_alta": "2024-01-01",
  "fecha_mod": "2024-01-01", "role": "admin", "token": "tok-staff", "razon": "Tezo", "rfc": "TEZ010101AA1"})";

// True once the page stack has stopped moving.
inline bool settled(AppHarness &app)
{
    auto *pages = app.window()->findChild<QQuickItem *>(QStringLiteral("pages"));
    return QTest::qWaitFor([&] { return pages && !pages->property("busy").toBool(); });
}

// Signs in as staff, then opens the location.
inline bool openSignedIn(AppHarness &app, FakePortal &portal, const QString &location)
{
    portal.on("POST", "/login/vendrales", FakeAnswer::json(kSignIn));
    if (!app.start())
        return false;
    QCoro::waitFor(app.registry().read(authProvider)->loginUser("staff@tezo.mx", "x"));
    portal.clear();
    app.router().go(location);
    return QTest::qWaitFor([&] { return app.router().location() == location && app.currentPage(); }) && settled(app);
}

// Visible items in the visual tree under root (views' delegates included) whose name starts so.
inline void collect(QQuickItem *item, const std::function<bool(QQuickItem *)> &take, QList<QQuickItem *> &out)
{
    if (!item || !item->isVisible())
        return;
    if (take(item))
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, take, out);
}

inline QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &prefix)
{
    QList<QQuickItem *> out;
    if (root)
        for (QQuickItem *child : root->childItems())
            collect(child, [&](QQuickItem *i) { return i->objectName().startsWith(prefix); }, out);
    return out;
}

// A visible item by name, found in the visual tree (where views keep their delegates and
// popups their contents): on the page on top first, then anywhere in the window.
inline QQuickItem *shown(AppHarness &app, const QString &name)
{
    for (QQuickItem *root : {app.currentPage(), app.window()->contentItem()->parentItem()
                                                    ? app.window()->contentItem()->parentItem()
                                                    : app.window()->contentItem()}) {
        QList<QQuickItem *> found;
        collect(root, [&](QQuickItem *i) { return i->objectName() == name; }, found);
        if (!found.isEmpty())
            return found.first();
    }
    return nullptr;
}

inline bool clickShown(AppHarness &app, const QString &name)
{
    QQuickItem *target = shown(app, name);
    if (!target)
        return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// Each shown row of the users table as its cells' texts, top to bottom.
inline QStringList shownRows(AppHarness &app)
{
    QList<QQuickItem *> rows = itemsNamed(app.currentPage(), QStringLiteral("userRow:"));
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QStringList out;
    for (QQuickItem *row : rows) {
        QList<QQuickItem *> cells = itemsNamed(row, QStringLiteral("cell"));
        std::sort(cells.begin(), cells.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        QStringList texts;
        for (QQuickItem *c : cells)
            texts << c->property("text").toString();
        out << texts.join(QLatin1Char(' '));
    }
    return out;
}

// Texts of the visible labels under an item, e.g. the error text under a drop-down.
inline QStringList visibleTexts(QQuickItem *root)
{
    QList<QQuickItem *> found;
    collect(root, [](QQuickItem *i) { return i->inherits("QQuickText"); }, found);
    QStringList out;
    for (QQuickItem *i : found)
        out << i->property("text").toString();
    return out;
}

} // namespace users_screens
