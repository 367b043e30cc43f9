/*
 * Runs the application window against a fake portal and measures its live items: positions are
 * mapped to scene coordinates and rounded, colours are read from an item's color property and
 * compared with the theme's scheme. The first test looks at the login page, then submits a
 * rejected login to bring up the snack bar. The second opens a page through a signed-in session
 * and looks at its app bar.
 */
#include "core/theme/app_theme.h"
#include "signed_in_window.h"

#include <QQuickItem>
#include <QTest>

// The look the theme promises: colours from the generated scheme, labels on the outline of
// the fields, and the login button where a column puts it.

namespace {

// A missing item gives an invalid QColor instead of a crash, and that equals no valid scheme
// colour.
QColor colorOf(QQuickItem *item)
{
    return item ? item->property("color").value<QColor>() : QColor();
}

QPointF sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

} // namespace

class LookTest : public QObject {
    Q_OBJECT
private slots:
    void loginLabelsSitOnTheOutlineAndEntrarIsCentred()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json("{}", 401));
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());
        for (const char *field : {"emailField", "passwordField"}) {
            QQuickItem *box = app.item(QString::fromLatin1(field) + "Input");
            QVERIFY2(box, field);
            QQuickItem *label = AppHarness::findIn(app.item(field), "outlineLabel");
            QVERIFY2(label && label->isVisible(), field);
            // Cut by the outline: its middle on the box's top edge, inside the box's width.
            QCOMPARE(qRound(sceneCentre(label).y()), qRound(box->mapToScene(QPointF(0, 0)).y()));
            QVERIFY(label->mapToScene(QPointF(0, 0)).x() > box->mapToScene(QPointF(0, 0)).x());
        }
        QCOMPARE(AppHarness::findIn(app.item("emailField"), "outlineLabel")->property("text").toString(),
                 QStringLiteral("Correo electronico"));

        QQuickItem *enter = app.item("loginButton");
        QQuickItem *email = app.item("emailFieldInput");
        QCOMPARE(qRound(sceneCentre(enter).x()), qRound(sceneCentre(email).x()));
        // Equal centres would also hold for a button stretched to the field's width, so the widths
        // are compared too.
        QVERIFY(enter->width() < email->width());

        // The snack bar in the scheme's inverse colours.
        app.typeInto("emailFieldInput", "ana@tezo.mx");
        app.typeInto("passwordFieldInput", "x");
        app.click("loginButton");
        // The reply comes through the event loop, so the text is polled; the colours are read only
        // once the message is up.
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Credenciales Incorrectas"));
        const AppColorScheme scheme = AppTheme::getTheme().colorScheme();
        QCOMPARE(colorOf(app.item("snackbar")), scheme.inverseSurface());
        QCOMPARE(colorOf(app.item("snackbarText")), scheme.inverseOnSurface());
    }

    void theAppBarTakesTheSurfaceColours()
    {
        signed_in::Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/facturas", "facturasScreen"));
        QQuickItem *bar = AppHarness::findIn(s.app.currentPage(), "appBar");
        QVERIFY(bar);
        auto *background = bar->property("background").value<QQuickItem *>();
        QVERIFY(background);
        const AppColorScheme scheme = AppTheme::getTheme().colorScheme();
        QCOMPARE(colorOf(background), scheme.surface());
    }
};

QTEST_MAIN(LookTest)
#include "look_test.moc"
