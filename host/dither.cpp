/*
 * Turns a picture into RGB, lets choosePalette pick the colours for the depth, then replaces
 * pixels row by row with palette colours. Errors travel through two row buffers that trade places
 * after each row. Grey palettes need one error channel, the picture's own colours three.
 */
#include "dither.h"

#include <vector>

#include "palette_builder.h"
#include "save_convert.h"

namespace vxhost {

namespace {

uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool reduceColours(const Picture& picture, int32_t bits, bool diffuse, Picture& dithered) {
    if (bits < 1 || bits > 8) return false;
    // From here the work is done in place on this RGB copy; picture is not read again.
    dithered = convertKind(picture, PixelKind::Rgb);
    const SavePalette palette = choosePalette(dithered, bits);
    if (palette.choice == PaletteChoice::Exact) return true;
    // A grey palette (white and black, or the ramp) is met through luminance.
    const bool byLuminance = palette.choice != PaletteChoice::FromPicture;
    const int32_t channels = byLuminance ? 1 : 3;
    const size_t width = size_t(dithered.width);
    // Errors in sixteenths, for this row and the next, one pixel of margin each side.
    std::vector<int32_t> current((width + 2) * 3, 0), next((width + 2) * 3, 0);
    for (int32_t y = 0; y < dithered.height; ++y) {
        uint8_t* row = dithered.pixels.data() + size_t(y) * width * 3;
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = row + 3 * x;
            int32_t want[3];
            if (byLuminance) want[0] = luminance(p[0], p[1], p[2]);
            else for (int c = 0; c < 3; ++c) want[c] = p[c];
            // Pixel x has its error in slot x + 1. Adding 8 rounds: 24 sixteenths raise the value
            // by 2.
            for (int c = 0; c < channels; ++c) want[c] = clampByte(want[c] + (current[(x + 1) * 3 + c] + 8) / 16);
            uint32_t index;
            if (palette.choice == PaletteChoice::WhiteBlack && !diffuse) {
                // Luminance 127 gives entry 1, 128 gives entry 0.
                index = want[0] < 128 ? 1 : 0;  // the save's threshold
            } else if (byLuminance) {
                index = nearestColour(palette.colours, uint8_t(want[0]), uint8_t(want[0]), uint8_t(want[0]));
            } else {
                index = nearestColour(palette.colours, uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2]));
            }
            const PaletteColour& chosen = palette.colours[index];
            const int32_t got[3] = {chosen.red, chosen.green, chosen.blue};
            for (int c = 0; c < channels && diffuse; ++c) {
                // Taken from the clamped value, which bounds the error. With 100 wanted and 0
                // chosen, the right neighbour receives 700 sixteenths, or 44.
                const int32_t error = want[c] - got[c];
                current[(x + 2) * 3 + c] += error * 7;
                next[x * 3 + c] += error * 3;
                next[(x + 1) * 3 + c] += error * 5;
                next[(x + 2) * 3 + c] += error;
            }
            p[0] = chosen.red;
            p[1] = chosen.green;
            p[2] = chosen.blue;
        }
        current.swap(next);
        // The row below adds to these slots, so they must start at zero.
        std::fill(next.begin(), next.end(), 0);
    }
    return true;
}

}  // namespace vxhost
