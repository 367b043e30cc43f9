/*
 * Carries the application's colours and a few layout flags to QML as plain values.
 * AppTheme::getTheme() generates a tonal scheme from one seed colour, AppColorScheme stores its
 * ARGB values in an array indexed by color::Role, and AppThemeData joins that array with the
 * flags. Nothing here can be modified through a setter, so a different theme means a new
 * AppThemeData value.
 */
#pragma once

#include "tonal_spot_scheme.h"

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <array>

// The light colour roles of the application, readable from QML.
class AppColorScheme {
    // A gadget has properties but no signals, which fits a type that is copied by value; CONSTANT
    // tells QML bindings not to expect a change notification. A further role needs both a property
    // line here and a getter below.
    Q_GADGET
    QML_VALUE_TYPE(appColorScheme)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer CONSTANT)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary READ onSecondary CONSTANT)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer CONSTANT)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer CONSTANT)
    Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary READ onTertiary CONSTANT)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer CONSTANT)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor errorContainer READ errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor onBackground READ onBackground CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant CONSTANT)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface CONSTANT)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface CONSTANT)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)

public:
    // Leaves each colour as a default QColor, which is invalid, until a generated scheme is
    // assigned over it.
    AppColorScheme() = default;
    // Stores by position while at() reads by enum value, so scheme.allRoles() must list the
    // colours in the numeric order of color::Role.
    explicit AppColorScheme(const color::TonalSpotScheme &scheme);

    // The getters only look up the stored colour; the tonal computation has already happened in
    // the constructor.
    QColor primary() const { return at(color::Role::primary); }
    QColor onPrimary() const { return at(color::Role::onPrimary); }
    QColor primaryContainer() const { return at(color::Role::primaryContainer); }
    QColor onPrimaryContainer() const { return at(color::Role::onPrimaryContainer); }
    QColor secondary() const { return at(color::Role::secondary); }
    QColor onSecondary() const { return at(color::Role::onSecondary); }
    QColor secondaryContainer() const { return at(color::Role::secondaryContainer); }
    QColor onSecondaryContainer() const { return at(color::Role::onSecondaryContainer); }
    QColor tertiary() const { return at(color::Role::tertiary); }
    QColor onTertiary() const { return at(color::Role::onTertiary); }
    QColor tertiaryContainer() const { return at(color::Role::tertiaryContainer); }
    QColor onTertiaryContainer() const { return at(color::Role::onTertiaryContainer); }
    QColor error() const { return at(color::Role::error); }
    QColor onError() const { return at(color::Role::onError); }
    QColor errorContainer() const { return at(color::Role::errorContainer); }
    QColor onErrorContainer() const { return at(color::Role::onErrorContainer); }
    QColor background() const { return at(color::Role::background); }
    QColor onBackground() const { return at(color::Role::onBackground); }
    QColor surface() const { return at(color::Role::surface); }
    QColor onSurface() const { return at(color::Role::onSurface); }
    QColor surfaceVariant() const { return at(color::Role::surfaceVariant); }
    QColor onSurfaceVariant() const { return at(color::Role::onSurfaceVariant); }
    QColor outline() const { return at(color::Role::outline); }
    QColor outlineVariant() const { return at(color::Role::outlineVariant); }
    QColor inverseSurface() const { return at(color::Role::inverseSurface); }
    QColor inverseOnSurface() const { return at(color::Role::inverseOnSurface); }
    QColor inversePrimary() const { return at(color::Role::inversePrimary); }
    QColor shadow() const { return at(color::Role::shadow); }
    QColor scrim() const { return at(color::Role::scrim); }

    bool operator==(const AppColorScheme &) const = default;

private:
    // Unchecked indexing: the role's numeric value must be below kRoleCount.
    QColor at(color::Role role) const { return m_colors[static_cast<std::size_t>(role)]; }

    // One slot per role. The constructor writes as many slots as allRoles() has elements, so that
    // array must not be longer than kRoleCount.
    std::array<QColor, color::kRoleCount> m_colors{};
};

// The whole theme as one value, so that QML can reach the colours and the flags through a single
// object.
class AppThemeData {
    Q_GADGET
    Q_PROPERTY(AppColorScheme colorScheme READ colorScheme CONSTANT)
    Q_PROPERTY(bool useMaterial3 READ useMaterial3 CONSTANT)
    Q_PROPERTY(bool centerAppBarTitle READ centerAppBarTitle CONSTANT)

public:
    // Gives the default flags together with invalid colours; getTheme() is the way to a usable
    // theme.
    AppThemeData() = default;
    explicit AppThemeData(AppColorScheme scheme) : m_colorScheme(scheme) {}

    AppColorScheme colorScheme() const { return m_colorScheme; }
    bool useMaterial3() const { return m_useMaterial3; }
    bool centerAppBarTitle() const { return m_centerAppBarTitle; }

    // Compares the flags and each colour, so equal themes can be recognised without looking at
    // where they came from.
    bool operator==(const AppThemeData &) const = default;

private:
    AppColorScheme m_colorScheme;
    // Neither constructor takes this flag, so it has the same value in each theme.
    bool m_useMaterial3 = true;
    bool m_centerAppBarTitle = false; // app bar titles sit at the start of the bar
};

// Holds no state: getTheme() computes the scheme anew on each call, so a caller that needs it
// often does better to keep the result.
class AppTheme {
public:
    // QRgb is laid out as alpha, red, green, blue: FF, FF, FF, 00 is an opaque yellow. Changing it
    // changes the whole generated palette.
    static constexpr QRgb seedColor = 0xFFFFFF00;

    // One light theme; it serves in dark mode too.
    static AppThemeData getTheme();
};
