/*
 * Checks the QML form fields, drop-down, snack bar, focus ring and tinted icon by loading small
 * QML snippets into real windows and driving them with key, mouse and wheel events. The tests
 * share one registry and one engine built in initTestCase. load() wraps a snippet in an
 * ApplicationWindow, waits until it is exposed and keeps it as the current root; find() then looks
 * up items by objectName below that root, so it must follow a successful load(). Loading again
 * destroys the previous window and the items a test found in it. The focus and icon tests compare
 * grabbed pixels, the others read properties and positions.
 */
#include "app/qml/app_bridge.h"
#include "focus_contrast.h"
#include "core/registry/registry.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QAccessible>
#include <QDateTime>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QWheelEvent>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// The shared fields and the snack bar, each in a small window of its own.
class SharedWidgetsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> m_registry;
    // Declared after the registry and before the window, so implicit destruction also runs window,
    // engine, registry.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

    // Returns null when the snippet does not compile, when its root is not a window, or when the
    // window is not exposed in time, so callers check the result before they use find(). m_root
    // keeps ownership; the returned pointer lasts until the next load().
    QQuickWindow *load(const QByteArray &body)
    {
        // The old window goes before the new one is made, so find() cannot meet items of an
        // earlier test and the old window cannot take key presses or focus.
        m_root.reset();
        QQmlComponent component(m_engine.get());
        // With setData the URL is only the base for relative names and the label in error
        // messages; the snippet itself comes from memory.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Tezo\n"
                          "ApplicationWindow { width: 600; height: 400; visible: true\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/widgets_test.qml")));
        m_root.reset(component.create());
        // The caller sees no more than a null window, so the QML errors are printed here, while
        // the component that holds them still exists.
        if (!m_root)
            qWarning() << component.errors();
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    // Searches the QObject tree, not the tree of drawn items, and gives null when no descendant of
    // type T has the name. find<QObject> is enough where a test only reads or sets properties.
    template <class T = QQuickItem>
    T *find(const char *name)
    {
        return m_root->findChild<T *>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before the engine loads QML that imports Qt Quick Controls; a
        // later call has no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The portal address is overridden with one on the local machine, so a widget that reads
        // the configuration is not pointed at a real portal.
        m_registry = std::make_unique<Registry>(std::vector<Override>{
            Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{"http://127.0.0.1:9/"}))});
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        // The property holds a plain pointer and no ownership, so the registry must outlive the
        // engine.
        m_engine->setProperty("tezoRegistry", QVariant::fromValue<QObject *>(m_registry.get()));
    }
    void cleanupTestCase()
    {
        // The window uses the engine and the engine points at the registry, so they are released
        // in that order.
        m_root.reset();
        m_engine.reset();
        m_registry.reset();
    }

    void aHiddenFieldShowsNothingTypedAndEnterReportsTheText()
    {
        QQuickWindow *w = load(R"(
            CustomTextFormField { objectName: "pw"; width: 300; label: "Contraseña"; obscureText: true
                property string submitted: "none"; property string changedTo: ""
                onFieldSubmitted: t => submitted = t
                onChanged: t => changedTo = t })");
        QVERIFY(w);
        QQuickItem *input = find("pwInput");
        input->forceActiveFocus();
        // One click per character makes the field handle four separate edits, so changedTo ends as
        // the full text only if the last edit is reported too.
        for (char c : QByteArray("abc1"))
            QTest::keyClick(static_cast<QWindow *>(w), c);
        QCOMPARE(find<QObject>("pw")->property("changedTo").toString(), QStringLiteral("abc1"));
        // displayText is what the input draws. Looking for "abc" rather than "abc1" allows a style
        // that shows the last typed character for a moment, as in three dots and a 1.
        QVERIFY(!input->property("displayText").toString().contains("abc"));
        QTest::keyClick(static_cast<QWindow *>(w), Qt::Key_Return);
        QCOMPARE(find<QObject>("pw")->property("submitted").toString(), QStringLiteral("abc1"));
    }

    void anErrorShowsBelowTheFieldInRed()
    {
        QVERIFY(load(R"(CustomTextFormField { objectName: "f"; width: 300; label: "Nombre"; errorMessage: "El campo es requerido" })"));
        QQuickItem *error = find("fError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("El campo es requerido"));
        // The colour is compared exactly, so a change of the error red in the QML has to be
        // repeated here.
        QCOMPARE(error->property("color").value<QColor>(), QColor(0xC6, 0x28, 0x28));
    }

    // An error that appears leaves the field below where it was (the forms' errors take one line).
    void anErrorDoesNotMoveTheFieldBelow_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("error");
        const QByteArray text = "CustomTextFormField { objectName: \"f\"; width: 300; label: \"Nombre:\" }";
        const QByteArray edit = "EditCustomTextFormField { objectName: \"f\"; width: 300; label: \"Nombre:\" }";
        const QByteArray drop = "CustomDropDownFormField { objectName: \"f\"; width: 300; label: \"Perfil:\"; value: \"\"\n"
                                "  items: [{ text: \"Selecciona una opcion\", value: \"\" }] }";
        for (const auto &[name, field] : {std::pair{"text field", text}, {"edit field", edit}, {"drop-down", drop}})
            QTest::newRow(name) << field << QStringLiteral("El campo es requerido");
        // Without a label the field has a different top part, so the room for the error line is
        // checked for that shape as well.
        QTest::newRow("no label") << QByteArray("CustomTextFormField { objectName: \"f\"; width: 300; hint: \"Buscar\" }")
                                  << QStringLiteral("El campo es requerido");
    }
    void anErrorDoesNotMoveTheFieldBelow()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, error);
        QQuickWindow *w = load("Column { spacing: 10\n" + field +
                               "\nCustomTextFormField { objectName: \"below\"; width: 300; label: \"Email:\" } }");
        QVERIFY(w);
        QQuickItem *below = find("below");
        QVERIFY(below);
        // Scene coordinates are used because the two fields sit in a Column: if the upper one grew
        // by 15, the lower one would move down by 15 while its own local origin stayed at zero.
        const qreal y = below->mapToScene(QPointF(0, 0)).y();
        // Positions are read once the window has laid out and drawn the change.
        QSignalSpy drawn(w, &QQuickWindow::frameSwapped);
        find<QObject>("f")->setProperty("errorMessage", error);
        QVERIFY(drawn.wait());
        QQuickItem *shown = find("fError");
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->property("text").toString(), error);
        QCOMPARE(below->mapToScene(QPointF(0, 0)).y(), y);
        // The error line lies between the two fields, over neither.
        const QRectF line = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        // A bottom edge equal to y still passes, since the two then touch without overlapping.
        QVERIFY2(line.bottom() <= y, qPrintable(QStringLiteral("%1 > %2").arg(line.bottom()).arg(y)));
        drawn.clear();
        find<QObject>("f")->setProperty("errorMessage", QString());
        QVERIFY(drawn.wait());
        // Clearing the error must not pull the lower field up either, so the room is there with
        // and without a message.
        QCOMPARE(below->mapToScene(QPointF(0, 0)).y(), y);
    }

    void aDropDownWhoseValueIsEmptySelectsTheEmptyItem()
    {
        QVERIFY(load(R"(
            CustomDropDownFormField { objectName: "role"; width: 300; value: ""
                items: [{ text: "Selecciona una opcion", value: "" }, { text: "Administrador", value: "admin" }] })"));
        QQuickItem *combo = find("roleCombo");
        QCOMPARE(combo->property("currentIndex").toInt(), 0);
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Selecciona una opcion"));
        // No wait follows the change: the combo has to follow the value at once through its
        // bindings.
        find<QObject>("role")->setProperty("value", QStringLiteral("admin"));
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Administrador"));
    }

    void twoQuickMessagesLeaveOneBarWithTheSecondText()
    {
        QVERIFY(load(R"(Snackbar { objectName: "bar" })"));
        QObject *bar = find<QObject>("bar");
        // show is a function written in QML, whose untyped parameter is a QVariant on the C++
        // side; the argument has to be passed as one for the call to match.
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, QStringLiteral("Archivo Guardado")));
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, QStringLiteral("<b>Error</b> al Guardar")));
        QCOMPARE(bar->property("text").toString(), QStringLiteral("<b>Error</b> al Guardar"));
        QCOMPARE(bar->property("shownCount").toInt(), 2);
        // The second message contains markup. As plain text, its tags are drawn as characters
        // instead of turning "Error" bold.
        QCOMPARE(find("snackbarText")->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(bar->property("visible").toBool());
    }

    // A short message takes the lines it needs. A long one (2,000 characters) grows the bar to a
    // bound, scrolls under the mouse wheel to its last line, and reaches a screen reader whole.
    void aLongMessageGrowsToABoundThenScrolls()
    {
        QQuickWindow *w = load(R"(Snackbar { objectName: "bar" })");
        QVERIFY(w);
        QObject *bar = find<QObject>("bar");
        QQuickItem *view = find("snackbarView");
        QQuickItem *text = find("snackbarText");
        QVERIFY(view && text);
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, QStringLiteral("Archivo Guardado")));
        QCOMPARE(text->property("lineCount").toInt(), 1);
        // A message that fits gives the view the full height of its text, so there is nothing to
        // scroll and dragging is off.
        QCOMPARE(view->height(), text->height());
        QVERIFY(!view->property("interactive").toBool());

        const QString ending = QStringLiteral(" Final del aviso 7731.");
        QString message;
        // The loop overshoots 2,000 characters, then the text is cut to make room for the ending.
        // The ending has 22 characters, so 1,978 are kept and the total is exactly 2,000 with the
        // last words known.
        for (int i = 1; message.size() < 2000; ++i)
            message += QStringLiteral("Linea %1 del aviso del portal, que sigue y sigue. ").arg(i);
        message = message.left(2000 - ending.size()) + ending;
        QCOMPARE(message.size(), 2000);
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, message));
        QCOMPARE(text->property("text").toString(), message);
        QVERIFY(!text->property("truncated").toBool());
        QVERIFY(text->property("lineCount").toInt() > 20);
        const qreal shownHeight = qobject_cast<QQuickItem *>(bar)->height();
        // The window from load() is 400 high, so the limit is 400 / 3 + 28, about 161.
        QVERIFY2(shownHeight <= w->height() / 3.0 + 28, qPrintable(QString::number(shownHeight)));
        QVERIFY(view->height() < text->height());
        QCOMPARE(view->property("contentY").toReal(), 0.0);

        // The end is reached when the bottom of the view meets the bottom of the text; half a
        // pixel is allowed for rounding. It is read again on each call, since contentY moves
        // between wheel events.
        const auto atEnd = [&] {
            return view->property("contentY").toReal() + view->height() >= text->height() - 0.5;
        };
        const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
        // The 200 turns only bound the loop, so a view that does not scroll fails the check below
        // instead of hanging the test.
        for (int i = 0; i < 200 && !atEnd(); ++i) {
            // An angle of -120 is one notch of an ordinary wheel, turned towards the user, which
            // moves on through the text.
            QWheelEvent wheel(at, w->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // A hand-built event has a timestamp of zero until one is set, and a Flickable works
            // with the time between wheel events.
            wheel.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
            QGuiApplication::sendEvent(w, &wheel);
            // Waiting also runs the event loop, which lets the scroll animation advance between
            // notches.
            if (QTest::qWaitFor(atEnd, 20))
                break;
        }
        QVERIFY(atEnd());
        QVERIFY(view->property("contentY").toReal() > 0);

        // Both the bar and its text must carry the whole message as their accessible name,
        // including the lines scrolled out of sight.
        for (QObject *spoken : {bar, static_cast<QObject *>(text)}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(spoken);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), message);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::AlertMessage);

        // The next message starts at its first line.
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, message + QStringLiteral(" Otra vez.")));
        // The view stood at the end of the previous text, so zero here means that show() moved it
        // back.
        QCOMPARE(view->property("contentY").toReal(), 0.0);
    }

    // The bar goes after its time, but not while the pointer rests on it or it has the focus.
    void theBarStaysWhileItIsRead()
    {
        auto timings = m_registry->read(uiTimingsProvider);
        const int usual = timings->snackbarMs;
        timings->snackbarMs = 50;
        // The timings belong to the registry that all tests here share. The guard puts the usual
        // value back even when a failing QVERIFY returns early.
        const auto restore = qScopeGuard([&] { timings->snackbarMs = usual; });
        QQuickWindow *w = load(R"(Snackbar { objectName: "bar" })");
        QVERIFY(w);
        auto *bar = find<QQuickItem>("bar");
        const auto show = [&](const QString &text) { QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, text)); };
        const QPoint offBar(w->width() / 2, 20);

        // The pointer is moved away first, because one left over the bar by an earlier step would
        // keep it open.
        QTest::mouseMove(w, offBar);
        show(QStringLiteral("Archivo Guardado"));
        QVERIFY(bar->isVisible());
        QTRY_VERIFY(!bar->isVisible());

        show(QStringLiteral("Archivo Guardado"));
        QTest::mouseMove(w, bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint());
        // 300 ms is six times the shortened display time, so a bar still visible afterwards is
        // held by the pointer and not by its timer.
        QTest::qWait(300);
        QVERIFY(bar->isVisible());
        QTest::mouseMove(w, offBar);
        QTRY_VERIFY(!bar->isVisible());

        show(QStringLiteral("Archivo Guardado"));
        bar->forceActiveFocus(Qt::TabFocusReason);
        QTest::qWait(300);
        QVERIFY(bar->isVisible());
        // Giving up the focus must start the countdown again; otherwise a bar that was once
        // focused would stay for good.
        bar->setFocus(false);
        QTRY_VERIFY(!bar->isVisible());
    }

    // The keyboard focus shows as a ring (or, on an outlined field, its outline) of at least 3:1
    // against what was there without it, on every kind of control a page offers it on.
    void theFocusIsPlain_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The objectName of the item that takes the focus. In the form fields that is an inner
        // item: the field "f" is tested through "fCombo" or "fInput".
        QTest::addColumn<QString>("control");
        QTest::newRow("button") << QByteArray("Button { objectName: \"c\"; text: \"Entrar\" }") << "c";
        QTest::newRow("highlighted button") << QByteArray("Button { objectName: \"c\"; text: \"Entrar\"; highlighted: true }") << "c";
        QTest::newRow("flat button") << QByteArray("Button { objectName: \"c\"; text: \"Cancelar\"; flat: true }") << "c";
        QTest::newRow("raised button") << QByteArray("RaisedButton { objectName: \"c\"; text: \"Descargar\" }") << "c";
        QTest::newRow("download all") << QByteArray("DownloadAllButton { text: \"Descargar todas\"; hasFiles: true }")
                                      << "descargarTodoButton";
        QTest::newRow("drop-down") << QByteArray("CustomDropDownFormField { objectName: \"f\"; width: 200; label: \"Perfil:\"\n"
                                                 "  items: [{ text: \"Interno\", value: \"interno\" }]; value: \"interno\" }")
                                   << "fCombo";
        QTest::newRow("drop-down with an error")
            << QByteArray("CustomDropDownFormField { objectName: \"f\"; width: 200; label: \"Perfil:\"\n"
                          "  errorMessage: \"El campo es requerido\"; items: [{ text: \"Interno\", value: \"interno\" }] }")
            << "fCombo";
        QTest::newRow("outlined field") << QByteArray("CustomTextFormField { objectName: \"f\"; width: 200; label: \"Nombre:\" }")
                                        << "fInput";
        QTest::newRow("outlined field with an error")
            << QByteArray("EditCustomTextFormField { objectName: \"f\"; width: 200; label: \"Nombre:\"\n"
                          "  errorMessage: \"El campo es requerido\" }")
            << "fInput";
        // On the dark bar of a message.
        QTest::newRow("a message's button")
            << QByteArray("Snackbar { Component.onCompleted: showWithActions(\"Archivo Guardado\",\n"
                          "  App.desktop.savedActions(\"/tmp/TZ-100.pdf\", false)) }")
            << "snackbarAction:Abrir";
        QTest::newRow("check box") << QByteArray("CheckBox { objectName: \"c\"; text: \"Ajustar al ancho\" }") << "c";
        QTest::newRow("field without a frame")
            << QByteArray("TextField { objectName: \"c\"; width: 200; placeholderText: \"Buscar\"; background: null }") << "c";
    }
    void theFocusIsPlain()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, control);
        // The offset of 80 leaves room around the control, so a ring drawn outside its edges is
        // still inside the grabbed picture.
        QQuickWindow *w = load("Item { x: 80; y: 80; width: 300; height: 100\n" + body + "\n}\nFocusRing {}");
        QVERIFY(w);
        // Repeated delegates are found in the drawn tree only.
        const std::function<QQuickItem *(QQuickItem *)> drawnNamed = [&](QQuickItem *under) -> QQuickItem * {
            if (under->objectName() == control)
                return under;
            for (QQuickItem *child : under->childItems())
                if (QQuickItem *found = drawnNamed(child))
                    return found;
            return nullptr;
        };
        QQuickItem *item = drawnNamed(w->contentItem());
        QVERIFY(item);
        // This picture has to be taken before the focus moves, as it is the background that the
        // ring is measured against.
        const QImage without = w->grabWindow();
        QSignalSpy drawn(w, &QQuickWindow::frameSwapped);
        // The Tab reason marks the focus as coming from the keyboard; controls do not show visual
        // focus for a mouse click.
        item->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(item->hasActiveFocus());
        QVERIFY(drawn.wait());
        const QImage with = w->grabWindow();
        const double weakest = focus_contrast::weakestSide(without, with, focus_contrast::shapeOf(item));
        QVERIFY2(weakest >= 3.0, qPrintable(QStringLiteral("%1:1").arg(weakest)));
    }

    // A focused control scrolled out of its view takes its ring with it, and brings it back.
    void theRingGoesWithAControlScrolledAway()
    {
        QQuickWindow *w = load(R"(
            Flickable { objectName: "view"; x: 50; y: 80; width: 200; height: 100; clip: true; contentHeight: 400
                Button { objectName: "c"; y: 10; text: "Ver" } }
            FocusRing { objectName: "ring" })");
        QVERIFY(w);
        auto *ring = find("ring");
        auto *view = find("view");
        find("c")->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ring->isVisible());
        // 300 is the end of the scroll range, 400 of content less 100 of view. The button at y 10
        // then lies at -290, well above the visible part.
        view->setProperty("contentY", 300);
        QTRY_VERIFY(!ring->isVisible());
        view->setProperty("contentY", 0);
        QTRY_VERIFY(ring->isVisible());
    }

    // Our one-colour icons take the theme's colour instead of the black they are drawn in, and
    // follow it when it changes.
    void anIconIsDrawnInTheColourItIsGiven()
    {
        QQuickWindow *w = load("TintedIcon { objectName: \"icon\"; x: 10; y: 10; size: 48; color: \"#c62828\";"
                               " source: \"qrc:/assets/icons/menu.svg\" }");
        QVERIFY(w);
        // Counts the pixels of the icon's 48 by 48 square, from 10 to 57 both ways, that have
        // exactly this colour. The mask drops the alpha byte. Blended edge pixels match neither
        // colour, so the checks ask for more than 100 matches and not for a full shape.
        const auto pixelsOf = [&](QRgb colour) {
            const QImage shot = w->grabWindow();
            int n = 0;
            for (int y = 10; y < 58; ++y)
                for (int x = 10; x < 58; ++x)
                    n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
            return n;
        };
        QVERIFY(pixelsOf(0xc62828) > 100);
        QCOMPARE(pixelsOf(0x000000), 0);
        find<QObject>("icon")->setProperty("color", QColor(0x15, 0x65, 0xc0));
        // The new colour shows up with a later frame, so this check retries; once it holds, no
        // pixel of the old colour may be left.
        QTRY_VERIFY(pixelsOf(0x1565c0) > 100);
        QCOMPARE(pixelsOf(0xc62828), 0);
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(SharedWidgetsTest)
#include "shared_widgets_test.moc"
