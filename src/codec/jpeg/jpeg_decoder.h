// JPEG data (compression 7): each strip or tile is a JPEG stream of its own,
// perhaps abbreviated, its tables then coming from the page's JPEGTables.
// Decoded through libjpeg one row at a time, so that no more than the
// library's own row buffers are held, and for streams read as planes
// (codec/jpeg/plane_interleave.h) one row of blocks of them.
#pragma once

#include <cstdint>

// The samples the rows are wanted in.
enum class JpegOutput { Grey, Rgb, Cmyk };

struct JpegDecoder {
    void* state = nullptr;  // libjpeg's decompressor and its error handling
};

// Makes the decompressor and loads the page's shared tables (tablesBytes 0:
// none). False when memory runs out or the tables cannot be read.
bool jpegDecoderStart(JpegDecoder* decoder, const uint8_t* tables, uint32_t tablesBytes);
void jpegDecoderEnd(JpegDecoder* decoder);

// What a stream may declare: no more than its strip or tile, and, when it
// is progressive (libjpeg then holds all its coefficients), no more
// coefficient memory than its bytes could plausibly code.
struct JpegLimits {
    uint32_t maxWidth;
    uint32_t maxHeight;
    uint64_t maxCoefficientBytes;
};

// Starts the stream of one strip or tile (the data must stay in place until
// the next call of jpegBeginImage). YCbCr streams are converted to RGB by
// libjpeg. False for a stream that cannot be read, exceeds the limits, or
// whose samples do not come out as wanted.
bool jpegBeginImage(JpegDecoder* decoder, const uint8_t* data, uint32_t bytes, JpegOutput output,
                    const JpegLimits& limits);

// The next row of the current stream into row: all rowBytes bytes, zero
// past a narrower line. False, with the row all zero, once the stream has no
// more rows or its data is damaged; the stream is then over.
bool jpegReadRow(JpegDecoder* decoder, uint8_t* row, uint32_t rowBytes);
