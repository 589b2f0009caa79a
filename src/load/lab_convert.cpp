// CIELab to RGB on load, for rows and palettes: L*, a*, b* (TIFF's 8-bit
// encoding, a and b signed) through XYZ relative to the D65 white to linear
// sRGB, and from there to display values.
#include <cstddef>

#include "load/colour_convert.h"

namespace {

// The D65 white from its chromaticity (0.3127, 0.3290), with Y = 1.
constexpr double kWhiteX = 0.3127 / 0.3290;
constexpr double kWhiteZ = (1.0 - 0.3127 - 0.3290) / 0.3290;

// XYZ to linear sRGB, one row a channel.
constexpr double kToLinear[3][3] = {{3.2410, -1.5374, -0.4986},
                                    {-0.9692, 1.8760, 0.0416},
                                    {0.0556, -0.2040, 1.0570}};

// Each row applied to X / white X, Y, Z / white Z, and scaled so that its
// three weights sum to 1. Then channel = y + wx (x - y) + wz (z - y), and a
// grey (x = y = z) comes out with three equal channels, exactly.
struct ChannelWeights {
    double x, z;
};
constexpr ChannelWeights weightsOf(const double (&row)[3]) {
    const double sum = row[0] * kWhiteX + row[1] + row[2] * kWhiteZ;
    return {row[0] * kWhiteX / sum, row[2] * kWhiteZ / sum};
}
constexpr ChannelWeights kWeights[3] = {weightsOf(kToLinear[0]), weightsOf(kToLinear[1]), weightsOf(kToLinear[2])};

// Display values: linear light above a 1% black floor, in 1,500 steps, each
// step the rounded 255 x (step / 1500)^(1 / 2.4). This is the rendering
// libtiff's RGBA reader gives; the exact sRGB curve differs from it by up to
// 26 levels in the shadows.
constexpr double kBlackFloor = 0.01;
constexpr int32_t kSteps = 1500;

struct TransferTable {
    uint8_t values[kSteps + 1];
};

constexpr double power(double v, int32_t n) {
    double p = 1.0;
    for (int32_t i = 0; i < n; ++i) p *= v;
    return p;
}

// round(255 x s^(5/12)) reaches v + 1 once s^5 >= ((v + 0.5) / 255)^12: whole
// powers only, so the table is built at compile time.
constexpr TransferTable makeTransfer() {
    TransferTable t{};
    int32_t v = 0;
    for (int32_t i = 0; i <= kSteps; ++i) {
        const double s5 = power(static_cast<double>(i) / kSteps, 5);
        while (v < 255 && s5 >= power((v + 0.5) / 255.0, 12)) ++v;
        t.values[i] = static_cast<uint8_t>(v);
    }
    return t;
}
constexpr TransferTable kTransfer = makeTransfer();

uint8_t displayValue(double linear) {
    if (!(linear > kBlackFloor)) return 0;  // also a NaN, which no byte gives
    if (linear >= 1.0) return 255;
    const int32_t step = static_cast<int32_t>((linear - kBlackFloor) * (kSteps / (1.0 - kBlackFloor)));
    return kTransfer.values[step];
}

// f(t) of CIELab undone: the cube above 6/29, the straight segment below it.
double fromLabScale(double t) {
    constexpr double kEdge = 6.0 / 29.0;
    return t > kEdge ? t * t * t : 3.0 * kEdge * kEdge * (t - 4.0 / 29.0);
}

// (L* + 16) / 116 for each stored L (L* = L x 100 / 255).
struct LightnessTable {
    double fy[256];
};
constexpr LightnessTable makeLightness() {
    LightnessTable t{};
    for (int32_t l = 0; l < 256; ++l) t.fy[l] = (l * 100.0 / 255.0 + 16.0) / 116.0;
    return t;
}
constexpr LightnessTable kLightness = makeLightness();

struct Rgb {
    uint8_t r, g, b;
};

Rgb labPixel(uint8_t lightness, int8_t a, int8_t b) {
    const double fy = kLightness.fy[lightness];
    const double y = fromLabScale(fy);
    const double dx = fromLabScale(fy + a / 500.0) - y;
    const double dz = fromLabScale(fy - b / 200.0) - y;
    auto channel = [&](const ChannelWeights& w) { return displayValue(y + w.x * dx + w.z * dz); };
    return {channel(kWeights[0]), channel(kWeights[1]), channel(kWeights[2])};
}

}  // namespace

void labToRgb(uint8_t* row, int32_t pixels, int32_t stride) {
    // Pixels narrower than the three bytes written would overlap.
    if (row == nullptr || pixels <= 0 || stride < 3) return;
    for (int32_t p = 0; p < pixels; ++p) {
        uint8_t* px = row + static_cast<size_t>(p) * static_cast<size_t>(stride);
        const Rgb rgb = labPixel(px[0], static_cast<int8_t>(px[1]), static_cast<int8_t>(px[2]));
        px[0] = rgb.r;
        px[1] = rgb.g;
        px[2] = rgb.b;
    }
}

void labToRgbPalette(uint8_t* table, int32_t entries) {
    if (table == nullptr || entries <= 0) return;
    if (entries > 256) entries = 256;
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t* entry = table + i * 4;  // blue, green, red, reserved
        const Rgb rgb = labPixel(entry[2], static_cast<int8_t>(entry[1]), static_cast<int8_t>(entry[0]));
        entry[2] = rgb.r;
        entry[1] = rgb.g;
        entry[0] = rgb.b;
    }
}
