#pragma once

#include <QRgb>

#include <array>
#include <cstddef>

// Material 3 "tonal spot" colour scheme generated from one seed colour.
namespace color {

// Colours of one hue and chroma, indexed by tone.
struct TonalPalette {
    double hue = 0.0;
    double chroma = 0.0;
    QRgb tone(double t) const;
};

enum class Role : std::size_t {
    primary, onPrimary, primaryContainer, onPrimaryContainer,
    secondary, onSecondary, secondaryContainer, onSecondaryContainer,
    tertiary, onTertiary, tertiaryContainer, onTertiaryContainer,
    error, onError, errorContainer, onErrorContainer,
    background, onBackground, surface, onSurface, surfaceVariant, onSurfaceVariant,
    surfaceDim, surfaceBright,
    outline, outlineVariant, inverseSurface, inverseOnSurface, inversePrimary,
    shadow, scrim,
    count
};

constexpr std::size_t kRoleCount = static_cast<std::size_t>(Role::count);

struct TonalSpotScheme {
    TonalSpotScheme(QRgb seed, bool isDark, double contrastLevel = 0.0);

    bool isDark;
    double contrastLevel; // -1 (reduced) .. 0 (standard) .. 1 (high)
    TonalPalette primaryPalette;
    TonalPalette secondaryPalette;
    TonalPalette tertiaryPalette;
    TonalPalette neutralPalette;
    TonalPalette neutralVariantPalette;
    TonalPalette errorPalette;

    // Tone after the contrast rules against the role's background.
    double tone(Role role) const;
    QRgb argb(Role role) const;
    std::array<QRgb, kRoleCount> allRoles() const;
};

} // namespace color
