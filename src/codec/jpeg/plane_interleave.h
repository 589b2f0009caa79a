// A stream already in the wanted colours (RGB or CMYK, every component at
// full size) is read as libjpeg's planes of samples, which are put side by
// side into pixels here: the same bytes libjpeg's own conversion would
// write, sixteen pixels at a time where the processor has the vectors for
// it (SSSE3 for three planes, SSE2 for four: load/sse2_loops.h).
#pragma once

#include <cstdint>

// Pixel x of out gets sample x of each of count planes in turn (count 3 or
// 4). out holds pixels * count bytes and nothing past them is written.
void interleavePlanes(const uint8_t* const* planes, uint32_t count, uint32_t pixels, uint8_t* out);
