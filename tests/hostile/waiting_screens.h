/*
 * Puts a signed-in window over a fake portal and supplies small gestures that bring a page to the
 * point of sending a request. World registers one ready answer per method and path prefix when it
 * is built. A test may then call hold to swap one of these for a gated copy, run a gesture to
 * start the exchange, and use sent to count what reached the portal. The gestures share the shape
 * void(World &), so they can be passed around interchangeably, and those that need loaded data
 * wait for the control before clicking it.
 */
#pragma once

// The screens that wait, each over a portal that answers every endpoint at once, and what a
// person does on each to start an exchange.

#include "signed_in_window.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

namespace waiting {

// The gestures depend on these entries: searchAndSave and saveFlyer click "download:uno.pdf", and
// deleteFlyer removes index 0, which is the same entry.
inline const QByteArray kFiles = R"([{"nombre":"uno.pdf","preview":"1.png"},{"nombre":"dos.pdf","preview":"2.png"}])";
// One invoice gives one row, so saveInvoicePdf can aim at "pdf:0".
inline const QByteArray kInvoices = R"([{"cve_factu":"A","no_fac":"1","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":"Pagada"}])";

// One arg call fills every %1, so user(5) gets id 5, name U5 and an address starting with u5.
inline QByteArray user(int id)
{
    return QStringLiteral(R"({"id": %1, "email": "u%1@tezo.mx", "nombre": "U%1", "fecha_alta": "2024-01-01",
      "fecha_mod": "2024-02-01", "role": "interno"})")
        .arg(id)
        .toUtf8();
}

// A portal that answers every endpoint at once, but for the one exchange a case holds back.
struct World : signed_in::Session {
    explicit World(const char *role) : signed_in::Session(QString::fromLatin1(role))
    {
        const QByteArray png = signed_in::png(8, 8);
        // Keys are path prefixes. The trailing slash keeps "/vendrales/get_ficha/" apart from
        // "/vendrales/get_fichas/", and "get_flyers" cannot match a "get_flyer/" request.
        answers = {
            {{"GET", "/vendrales/get_fichas/"}, FakeAnswer::json(kFiles)},
            {{"GET", "/vendrales/get_imagenes/"}, FakeAnswer::json(kFiles)},
            {{"GET", "/vendrales/get_preview/"}, FakeAnswer::bytes(png, "image/png")},
            {{"GET", "/vendrales/get_ficha/"}, FakeAnswer::bytes("%PDF-ficha")},
            {{"GET", "/vendrales/get_imagen/"}, FakeAnswer::bytes("imagen-bytes", "image/png")},
            {{"GET", "/vendrales/get_flyers"}, FakeAnswer::json(kFiles)},
            {{"GET", "/vendrales/get_flyer_preview/"}, FakeAnswer::bytes(png, "image/png")},
            {{"GET", "/vendrales/get_flyer/"}, FakeAnswer::bytes("flyer-bytes")},
            {{"GET", "/vendrales/get_facturas/"}, FakeAnswer::json(kInvoices)},
            {{"GET", "/vendrales/get_factura_pdf/"}, FakeAnswer::bytes("%PDF-factura")},
            {{"POST", "/vendrales/upload-zip"}, FakeAnswer::json("{}")},
            {{"POST", "/vendrales/upload-images-zip"}, FakeAnswer::json("{}")},
            {{"POST", "/vendrales/upload-flyers-zip"}, FakeAnswer::json("{}")},
            {{"DELETE", "/vendrales/delete/"}, FakeAnswer::json("{}")},
            {{"GET", "/users/get_all_users_portal"}, FakeAnswer::json("[" + user(5) + "," + user(7) + "]")},
            {{"DELETE", "/users/delete_portal/"}, FakeAnswer::json("{}")},
            {{"POST", "/users/insert_user_portal"}, FakeAnswer::json(user(9))},
            {{"GET", "/users/get_user_portal/"}, FakeAnswer::json(user(7))},
            {{"PUT", "/users/update_portal"}, FakeAnswer::json(user(7))},
        };
        // The map is kept after registration because hold looks the plain answer up again to make
        // its gated copy.
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            portal.on(it.key().first, it.key().second, it.value());
        const QString zip = zips.filePath("lote.zip");
        QFile f(zip);
        f.open(QIODevice::WriteOnly);
        // These four bytes are the signature that starts a ZIP entry; no real archive is needed,
        // as the upload endpoints answer "{}" whatever arrives.
        f.write("PK\x03\x04");
        f.close();
        // Prepared dialog choices, so that saves and uploads run without a person.
        app.dialogs().folderAnswers = {folder.path()};
        app.dialogs().fileAnswers = {zip};
    }
    // The answer to that exchange waits until portal.release(gate), however slow the machine.
    void hold(const QByteArray &method, const QByteArray &prefix, const QByteArray &gate)
    {
        // Method and prefix must equal a key of answers exactly. An unknown pair would make value
        // return a default FakeAnswer, and that would be held instead.
        portal.on(method, prefix, answers.value({method, prefix}).held(gate));
    }
    int sent(const QByteArray &method, const QByteArray &prefix) const
    {
        // Each comparison adds 0 or 1. Matching is by prefix, so "/vendrales/get_flyer" would
        // count lists, previews and downloads together.
        int n = 0;
        for (const FakeRequest &r : portal.requests())
            n += r.method == method && r.rawTarget.startsWith(prefix);
        return n;
    }
    // The state holders a page reaches through its provider handles, by provider name.
    static QMap<QString, QPointer<QObject>> holdersOf(QQuickItem *page)
    {
        // QPointer turns null when its object is destroyed, so a test can keep this map past the
        // page's life and see which holders are gone. If two handles name the same provider, the
        // later one replaces the earlier.
        QMap<QString, QPointer<QObject>> out;
        for (QObject *o : page->findChildren<QObject *>())
            if (o->metaObject()->indexOfProperty("provider") >= 0 && o->property("notifier").value<QObject *>())
                out.insert(o->property("provider").toString(), o->property("notifier").value<QObject *>());
        return out;
    }

    QMap<QPair<QByteArray, QByteArray>, FakeAnswer> answers;
    // Both folders are deleted with the World, along with lote.zip and whatever was saved into
    // them.
    QTemporaryDir folder, zips;
};

// For screens where no gesture is needed to start the exchange.
inline void nothing(World &) {}
inline void signIn(World &w)
{
    w.app.typeInto("emailFieldInput", "ana@tezo.mx");
    w.app.typeInto("passwordFieldInput", "clave1");
    w.app.click("loginButton");
}
inline void search(World &w) { w.search("PX"); }
inline void searchAndSave(World &w)
{
    w.search("PX");
    // On a timeout QVERIFY records the failure and returns from this helper before the click; the
    // calling test function itself goes on.
    QVERIFY(QTest::qWaitFor([&] { return w.find("download:uno.pdf"); }));
    w.click("download:uno.pdf");
}
inline void saveFlyer(World &w)
{
    QVERIFY(QTest::qWaitFor([&] { return w.find("download:uno.pdf"); }));
    w.click("download:uno.pdf");
}
inline void saveInvoicePdf(World &w)
{
    QVERIFY(QTest::qWaitFor([&] { return w.find("pdf:0"); }));
    w.click("pdf:0");
}
inline void deleteUser(World &w)
{
    // Id 5 is the first of the two users, 5 and 7, in the prepared list.
    QVERIFY(QTest::qWaitFor([&] { return w.find("deleteButton:5"); }));
    w.click("deleteButton:5");
    QVERIFY(QTest::qWaitFor([&] { return w.shown("confirmDeleteButton"); }));
    w.click("confirmDeleteButton");
}
inline void createUser(World &w)
{
    w.app.typeInto("emailFieldInput", "nuevo@tezo.mx");
    w.app.typeInto("passwordFieldInput", "clave1");
    w.app.typeInto("nameFieldInput", "Nuevo");
    w.app.typeInto("rfcFieldInput", "NUE800101");
    QQuickItem *role = w.find("roleFieldCombo");
    QVERIFY(role);
    // The combo needs the focus first, since the Down key goes to the focused item and is what
    // changes the chosen role.
    role->forceActiveFocus();
    w.app.press(Qt::Key_Down);
    w.app.click("saveButton");
}
inline void updateUser(World &w)
{
    QVERIFY(QTest::qWaitFor([&] { return w.find("passwordFieldInput"); }));
    w.app.typeInto("passwordFieldInput", "nueva1");
    w.app.click("saveButton");
}
// The file these uploads send comes from the prepared dialog answer, lote.zip.
inline void uploadZip(World &w) { w.click("subirArchivosButton"); }
inline void uploadFlyers(World &w) { w.click("subirFlyersButton"); }
inline void deleteFlyer(World &w)
{
    QVERIFY(QTest::qWaitFor([&] { return w.find("eliminarButton0"); }));
    w.click("eliminarButton0");
    QVERIFY(QTest::qWaitFor([&] { return w.shown("confirmarEliminarButton"); }));
    w.click("confirmarEliminarButton");
}

} // namespace waiting
