// The save callbacks a toolkit application gives fltSave: prepare, row and
// release over an in-memory kernel bitmap, converting it to the depth the
// module asks for.
#pragma once

#include <cstdint>

#include "vxtiff/vxtiff.h"

namespace vxhost {

// prepareCallback: stores a converted BitmapDescriptor (kernelAlloc, the
// caller's width and height at bitsPerPixel, the source's resolution and view
// perspective), a row buffer and a palette block of 1032 bytes (256 entries
// blue, green, red, reserved from byte 8), all from kernelAlloc. A bitmap
// whose rows need no conversion is not copied: a 24-bit bitmap saved at 24,
// a 1-bit bitmap saved at 1 (its bits kept or inverted as its two colours
// say) and a grey-ramp bitmap saved at its own depth; their rows are read
// straight from it.
int32_t VXAPI prepareSaveBitmap(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap,
                                int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer, int32_t one,
                                VxHostParam userParam1, VxHostParam userParam2, uint8_t** paletteBlock);

// rowCallback: one row of the converted bitmap into destination, packed.
// 24 and 32-bit rows come red, green, blue (, alpha), or blue, green, red
// (, alpha) when flags has SAVE_FLAG_CONVERTING. With SAVE_FLAG_24_TO_24 the
// rows come straight from the caller's 24-bit bitmap, which prepare did not
// copy.
int32_t VXAPI fetchSaveRow(BitmapDescriptor* bitmap, BitmapDescriptor* convertedBitmap, uint8_t* destination,
                           int32_t row, int32_t one, uint32_t flags, VxHostParam userParam1,
                           VxHostParam userParam2, uint8_t* paletteBlock);

// releaseCallback: frees what prepare made; pointers the module already freed
// and cleared are skipped.
void VXAPI releaseSaveBitmap(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap, uint32_t* flags,
                             uint8_t** rowBuffer, uint8_t** paletteBlock);

}  // namespace vxhost
