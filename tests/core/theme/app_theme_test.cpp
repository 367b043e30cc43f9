/*
 * Compares the theme and the colour code beneath it with fixed expected values. The theme colours
 * are read by property name through the meta-object system, and a second test makes sure that the
 * expected table and the exposed properties list the same names. Below that level, conversions
 * between sRGB and hue, chroma and tone are checked in both directions and as a round trip. The
 * last tests compare palette tones and whole schemes for several seeds, in light and dark and at
 * different contrast levels.
 */
#include "app_theme.h"
#include "hct.h"
#include "tonal_spot_scheme.h"

#include <QMetaProperty>
#include <QSet>
#include <QTest>

#include <array>
#include <cmath>

// Expected colours were computed with the reference implementation of the Material colour
// utilities (dynamic colours, tonal-spot variant).
class AppThemeTest : public QObject {
    Q_OBJECT

private slots:
    void themeColours_data();
    void themeColours();
    void everySchemeColourIsChecked();
    void themeSettings();

    void hctOfSrgb_data();
    void hctOfSrgb();
    void srgbOfHct_data();
    void srgbOfHct();
    void srgbRoundTripsThroughHct();
    void primaryPaletteTones();

    void otherSeedsModesAndContrasts_data();
    void otherSeedsModesAndContrasts();
};

namespace {

// One expected colour, with the role spelled exactly as the property name, since the lookup goes
// by that string.
struct RoleColour {
    const char *role;
    QRgb argb;
};

// Light tonal-spot scheme of the seed 0xFFFFFF00 at standard contrast.
constexpr RoleColour kLightYellowScheme[] = {
    {"primary", 0xFF616118},
    {"onPrimary", 0xFFFFFFFF},
    {"primaryContainer", 0xFFE8E78F},
    {"onPrimaryContainer", 0xFF494900},
    {"secondary", 0xFF606043},
    {"onSecondary", 0xFFFFFFFF},
    {"secondaryContainer", 0xFFE7E4BF},
    {"onSecondaryContainer", 0xFF49482D},
    {"tertiary", 0xFF3D6657},
    {"onTertiary", 0xFFFFFFFF},
    {"tertiaryContainer", 0xFFBFECD8},
    {"onTertiaryContainer", 0xFF254E40},
    {"error", 0xFFBA1A1A},
    {"onError", 0xFFFFFFFF},
    {"errorContainer", 0xFFFFDAD6},
    {"onErrorContainer", 0xFF93000A},
    {"background", 0xFFFDF9EC},
    {"onBackground", 0xFF1C1C14},
    {"surface", 0xFFFDF9EC},
    {"onSurface", 0xFF1C1C14},
    {"surfaceVariant", 0xFFE6E3D1},
    {"onSurfaceVariant", 0xFF48473A},
    {"outline", 0xFF797869},
    {"outlineVariant", 0xFFCAC7B6},
    {"inverseSurface", 0xFF313128},
    {"inverseOnSurface", 0xFFF4F1E3},
    {"inversePrimary", 0xFFCBCB76},
    {"shadow", 0xFF000000},
    {"scrim", 0xFF000000},
};

// Returns an invalid QVariant for an unknown name, which callers can test for. The pointer is
// untyped, so meta must be the meta-object of the very type that gadget points to.
QVariant readProperty(const QMetaObject &meta, const void *gadget, const char *name)
{
    const int index = meta.indexOfProperty(name);
    if (index < 0)
        return {};
    return meta.property(index).readOnGadget(gadget);
}

// Pads to eight digits so that the alpha byte stays visible, and upper-cases the digits only,
// leaving "0x" as it is. Comparing these strings instead of numbers makes a failure readable:
// 0xFF616118 rather than a decimal value.
QString hex(QRgb argb) { return QStringLiteral("0x") + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper(); }

} // namespace

// Makes one data row per role, so a wrong colour is reported under the name of its role and the
// others are still checked.
void AppThemeTest::themeColours_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QRgb>("expected");
    for (const auto &[role, argb] : kLightYellowScheme)
        QTest::newRow(role) << QString::fromLatin1(role) << argb;
}

// Read through the property system, as QML reads them.
void AppThemeTest::themeColours()
{
    QFETCH(QString, role);
    QFETCH(QRgb, expected);
    const AppThemeData theme = AppTheme::getTheme();
    const QVariant scheme = readProperty(AppThemeData::staticMetaObject, &theme, "colorScheme");
    // Checked first because value() would otherwise quietly return a default-constructed scheme,
    // and the failure would look like a wrong colour.
    QVERIFY(scheme.canConvert<AppColorScheme>());
    const AppColorScheme colours = scheme.value<AppColorScheme>();
    const QVariant value = readProperty(AppColorScheme::staticMetaObject, &colours, role.toLatin1());
    // Separates a misspelled or missing property from one with the wrong colour.
    QVERIFY2(value.isValid(), qPrintable(role + " is not a property"));
    // rgba() includes alpha, so a colour that is not opaque fails as well.
    QCOMPARE(hex(value.value<QColor>().rgba()), hex(expected));
}

// Guards the table itself. Comparing the two sets works in both directions: a property added to
// AppColorScheme without an expected colour fails here, and so does a table entry without a
// property.
void AppThemeTest::everySchemeColourIsChecked()
{
    QSet<QString> listed;
    for (const auto &entry : kLightYellowScheme)
        listed.insert(QString::fromLatin1(entry.role));
    QSet<QString> exposed;
    const QMetaObject &meta = AppColorScheme::staticMetaObject;
    // Starts at propertyOffset(), so only properties declared by AppColorScheme itself are
    // collected.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        QCOMPARE(meta.property(i).metaType(), QMetaType::fromType<QColor>());
        // The scheme is meant to be read-only for QML, so each property must lack a setter.
        QVERIFY(!meta.property(i).isWritable());
        exposed.insert(QString::fromLatin1(meta.property(i).name()));
    }
    QCOMPARE(exposed, listed);
}

void AppThemeTest::themeSettings()
{
    const AppThemeData theme = AppTheme::getTheme();
    const QMetaObject &meta = AppThemeData::staticMetaObject;
    QCOMPARE(readProperty(meta, &theme, "useMaterial3"), QVariant(true));
    QCOMPARE(readProperty(meta, &theme, "centerAppBarTitle"), QVariant(false));
    // Two calls must give equal themes; this also exercises the comparison operator of the theme
    // data.
    QCOMPARE(AppTheme::getTheme(), theme);
}

void AppThemeTest::hctOfSrgb_data()
{
    QTest::addColumn<QRgb>("argb");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    QTest::newRow("red") << QRgb(0xFFFF0000) << 27.408225137158738 << 113.35788739379785 << 53.23288178584245;
    QTest::newRow("green") << QRgb(0xFF00FF00) << 142.13989350764564 << 108.41006052028888 << 87.73703347354422;
    QTest::newRow("blue") << QRgb(0xFF0000FF) << 282.78817956187277 << 87.23069368032539 << 32.302586667249486;
    // Neutral colours do not come out with zero chroma: white has about 2.87 and grey about 1.89,
    // both with a hue near 209.5. Only black is zero in all three values.
    QTest::newRow("white") << QRgb(0xFFFFFFFF) << 209.49195947383808 << 2.8690352036774005 << 100.0;
    QTest::newRow("black") << QRgb(0xFF000000) << 0.0 << 0.0 << 0.0;
    QTest::newRow("grey") << QRgb(0xFF7F7F7F) << 209.4938403937148 << 1.8871872187205339 << 53.19277745493915;
    QTest::newRow("amber") << QRgb(0xFFFFB71B) << 79.96664068398269 << 57.87353148510058 << 79.15983717058451;
    QTest::newRow("seed yellow") << QRgb(0xFFFFFF00) << 111.05113959255252 << 75.5094876234589 << 97.13824698129729;
}

void AppThemeTest::hctOfSrgb()
{
    QFETCH(QRgb, argb);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    const color::Hct hct = color::hctFromArgb(argb);
    // The tolerance is absolute and very tight, so this checks the arithmetic itself, not just
    // whether the colours look alike.
    constexpr double tolerance = 1e-9;
    // Seventeen significant digits identify a double exactly, so the message shows even a tiny
    // deviation.
    QVERIFY2(std::abs(hct.hue - hue) < tolerance, qPrintable(QString::number(hct.hue, 'g', 17)));
    QVERIFY2(std::abs(hct.chroma - chroma) < tolerance, qPrintable(QString::number(hct.chroma, 'g', 17)));
    QVERIFY2(std::abs(hct.tone - tone) < tolerance, qPrintable(QString::number(hct.tone, 'g', 17)));
}

void AppThemeTest::srgbOfHct_data()
{
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("in gamut") << 120.0 << 48.0 << 70.0 << QRgb(0xFFA2B44A);
    // A hue just below 360 checks the end of the hue circle.
    QTest::newRow("in gamut, dark") << 359.9 << 20.0 << 10.0 << QRgb(0xFF2E131C);
    QTest::newRow("in gamut, blue") << 270.0 << 36.0 << 40.0 << QRgb(0xFF485D92);
    QTest::newRow("error red") << 25.0 << 84.0 << 40.0 << QRgb(0xFFBA1A1A);
    // Asks for far more chroma than sRGB holds at this hue and tone, so the result lies on the
    // edge of the gamut: blue is 0 here, and red is 255 in the next row.
    QTest::newRow("chroma clipped to gamut") << 111.05113959255252 << 200.0 << 50.0 << QRgb(0xFF7B7B00);
    QTest::newRow("chroma clipped, red") << 17.0 << 150.0 << 60.0 << QRgb(0xFFFF5262);
    // Without chroma the hue has no say and the three channels are equal.
    QTest::newRow("no chroma") << 0.0 << 0.0 << 50.0 << QRgb(0xFF777777);
    // So close to either end of the tone range the requested chroma is dropped: 100 here and 60 in
    // the next row still give pure white and pure black.
    QTest::newRow("tone near white") << 200.0 << 100.0 << 99.99995 << QRgb(0xFFFFFFFF);
    QTest::newRow("tone near black") << 300.0 << 60.0 << 0.00005 << QRgb(0xFF000000);
}

void AppThemeTest::srgbOfHct()
{
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    QFETCH(QRgb, expected);
    QCOMPARE(hex(color::argbFromHct(hue, chroma, tone)), hex(expected));
}

// Samples the sRGB cube on a grid and demands the exact colour back, so the errors of both
// conversions together must stay below what would change a channel after rounding.
void AppThemeTest::srgbRoundTripsThroughHct()
{
    int checked = 0;
    for (int r = 0; r < 256; r += 5) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; b += 5) {
                // qRgb() sets alpha to 255, which the way back must produce too, as the whole
                // 32-bit value is compared.
                const QRgb argb = qRgb(r, g, b);
                const color::Hct hct = color::hctFromArgb(argb);
                const QRgb back = color::argbFromHct(hct.hue, hct.chroma, hct.tone);
                // The message is built only on a mismatch, which matters with this many colours,
                // and the first one ends the test.
                if (back != argb)
                    QFAIL(qPrintable(hex(argb) + " came back as " + hex(back)));
                ++checked;
            }
        }
    }
    // Steps of 5 from 0 to 255 give 52 values per channel, both ends included, so 140608 colours.
    // The count fails if the loops are changed to cover less.
    QCOMPARE(checked, 52 * 52 * 52);
}

// Checks the palette the scheme colours are drawn from. Its values reappear in the light table
// above: tone 40 is primary, 90 primaryContainer, 30 onPrimaryContainer and 80 inversePrimary. If
// this test fails together with those roles, look at the palette before the role rules.
void AppThemeTest::primaryPaletteTones()
{
    const color::TonalSpotScheme scheme(AppTheme::seedColor, false);
    const std::pair<double, QRgb> expected[] = {
        {0, 0xFF000000},  {10, 0xFF1D1D00}, {20, 0xFF323200}, {30, 0xFF494900}, {40, 0xFF616118},
        {50, 0xFF7B7A2F}, {60, 0xFF959446}, {70, 0xFFB0AF5E}, {80, 0xFFCBCB76}, {90, 0xFFE8E78F},
        {95, 0xFFF6F59C}, {99, 0xFFFFFBFF}, {100, 0xFFFFFFFF},
    };
    for (const auto &[tone, argb] : expected)
        QCOMPARE(hex(scheme.primaryPalette.tone(tone)), hex(argb));
}

void AppThemeTest::otherSeedsModesAndContrasts_data()
{
    struct Case {
        QRgb seed;
        bool isDark;
        double contrast;
        // Values are matched by position, so a change in the order of color::Role shifts all that
        // follow. Too many values do not compile; too few leave zeros at the end, which fail the
        // comparison against opaque colours.
        std::array<QRgb, color::kRoleCount> roles; // in the order of color::Role
    };
    // The yellow seed shows what contrast does in light mode: primary goes from 0xFF78782D at -1
    // over 0xFF616118 at 0 to 0xFF2E2E00 at 1, darker with each step. In dark mode at 0 it is
    // 0xFFCBCB76, tone 80 of the same palette.
    static const Case cases[] = {
        {0xFFFFFF00, true, 0, {0xFFCBCB76, 0xFF323200, 0xFF494900, 0xFFE8E78F, 0xFFCAC8A5, 0xFF323218, 0xFF49482D, 0xFFE7E4BF, 0xFFA4D0BD, 0xFF0B372A, 0xFF254E40, 0xFFBFECD8, 0xFFFFB4AB, 0xFF690005, 0xFF93000A, 0xFFFFDAD6, 0xFF14140C, 0xFFE6E3D5, 0xFF14140C, 0xFFE6E3D5, 0xFF48473A, 0xFFCAC7B6, 0xFF14140C, 0xFF3A3A30, 0xFF939182, 0xFF48473A, 0xFFE6E3D5, 0xFF313128, 0xFF616118, 0xFF000000, 0xFF000000}},
        {0xFFFFFF00, false, 1, {0xFF2E2E00, 0xFFFFFFFF, 0xFF4C4C01, 0xFFFFFFFF, 0xFF2D2D14, 0xFFFFFFFF, 0xFF4B4B2F, 0xFFFFFFFF, 0xFF053326, 0xFFFFFFFF, 0xFF285142, 0xFFFFFFFF, 0xFF600004, 0xFFFFFFFF, 0xFF98000A, 0xFFFFFFFF, 0xFFFDF9EC, 0xFF1C1C14, 0xFFFDF9EC, 0xFF000000, 0xFFE6E3D1, 0xFF000000, 0xFFBCB9AC, 0xFFFDF9EC, 0xFF2D2D21, 0xFF4B4A3D, 0xFF313128, 0xFFFFFFFF, 0xFFCBCB76, 0xFF000000, 0xFF000000}},
        {0xFFFFFF00, false, -1, {0xFF78782D, 0xFFFFFBFF, 0xFFDEDD86, 0xFF7E7D32, 0xFF777657, 0xFFFFFBFF, 0xFFDDDBB6, 0xFF7C7B5C, 0xFF537D6C, 0xFFF5FFF8, 0xFFB6E3CF, 0xFF598272, 0xFFDA342E, 0xFFFFFBFF, 0xFFFFCDC7, 0xFFE23A32, 0xFFFDF9EC, 0xFF929085, 0xFFFDF9EC, 0xFF615F55, 0xFFE6E3D1, 0xFF7D7B6C, 0xFFDDDACD, 0xFFFDF9EC, 0xFFB5B2A2, 0xFFDCD9C8, 0xFF313128, 0xFF9B988D, 0xFF7D7D32, 0xFF000000, 0xFF000000}},
        {0xFF4285F4, false, 0, {0xFF445E91, 0xFFFFFFFF, 0xFFD8E2FF, 0xFF2B4678, 0xFF575E71, 0xFFFFFFFF, 0xFFDBE2F9, 0xFF3F4759, 0xFF715573, 0xFFFFFFFF, 0xFFFBD7FC, 0xFF583E5B, 0xFFBA1A1A, 0xFFFFFFFF, 0xFFFFDAD6, 0xFF93000A, 0xFFF9F9FF, 0xFF1A1B20, 0xFFF9F9FF, 0xFF1A1B20, 0xFFE1E2EC, 0xFF44474F, 0xFFD9D9E0, 0xFFF9F9FF, 0xFF74777F, 0xFFC4C6D0, 0xFF2F3036, 0xFFF0F0F7, 0xFFADC6FF, 0xFF000000, 0xFF000000}},
        {0xFF4285F4, true, 0.5, {0xFFCFDCFF, 0xFF002454, 0xFF7790C7, 0xFF000000, 0xFFD5DCF3, 0xFF1E2636, 0xFF8991A5, 0xFF000000, 0xFFF5D1F5, 0xFF341D38, 0xFFA687A8, 0xFF000000, 0xFFFFD2CC, 0xFF540003, 0xFFFF5449, 0xFF000000, 0xFF111318, 0xFFE2E2E9, 0xFF111318, 0xFFFFFFFF, 0xFF44474F, 0xFFDADCE6, 0xFF111318, 0xFF43444A, 0xFFB0B1BB, 0xFF8E9099, 0xFFE2E2E9, 0xFF282A2F, 0xFF2C4779, 0xFF000000, 0xFF000000}},
        {0xFFFFB71B, false, 0.5, {0xFF4A3200, 0xFFFFFFFF, 0xFF8C661D, 0xFFFFFFFF, 0xFF43341B, 0xFFFFFFFF, 0xFF7D6A4D, 0xFFFFFFFF, 0xFF263C1E, 0xFFFFFFFF, 0xFF5C7451, 0xFFFFFFFF, 0xFF740006, 0xFFFFFFFF, 0xFFCF2C27, 0xFFFFFFFF, 0xFFFFF8F3, 0xFF201B13, 0xFFFFF8F3, 0xFF151009, 0xFFEEE0CF, 0xFF3D3529, 0xFFCFC5B9, 0xFFFFF8F3, 0xFF5A5144, 0xFF766C5D, 0xFF352F27, 0xFFFBEFE2, 0xFFEFBF6D, 0xFF000000, 0xFF000000}},
        {0xFF6750A4, true, -0.5, {0xFF9C8BC8, 0xFF1E0C44, 0xFF403168, 0xFF9D8CCA, 0xFF9890A8, 0xFF1B1628, 0xFF3D374B, 0xFF9991A9, 0xFFB98696, 0xFF2E0E1A, 0xFF552E3C, 0xFFBA8797, 0xFFFF5C50, 0xFF3C0001, 0xFF7B0007, 0xFFFF5F52, 0xFF141218, 0xFF646168, 0xFF141218, 0xFFBBB6BE, 0xFF49454E, 0xFF97929C, 0xFF141218, 0xFF3B383E, 0xFF716D77, 0xFF3C3941, 0xFFE6E0E9, 0xFF56535A, 0xFF7767A3, 0xFF000000, 0xFF000000}},
        {0xFF00A86B, false, 0, {0xFF286A49, 0xFFFFFFFF, 0xFFADF2C7, 0xFF055232, 0xFF4E6355, 0xFFFFFFFF, 0xFFD0E8D6, 0xFF374B3E, 0xFF3C6471, 0xFFFFFFFF, 0xFFBFE9F9, 0xFF224C59, 0xFFBA1A1A, 0xFFFFFFFF, 0xFFFFDAD6, 0xFF93000A, 0xFFF6FBF4, 0xFF171D19, 0xFFF6FBF4, 0xFF171D19, 0xFFDCE5DC, 0xFF404942, 0xFFD6DBD5, 0xFFF6FBF4, 0xFF717972, 0xFFC0C9C0, 0xFF2C322D, 0xFFEDF2EB, 0xFF92D5AC, 0xFF000000, 0xFF000000}},
    };
    QTest::addColumn<QRgb>("seed");
    QTest::addColumn<bool>("isDark");
    QTest::addColumn<double>("contrast");
    QTest::addColumn<QList<QRgb>>("expected");
    for (const Case &c : cases) {
        // Yields names such as "0xFFFFFF00 dark 0". Seed, mode and contrast together tell the rows
        // apart, so a new case should differ in at least one of them.
        const QByteArray name = hex(c.seed).toLatin1() + (c.isDark ? " dark " : " light ")
                                + QByteArray::number(c.contrast);
        // The array is copied into a QList, the type declared for the column and fetched by the
        // test.
        QTest::newRow(name.constData()) << c.seed << c.isDark << c.contrast
                                        << QList<QRgb>(c.roles.begin(), c.roles.end());
    }
}

// The contrast rules take other paths in dark mode, at other contrast levels and for other hues.
void AppThemeTest::otherSeedsModesAndContrasts()
{
    QFETCH(QRgb, seed);
    QFETCH(bool, isDark);
    QFETCH(double, contrast);
    QFETCH(QList<QRgb>, expected);
    const auto actual = color::TonalSpotScheme(seed, isDark, contrast).allRoles();
    // Must come before the loop, which uses indexes of the actual list to read the expected one.
    QCOMPARE(qsizetype(actual.size()), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Stops at the first difference and reports its index, which is the position of the role
        // in color::Role, counted from 0.
        if (actual[i] != expected[qsizetype(i)])
            QFAIL(qPrintable(QStringLiteral("role #%1: %2 instead of %3")
                                 .arg(i).arg(hex(actual[i]), hex(expected[qsizetype(i)]))));
    }
}

// QColor is a plain value type, so no QGuiApplication is needed and the tests run without a
// display.
QTEST_GUILESS_MAIN(AppThemeTest)
#include "app_theme_test.moc"
