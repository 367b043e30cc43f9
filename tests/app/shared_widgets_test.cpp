#include "core/registry/registry.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The shared fields and the snack bar, each in a small window of its own.
class SharedWidgetsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

    QQuickWindow *load(const QByteArray &body)
    {
        m_root.reset();
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Tezo\n"
                          "ApplicationWindow { width: 600; height: 400; visible: true\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/widgets_test.qml")));
        m_root.reset(component.create());
        if (!m_root)
            qWarning() << component.errors();
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    template <class T = QQuickItem>
    T *find(const char *name)
    {
        return m_root->findChild<T *>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_registry = std::make_unique<Registry>(std::vector<Override>{
            Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{"http://127.0.0.1:9/"}))});
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->setProperty("tezoRegistry", QVariant::fromValue<QObject *>(m_registry.get()));
    }
    void cleanupTestCase()
    {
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
        for (char c : QByteArray("abc1"))
            QTest::keyClick(static_cast<QWindow *>(w), c);
        QCOMPARE(find<QObject>("pw")->property("changedTo").toString(), QStringLiteral("abc1"));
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
        QCOMPARE(error->property("color").value<QColor>(), QColor(0xC6, 0x28, 0x28));
    }

    void aDropDownWhoseValueIsEmptySelectsTheEmptyItem()
    {
        QVERIFY(load(R"(
            CustomDropDownFormField { objectName: "role"; width: 300; value: ""
                items: [{ text: "Selecciona una opcion", value: "" }, { text: "Administrador", value: "admin" }] })"));
        QQuickItem *combo = find("roleCombo");
        QCOMPARE(combo->property("currentIndex").toInt(), 0);
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Selecciona una opcion"));
        find<QObject>("role")->setProperty("value", QStringLiteral("admin"));
        QCOMPARE(combo->property("displayText").toString(), QStringLiteral("Administrador"));
    }

    void twoQuickMessagesLeaveOneBarWithTheSecondText()
    {
        QVERIFY(load(R"(Snackbar { objectName: "bar" })"));
        QObject *bar = find<QObject>("bar");
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, QStringLiteral("Archivo Guardado")));
        QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, QStringLiteral("<b>Error</b> al Guardar")));
        QCOMPARE(bar->property("text").toString(), QStringLiteral("<b>Error</b> al Guardar"));
        QCOMPARE(bar->property("shownCount").toInt(), 2);
        QCOMPARE(find("snackbarText")->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(bar->property("visible").toBool());
    }

    // Our one-colour icons take the theme's colour instead of the black they are drawn in, and
    // follow it when it changes.
    void anIconIsDrawnInTheColourItIsGiven()
    {
        QQuickWindow *w = load("TintedIcon { objectName: \"icon\"; x: 10; y: 10; size: 48; color: \"#c62828\";"
                               " source: \"qrc:/assets/icons/menu.svg\" }");
        QVERIFY(w);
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
        QTRY_VERIFY(pixelsOf(0x1565c0) > 100);
        QCOMPARE(pixelsOf(0xc62828), 0);
    }
};

QTEST_MAIN(SharedWidgetsTest)
#include "shared_widgets_test.moc"
