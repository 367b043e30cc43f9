/*
 * Turns one seed colour into a light or dark set of interface colours whose tones aim at minimum
 * contrast ratios. The constructor builds five palettes from the seed's hue plus a fixed error
 * palette; ruleOf then gives a role its palette, starting tone and, where it has one, the
 * background role it must contrast with. Computing a tone first recurses into that background, and
 * the chain ends at a role without one. An accent and its container are solved together, so asking
 * for either gives matching results. Nothing is cached: each query recomputes from the scheme's
 * fields.
 */
#include "tonal_spot_scheme.h"

#include "hct.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace color {
namespace {

// --- Contrast between tones (WCAG ratio of the luminances) ---------------------------------

double ratioOfYs(double y1, double y2)
{
    const double lighter = std::max(y1, y2);
    const double darker = lighter == y2 ? y1 : y2;
    // On a 0 to 100 luminance scale the 5.0 plays the part of WCAG's 0.05: white on black gives
    // 105 / 5 = 21.
    return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double a, double b)
{
    return ratioOfYs(yFromLstar(std::clamp(a, 0.0, 100.0)), yFromLstar(std::clamp(b, 0.0, 100.0)));
}

// Tone that reaches `ratio` against `tone` on the light side, or -1. The 0.4 margin keeps
// the ratio after rounding to 8-bit colours.
double lighterTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // The ratio formula solved for the lighter luminance: black at ratio 4.5 needs 4.5 * 5 - 5 =
    // 17.5. If even white falls short, this passes 100, and so does the tone, which the final
    // range check turns into -1.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1.0;
    const double result = lstarFromY(lightY) + 0.4;
    return result < 0 || result > 100 ? -1.0 : result;
}

// Mirror of lighterTone on the dark side, with the margin subtracted. A ratio that even black
// cannot reach makes darkY negative, and the final range check returns -1.
double darkerTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1.0;
    const double result = lstarFromY(darkY) - 0.4;
    return result < 0 || result > 100 ? -1.0 : result;
}

// Rounds before comparing, so 59.4 still takes light text while 59.5 counts as 60 and takes dark.
bool tonePrefersLightForeground(double tone) { return std::floor(tone + 0.5) < 60.0; }

// Tries both directions, with pure white or black standing in where the ratio is out of reach. The
// side preferred for this background wins if it meets the ratio or does at least as well as the
// other, so the result may fall short of the ratio but is still a usable tone.
double foregroundTone(double bgTone, double ratio)
{
    const double lighterSafe = lighterTone(bgTone, ratio);
    const double darkerSafe = darkerTone(bgTone, ratio);
    const double lighter = lighterSafe < 0 ? 100.0 : lighterSafe;
    const double darker = darkerSafe < 0 ? 0.0 : darkerSafe;
    const double lighterRatio = ratioOfTones(lighter, bgTone);
    const double darkerRatio = ratioOfTones(darker, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // On tone 50 with ratio 7, white reaches about 4.48 and black about 4.68. Both fail, but
        // the gap of 0.2 is not negligible, so black wins; under 0.1 the light side would be kept.
        const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1
                                          && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighter
                                                                                            : darker;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// --- What each role asks for ---------------------------------------------------------------

// Minimum contrast against the background at reduced, standard, medium and high contrast.
struct ContrastCurve {
    double low, normal, medium, high;

    // Interpolates linearly between the four points at levels -1, 0, 0.5 and 1, and holds the end
    // values beyond them. kAccentCurve at 0.25 is halfway from 4.5 to 7, so 5.75.
    double get(double level) const
    {
        const auto lerp = [](double a, double b, double t) { return (1.0 - t) * a + t * b; };
        if (level <= -1.0)
            return low;
        if (level < 0.0)
            return lerp(low, normal, level + 1.0);
        if (level < 0.5)
            return lerp(normal, medium, level / 0.5);
        if (level < 1.0)
            return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
};

// A container and its accent keep at least `delta` tones apart, the container nearer the
// background.
struct ToneDeltaPair {
    Role nearer;
    Role farther;
    double delta;
};

enum class PaletteId { primary, secondary, tertiary, neutral, neutralVariant, error };

// A rule without a background keeps its starting tone. One with a background must also carry a
// contrast curve, since tone() dereferences it unchecked, and a pair needs both.
struct RoleRule {
    PaletteId palette;
    double tone;
    bool isBackground = false;
    std::optional<Role> background = {};
    std::optional<ContrastCurve> contrast = {};
    std::optional<ToneDeltaPair> pair = {};
};

constexpr ContrastCurve kAccentCurve{3, 4.5, 7, 7};
constexpr ContrastCurve kOnAccentCurve{4.5, 7, 11, 21};
constexpr ContrastCurve kContainerCurve{1, 1, 3, 4.5};
constexpr ContrastCurve kOnContainerCurve{3, 4.5, 7, 11};

RoleRule ruleOf(Role role, const TonalSpotScheme &s)
{
    const bool dark = s.isDark;
    const auto pick = [dark](double darkTone, double lightTone) { return dark ? darkTone : lightTone; };
    // The surface hardest to contrast with: the lightest one under light text in dark mode, the
    // darkest one under dark text in light mode.
    const Role highestSurface = dark ? Role::surfaceBright : Role::surfaceDim;

    const auto index = static_cast<std::size_t>(role);
    // Relies on the order of Role: onSecondaryContainer is 7, so 7 / 4 = 1 picks secondary, its
    // accent is role 4, its container role 6, and 7 % 4 = 3 reaches the default case. Reordering
    // the enum breaks this arithmetic.
    if (index < static_cast<std::size_t>(Role::background)) {
        // Four families of four roles each: accent, on-accent, container, on-container.
        static constexpr PaletteId families[] = {PaletteId::primary, PaletteId::secondary,
                                                 PaletteId::tertiary, PaletteId::error};
        const PaletteId palette = families[index / 4];
        const auto accent = static_cast<Role>(index / 4 * 4);
        const auto container = static_cast<Role>(index / 4 * 4 + 2);
        const ToneDeltaPair pair{container, accent, 10};
        switch (index % 4) {
        case 0: return {palette, pick(80, 40), true, highestSurface, kAccentCurve, pair};
        case 1: return {palette, pick(20, 100), false, accent, kOnAccentCurve};
        case 2: return {palette, pick(30, 90), true, highestSurface, kContainerCurve, pair};
        default: return {palette, pick(90, 30), false, container, kOnContainerCurve};
        }
    }

    switch (role) {
    case Role::background:
    case Role::surface: return {PaletteId::neutral, pick(6, 98), true};
    case Role::onBackground:
        return {PaletteId::neutral, pick(90, 10), false, Role::background, ContrastCurve{3, 3, 4.5, 7}};
    case Role::onSurface:
        return {PaletteId::neutral, pick(90, 10), false, highestSurface, ContrastCurve{4.5, 7, 11, 21}};
    case Role::surfaceVariant: return {PaletteId::neutralVariant, pick(30, 90), true};
    case Role::onSurfaceVariant:
        return {PaletteId::neutralVariant, pick(80, 30), false, highestSurface, kOnContainerCurve};
    case Role::surfaceDim:
        // Here the curve holds tones, not ratios: the light surface darkens from 87 to 75 as
        // contrast rises.
        return {PaletteId::neutral, dark ? 6 : ContrastCurve{87, 87, 80, 75}.get(s.contrastLevel), true};
    case Role::surfaceBright:
        return {PaletteId::neutral, dark ? ContrastCurve{24, 24, 29, 34}.get(s.contrastLevel) : 98, true};
    case Role::outline:
        return {PaletteId::neutralVariant, pick(60, 50), false, highestSurface, ContrastCurve{1.5, 3, 4.5, 7}};
    case Role::outlineVariant:
        return {PaletteId::neutralVariant, pick(30, 80), false, highestSurface, kContainerCurve};
    case Role::inverseSurface: return {PaletteId::neutral, pick(90, 20)};
    case Role::inverseOnSurface:
        return {PaletteId::neutral, pick(20, 95), false, Role::inverseSurface, ContrastCurve{4.5, 7, 11, 21}};
    case Role::inversePrimary:
        return {PaletteId::primary, pick(40, 80), false, Role::inverseSurface, kAccentCurve};
    case Role::shadow:
    case Role::scrim: return {PaletteId::neutral, 0};
    default: return {PaletteId::neutral, 0}; // unreachable: the four families are above
    }
}

const TonalPalette &paletteOf(PaletteId id, const TonalSpotScheme &s)
{
    switch (id) {
    case PaletteId::primary: return s.primaryPalette;
    case PaletteId::secondary: return s.secondaryPalette;
    case PaletteId::tertiary: return s.tertiaryPalette;
    case PaletteId::neutral: return s.neutralPalette;
    case PaletteId::neutralVariant: return s.neutralVariantPalette;
    case PaletteId::error: break;
    }
    return s.errorPalette;
}

// Solves both tones whichever role is asked for; the role only selects the result at the end. In
// light mode at level 0, surfaceDim is 87, container 90 and accent 40 meet their ratios of 1 and
// 4.5, and both stay.
double pairTone(Role role, const RoleRule &rule, const TonalSpotScheme &s)
{
    const ToneDeltaPair &pair = *rule.pair;
    const RoleRule nearer = ruleOf(pair.nearer, s);
    const RoleRule farther = ruleOf(pair.farther, s);
    const double bgTone = s.tone(*rule.background);
    const double expansionDir = s.isDark ? 1 : -1;
    const double nContrast = nearer.contrast->get(s.contrastLevel);
    const double fContrast = farther.contrast->get(s.contrastLevel);

    double nTone = ratioOfTones(bgTone, nearer.tone) >= nContrast ? nearer.tone
                                                                  : foregroundTone(bgTone, nContrast);
    double fTone = ratioOfTones(bgTone, farther.tone) >= fContrast ? farther.tone
                                                                   : foregroundTone(bgTone, fContrast);
    // Reduced contrast derives tones from the ratio even when the starting tones pass, otherwise
    // they would stay stronger than asked.
    if (s.contrastLevel < 0) {
        nTone = foregroundTone(bgTone, nContrast);
        fTone = foregroundTone(bgTone, fContrast);
    }
    // The farther tone moves first; the nearer one gives way only if the clamp used up the room.
    // In light mode 8 and 2 become 8 and 0, then 10 and 0.
    if ((fTone - nTone) * expansionDir < pair.delta) {
        fTone = std::clamp(nTone + pair.delta * expansionDir, 0.0, 100.0);
        if ((fTone - nTone) * expansionDir < pair.delta)
            nTone = std::clamp(fTone - pair.delta * expansionDir, 0.0, 100.0);
    }
    // Tones 50..59 give poor contrast with both light and dark text.
    if (50 <= nTone && nTone < 60) {
        // The farther tone follows to keep the gap: in dark mode 55 and 65 become 60 and 70.
        nTone = expansionDir > 0 ? 60 : 49;
        fTone = expansionDir > 0 ? std::max(fTone, nTone + pair.delta * expansionDir)
                                 : std::min(fTone, nTone + pair.delta * expansionDir);
    } else if (50 <= fTone && fTone < 60) {
        // This moves away from the nearer tone, so the gap can only grow.
        fTone = expansionDir > 0 ? 60 : 49;
    }
    return role == pair.nearer ? nTone : fTone;
}

} // namespace

QRgb TonalPalette::tone(double t) const { return argbFromHct(hue, chroma, t); }

// Only the seed's hue is used, so a dull and a vivid seed of equal hue give the same scheme.
TonalSpotScheme::TonalSpotScheme(QRgb seed, bool isDark, double contrastLevel)
    : isDark(isDark), contrastLevel(contrastLevel)
{
    const Hct source = hctFromArgb(seed);
    primaryPalette = {source.hue, 36.0};
    secondaryPalette = {source.hue, 16.0};
    // A hue of 330 plus 60 is 390, outside the [0, 360) range, hence the wrap.
    tertiaryPalette = {sanitizeDegrees(source.hue + 60.0), 24.0};
    neutralPalette = {source.hue, 6.0};
    neutralVariantPalette = {source.hue, 8.0};
    errorPalette = {25.0, 84.0};
}

// For onPrimary this recurses through primary to the highest surface, where it stops. A new rule
// must not make two roles each other's background, or the recursion would not end.
double TonalSpotScheme::tone(Role role) const
{
    const RoleRule rule = ruleOf(role, *this);
    if (rule.pair)
        return pairTone(role, rule, *this);
    if (!rule.background)
        return rule.tone;

    const double bgTone = tone(*rule.background);
    const double desiredRatio = rule.contrast->get(contrastLevel);
    double answer = rule.tone;
    if (ratioOfTones(bgTone, answer) < desiredRatio || contrastLevel < 0)
        answer = foregroundTone(bgTone, desiredRatio);
    if (rule.isBackground && 50 <= answer && answer < 60)
        answer = ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;
    return answer;
}

QRgb TonalSpotScheme::argb(Role role) const
{
    return paletteOf(ruleOf(role, *this).palette, *this).tone(tone(role));
}

// The array index is the role's enum value; Role::count itself gets no entry.
std::array<QRgb, kRoleCount> TonalSpotScheme::allRoles() const
{
    std::array<QRgb, kRoleCount> result{};
    for (std::size_t i = 0; i < kRoleCount; ++i)
        result[i] = argb(static_cast<Role>(i));
    return result;
}

} // namespace color
