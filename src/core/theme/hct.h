#pragma once

#include <QRgb>

// HCT colour space: CAM16 hue and chroma (default viewing conditions) with CIE L* as tone.
namespace color {

struct Hct {
    double hue = 0.0;    // degrees, [0, 360)
    double chroma = 0.0;
    double tone = 0.0;   // L*, [0, 100]
};

Hct hctFromArgb(QRgb argb);

// The opaque sRGB colour with exactly this hue and tone and the chroma closest to the
// request that the sRGB gamut allows.
QRgb argbFromHct(double hue, double chroma, double tone);

double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(QRgb argb);

double sanitizeDegrees(double degrees);

} // namespace color
