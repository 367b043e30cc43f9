/*
 * Converts between sRGB colours and HCT, where hue and chroma come from the CAM16 appearance model
 * and tone is L*. hctFromArgb() runs the model forwards. argbFromHct() runs it backwards through
 * findResultByJ() and, where the wanted colour does not fit into sRGB, falls back to
 * bisectToLimit(), which keeps hue and luminance and gives up chroma. Both directions share the
 * viewing conditions that viewing() computes once. Linear RGB and Y run from 0 to 100 here, sRGB
 * components from 0 to 255.
 */
#include "hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace color {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;

// The middle row yields Y and is repeated in kYFromLinrgb; the two must agree, or the solver would
// aim at a different tone than hctFromArgb() reports.
constexpr Mat3 kSrgbToXyz{{{0.41233895, 0.35762064, 0.18051042},
                           {0.2126, 0.7152, 0.0722},
                           {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToCam16Rgb{{{0.401288, 0.650173, -0.051461},
                               {-0.250268, 1.204414, 0.045854},
                               {-0.002079, 0.048952, 0.953127}}};
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

Vec3 multiply(const Mat3 &m, const Vec3 &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The product applies b first and then a, which is the order used to chain linear RGB, XYZ and
// cone responses.
Mat3 multiply(const Mat3 &a, const Mat3 &b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

// Cofactors divided by the determinant, so the determinant must not be zero.
Mat3 inverse(const Mat3 &m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double ca = e * i - f * h, cb = -(d * i - f * g), cc = d * h - e * g;
    const double det = a * ca + b * cb + c * cc;
    return {{{ca / det, -(b * i - c * h) / det, (b * f - c * e) / det},
             {cb / det, (a * i - c * g) / det, -(a * f - c * d) / det},
             {cc / det, -(a * h - b * g) / det, (a * e - b * d) / det}}};
}

double signum(double x) { return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0); }

// Half-way values round up, as the reference colour tables were made.
int roundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// A cube root above e and a straight line below it. The two pieces meet: at t = 216/24389 both
// give 6/29.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::pow(t, 1.0 / 3.0) : (kappa * t + 16) / 116;
}

double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    // Compares the cube with the same e as labF(), so each value is undone by the branch that made
    // it.
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

// sRGB component 0..255 to linear 0..100.
double linearized(int component)
{
    const double normalized = component / 255.0;
    return normalized <= 0.040449936 ? normalized / 12.92 * 100.0
                                     : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Linear 0..100 to sRGB 0..255, unrounded.
double trueDelinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double d = normalized <= 0.0031308 ? normalized * 12.92
                                             : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return d * 255.0;
}

// The clamp also absorbs the small overshoot above 100 that findResultByJ() tolerates.
int delinearized(double linear) { return std::clamp(roundHalfUp(trueDelinearized(linear)), 0, 255); }

QRgb argbFromLinrgb(const Vec3 &linrgb)
{
    // qRgb() sets alpha to 255, so a real colour is never 0; findResultByJ() relies on this to use
    // 0 for failure.
    return qRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 linrgbFromArgb(QRgb argb) { return {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))}; }

// Constants of the model that depend on the surroundings and not on the colour. `rgbD` discounts
// the tint of the illuminant per channel, `fl` scales the cone responses to the adapting
// luminance, and `aw` is the response to white against which J is measured.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;
    Mat3 scaledDiscountFromLinrgb; // linear sRGB straight to the cone responses fed to adaptation
    Mat3 linrgbFromScaledDiscount;
};

// Average surround, adapting luminance of a mid-grey (L* 50) under D65, grey background.
ViewingConditions makeDefaultViewingConditions()
{
    ViewingConditions vc{};
    // L* 50 is a Y of about 18.4, which makes this about 11.7.
    const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const Vec3 w = multiply(kXyzToCam16Rgb, kWhitePointD65);
    // A surround of 2.0 gives f = 1.0, and from it c = 0.69 through the first branch below.
    const double f = 0.8 + surround / 10.0;
    vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                    : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    vc.nc = f;
    // d is the degree of adaptation, here about 0.85. At 1 the white point's response would be
    // scaled to exactly 100 in each channel; at 0 the responses would stay as they are.
    for (int i = 0; i < 3; ++i)
        vc.rgbD[i] = d * (100.0 / w[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.n = yFromLstar(backgroundLstar) / kWhitePointD65[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        // White goes through the same compression as any colour in hctFromArgb(), so that white
        // comes out with a J of about 100.
        const double factor = std::pow(vc.fl * vc.rgbD[i] * w[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    vc.fLRoot = std::pow(vc.fl, 0.25);

    Mat3 m = multiply(kXyzToCam16Rgb, kSrgbToXyz);
    // Folds the discount and fl / 100 into the rows, so hueOf() and findResultByJ() get between
    // linear RGB and the input of the adaptation with one multiplication.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] *= vc.rgbD[i] * vc.fl / 100.0;
    vc.scaledDiscountFromLinrgb = m;
    vc.linrgbFromScaledDiscount = inverse(m);
    return vc;
}

const ViewingConditions &viewing()
{
    // Computed on the first call; the language guarantees a single initialisation even if first
    // calls overlap.
    static const ViewingConditions vc = makeDefaultViewingConditions();
    return vc;
}

// Expects a component already scaled by fl / 100. The power is taken of the magnitude and the sign
// put back, as a negative base with a fractional exponent gives NaN. The result's magnitude levels
// off towards 400.
double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // Solves the compression for its input: an adapted value of 200 gives 27.13 * 200 / 200 =
    // 27.13. The max() catches magnitudes above 400, whose negative quotient could not be raised
    // to a fractional power.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// --- Solving HCT to sRGB -------------------------------------------------------------------
// First a few Newton steps on CAM16 J at fixed hue and chroma; if that colour is outside the
// gamut, the answer is on the gamut's boundary: the intersection of the plane of constant Y
// with the RGB cube is a polygon, searched by bisection for the point of the wanted hue.

double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8, kPi * 2); }

// Hue in radians, from -pi to pi. It uses the same a and b as hctFromArgb() but skips what only
// chroma and J need, as the bisection calls it for each candidate.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 sd = multiply(viewing().scaledDiscountFromLinrgb, linrgb);
    const double rA = chromaticAdaptation(sd[0]);
    const double gA = chromaticAdaptation(sd[1]);
    const double bA = chromaticAdaptation(sd[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True if turning upwards from a reaches b before c, across the wrap too. In degrees, 350, 10, 30
// gives distances 20 and 40, so true; 350, 50, 30 gives 60 and 40, so false.
bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    // Linear interpolation to the point whose `axis` component equals `coordinate`. Source and
    // target must differ on that axis, or this divides by zero; bisectToLimit() skips axes where
    // they are equal.
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th of the 12 cube edges' crossings with the plane of luminance y, or none.
bool nthVertex(double y, int n, Vec3 &out)
{
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    // Edges 0 to 3 run along red, 4 to 7 along green and 8 to 11 along blue, with the other two
    // components fixed at 0 or 100. For y = 50 and n = 4, g = 50 / 0.7152, about 69.9, which lies
    // on the edge. `out` is written even when the crossing lies off the edge, so use it only after
    // a true result.
    if (n < 4) {
        const double r = (y - coordA * kG - coordB * kB) / kR;
        out = {r, coordA, coordB};
        return isBounded(r);
    }
    if (n < 8) {
        const double g = (y - coordB * kR - coordA * kB) / kG;
        out = {coordB, g, coordA};
        return isBounded(g);
    }
    const double b = (y - coordA * kR - coordB * kG) / kB;
    out = {coordA, coordB, b};
    return isBounded(b);
}

// Finds two vertices of the polygon whose hues enclose targetHue. The first vertex serves as both
// ends, and each later one that falls between them replaces the end that leaves targetHue
// enclosed.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        Vec3 mid;
        if (!nthVertex(y, n, mid))
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // `uncut` lets the second vertex in without a test: while both ends are equal,
        // areInCyclicOrder() finds nothing between them.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Linear value at which an sRGB component crosses from `plane` to `plane + 1` once rounded.
double criticalPlane(int plane)
{
    // Plane 127 stands for the component value 127.5, where rounding switches from 127 to 128.
    const double normalized = (plane + 0.5) / 255.0;
    return (normalized <= 0.040449936 ? normalized / 12.92
                                      : std::pow((normalized + 0.055) / 1.055, 2.4))
           * 100.0;
}

// Narrows the segment one axis at a time until its ends lie between neighbouring rounding
// boundaries, since a finer search would hardly show in an 8-bit component.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bisectToSegment(y, targetHue);
    // Only the left hue is tracked, because the side test needs just the left end, the target and
    // the middle.
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane, rPlane;
        if (left[axis] < right[axis]) {
            // Rounds outwards so that the planes enclose the segment: ends at 10.2 and 20.7 give
            // planes 9 and 21. The other branch does the same for a falling axis.
            lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        // Eight halvings are enough for the roughly 256 planes of one axis.
        for (int i = 0; i < 8 && std::abs(rPlane - lPlane) > 1; ++i) {
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            // The other two components follow along the segment, so the middle point keeps the
            // luminance y.
            const Vec3 mid = setCoordinate(left, criticalPlane(mPlane), right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

// Zero when the colour of this hue and chroma at luminance y is outside the gamut.
QRgb findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions &vc = viewing();
    // A starting guess that the Newton steps correct: y = 25 starts at J = 55.
    double j = std::sqrt(y) * 11.0;
    // Values before the loop depend on hue and viewing conditions but not on J, so they are
    // computed once.
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Avoids a division by zero when J is 0; without chroma, alpha is 0 anyway.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        // From here the loop undoes hctFromArgb() for the current J: alpha back to t, J back to
        // the achromatic part p2, then the length gamma that the hue direction splits into a and
        // b.
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // Solves the definitions of p2, a and b for the three adapted responses. With a = b = 0
        // all three are equal, which is a grey.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(vc.linrgbFromScaledDiscount, scaled);
        // A negative component cannot be shown in sRGB; returning 0 sends argbFromHct() to the
        // boundary search.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1]
                           + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        // Accepts a luminance within 0.002 of the target, or whatever the fifth round reached. The
        // upper limit is checked only now, since earlier rounds may overshoot on their way.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb);
        }
        // A Newton step that takes Y to grow with the square of J, so the slope is 2 * fnj / j. If
        // fnj is four times y, J shrinks by 3/8.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

} // namespace

double sanitizeDegrees(double degrees)
{
    // fmod() keeps the sign of its argument: 750 gives 30, while -30 stays -30 and needs the full
    // turn added to become 330.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// L* 0 gives 0, 50 gives about 18.4 and 100 gives 100.
double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double lstarFromArgb(QRgb argb)
{
    return lstarFromY(multiply(kSrgbToXyz, linrgbFromArgb(argb))[1]);
}

Hct hctFromArgb(QRgb argb)
{
    const ViewingConditions &vc = viewing();
    const Vec3 xyz = multiply(kSrgbToXyz, linrgbFromArgb(argb));
    const Vec3 cone = multiply(kXyzToCam16Rgb, xyz);
    Vec3 adapted{};
    for (int i = 0; i < 3; ++i) {
        // Discount and fl are applied step by step here, with the same result as the combined
        // matrix in hueOf().
        const double discounted = vc.rgbD[i] * cone[i];
        const double af = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        adapted[i] = signum(discounted) * 400.0 * af / (af + 27.13);
    }
    const auto [rA, gA, bA] = adapted;
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atanDegrees = std::atan2(b, a) * 180.0 / kPi;
    // atan2() gives -180 to 180 degrees, and negative angles move up by a full turn. Black has a =
    // b = 0 and gets hue 0.
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0
                       : atanDegrees >= 360 ? atanDegrees - 360.0
                                            : atanDegrees;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // The chroma signal is the distance from the grey axis relative to the overall response u; the
    // 0.305 keeps the divisor above zero for black.
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double chroma = alpha * std::sqrt(j / 100.0);
    // Tone is taken from Y and not from J, so it equals what lstarFromArgb() returns for the same
    // colour.
    return {hue, chroma, lstarFromY(xyz[1])};
}

QRgb argbFromHct(double hue, double chroma, double tone)
{
    // Without chroma there is no hue to solve for, and at either end of the tone range only black
    // or white remains. Tone 50 gives the grey 119.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) {
        const int grey = delinearized(yFromLstar(tone));
        return qRgb(grey, grey, grey);
    }
    const double hueRadians = sanitizeDegrees(hue) / 180 * kPi;
    const double y = yFromLstar(tone);
    if (const QRgb exact = findResultByJ(hueRadians, chroma, y); exact != 0)
        return exact;
    // Chroma is not passed on: the colour was out of reach, so the answer is the boundary colour
    // with this hue and luminance.
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace color
