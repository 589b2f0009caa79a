#include "codec/jpeg/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "codec/jpeg/plane_interleave.h"
#include "vxkernel.h"

namespace {

// Streams read as planes: RGB or CMYK, each component at full size, so that
// a group of rows (one row of blocks) is DCTSIZE rows of every plane.
constexpr int kMaxPlanes = 4;
constexpr uint32_t kGroupRows = DCTSIZE;

// libjpeg reports errors through error_exit, which must not return: it
// jumps back to the call into the library that failed. Nothing between that
// call and libjpeg's frames has a destructor, so the jump skips none.
struct JpegState {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf failed;
    bool started;     // a stream is being decoded
    uint8_t* line;    // one output row (libjpeg may produce more than asked)
    uint32_t lineBytes;
    // A stream in the wanted colours with every component at full size is
    // read as libjpeg's planes and interleaved here, which is cheaper than
    // libjpeg's conversion of the same samples.
    bool planar;
    uint8_t* planes;           // kGroupRows rows of each plane
    uint32_t planesBytes;
    JSAMPROW planeRows[kMaxPlanes][kGroupRows];
    JSAMPARRAY planeGroups[kMaxPlanes];
    uint32_t groupRow;         // the next row of the group read (kGroupRows: read the next group)
    uint32_t rowsOut;          // rows handed out of the stream
};

void exitOnError(j_common_ptr info) {
    JpegState* state = reinterpret_cast<JpegState*>(info->client_data);
    std::longjmp(state->failed, 1);
}

void ignoreMessage(j_common_ptr) {}

J_COLOR_SPACE colourSpaceOf(JpegOutput output) {
    switch (output) {
        case JpegOutput::Grey: return JCS_GRAYSCALE;
        case JpegOutput::Cmyk: return JCS_CMYK;
        default: return JCS_RGB;
    }
}

int componentsOf(JpegOutput output) {
    switch (output) {
        case JpegOutput::Grey: return 1;
        case JpegOutput::Cmyk: return 4;
        default: return 3;
    }
}

// Whether libjpeg's conversion of the stream would only interleave its
// planes: the stream is in the output's colours with every component at
// full size. Grey streams gain nothing: libjpeg copies the row as it is.
bool readsAsPlanes(const jpeg_decompress_struct& info, JpegOutput output) {
    if (output == JpegOutput::Grey || info.jpeg_color_space != colourSpaceOf(output) ||
        info.num_components != componentsOf(output) || info.num_components > kMaxPlanes)
        return false;
    for (int i = 0; i < info.num_components; ++i)
        if (info.comp_info[i].h_samp_factor != 1 || info.comp_info[i].v_samp_factor != 1) return false;
    return true;
}

// Points the plane rows into a buffer for one group of the stream's rows
// (its width rounded up to whole blocks). False when memory runs out.
bool preparePlanes(JpegState* state) {
    const jpeg_decompress_struct& info = state->info;
    const uint64_t planeWidth = uint64_t(info.comp_info[0].width_in_blocks) * DCTSIZE;
    const uint64_t bytes = planeWidth * kGroupRows * uint64_t(info.num_components);
    if (bytes == 0 || bytes > 0x7FFFFFF0u) return false;
    if (bytes > state->planesBytes) {
        if (state->planes) kernelFree(state->planes);
        state->planes = static_cast<uint8_t*>(kernelAlloc(uint32_t(bytes)));
        state->planesBytes = state->planes ? uint32_t(bytes) : 0;
        if (!state->planes) return false;
    }
    for (int c = 0; c < info.num_components; ++c) {
        for (uint32_t r = 0; r < kGroupRows; ++r)
            state->planeRows[c][r] = state->planes + (uint64_t(c) * kGroupRows + r) * planeWidth;
        state->planeGroups[c] = state->planeRows[c];
    }
    state->groupRow = kGroupRows;
    state->rowsOut = 0;
    return true;
}

// The next row of the stream into line (output_width pixels); false when
// the stream has no more rows or cannot be read. Called under setjmp.
bool readLine(JpegState* state, uint8_t* line) {
    jpeg_decompress_struct& info = state->info;
    if (!state->planar) {
        if (info.output_scanline >= info.output_height) return false;
        JSAMPROW lines[1] = {line};
        return jpeg_read_scanlines(&info, lines, 1) == 1;
    }
    if (state->rowsOut >= info.output_height) return false;
    if (state->groupRow == kGroupRows) {
        // libjpeg decodes a whole row of blocks before it hands out the first
        // of its rows in either reading, so a failure blanks the same rows.
        if (jpeg_read_raw_data(&info, state->planeGroups, kGroupRows) != kGroupRows) return false;
        state->groupRow = 0;
    }
    const uint8_t* planes[kMaxPlanes];
    for (int c = 0; c < info.num_components; ++c) planes[c] = state->planeRows[c][state->groupRow];
    interleavePlanes(planes, uint32_t(info.num_components), info.output_width, line);
    ++state->groupRow;
    ++state->rowsOut;
    return true;
}

JpegState* stateOf(JpegDecoder* decoder) { return static_cast<JpegState*>(decoder->state); }

// Ends the stream in progress, keeping the tables.
void endImage(JpegState* state) {
    if (state->started) jpeg_abort_decompress(&state->info);
    state->started = false;
}

// The stream is over: this row is blank, as every one after it will be.
bool endWithBlankRow(JpegState* state, uint8_t* row, uint32_t rowBytes) {
    if (state) endImage(state);
    std::memset(row, 0, rowBytes);
    return false;
}

}  // namespace

bool jpegDecoderStart(JpegDecoder* decoder, const uint8_t* tables, uint32_t tablesBytes) {
    JpegState* state = static_cast<JpegState*>(kernelAllocZeroed(1, sizeof(JpegState)));
    if (!state) return false;
    decoder->state = state;
    state->info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = exitOnError;
    state->errors.output_message = ignoreMessage;
    state->info.client_data = state;
    if (setjmp(state->failed)) {
        jpegDecoderEnd(decoder);
        return false;
    }
    jpeg_create_decompress(&state->info);
    if (tablesBytes > 0) {
        jpeg_mem_src(&state->info, tables, tablesBytes);
        if (jpeg_read_header(&state->info, FALSE) != JPEG_HEADER_TABLES_ONLY) {
            jpegDecoderEnd(decoder);
            return false;
        }
    }
    return true;
}

void jpegDecoderEnd(JpegDecoder* decoder) {
    JpegState* state = stateOf(decoder);
    if (!state) return;
    // Destroying cannot fail; a failure still lands here rather than in a
    // jump target of a call that has returned.
    if (!setjmp(state->failed)) jpeg_destroy_decompress(&state->info);
    if (state->line) kernelFree(state->line);
    if (state->planes) kernelFree(state->planes);
    kernelFree(state);
    decoder->state = nullptr;
}

bool jpegBeginImage(JpegDecoder* decoder, const uint8_t* data, uint32_t bytes, JpegOutput output,
                    const JpegLimits& limits) {
    JpegState* state = stateOf(decoder);
    if (!state || bytes == 0) return false;
    if (setjmp(state->failed)) {
        state->started = true;  // whatever was begun is aborted
        endImage(state);
        return false;
    }
    endImage(state);
    jpeg_mem_src(&state->info, data, bytes);
    if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK) return false;
    state->started = true;
    jpeg_decompress_struct& info = state->info;
    if (info.image_width > limits.maxWidth || info.image_height > limits.maxHeight) {
        endImage(state);
        return false;
    }
    if (jpeg_has_multiple_scans(&info)) {
        // Each component's blocks of 64 two-byte coefficients, padded to
        // whole blocks of the largest sampling factors.
        uint64_t coefficients = 0;
        for (int i = 0; i < info.num_components; ++i) {
            const uint64_t across = (uint64_t(info.image_width) * info.comp_info[i].h_samp_factor + 8 * 4 - 1) / 8 + 1;
            const uint64_t down = (uint64_t(info.image_height) * info.comp_info[i].v_samp_factor + 8 * 4 - 1) / 8 + 1;
            coefficients += across * down * 128;
        }
        if (coefficients > limits.maxCoefficientBytes) {
            endImage(state);
            return false;
        }
    }
    info.out_color_space = colourSpaceOf(output);
    state->planar = readsAsPlanes(info, output);
    info.raw_data_out = state->planar ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    const int components = componentsOf(output);
    if (state->info.output_components != components) {
        endImage(state);
        return false;
    }
    const uint64_t lineBytes = uint64_t(state->info.output_width) * uint64_t(components);
    if (lineBytes > 0x7FFFFFF0u) {
        endImage(state);
        return false;
    }
    if (state->planar && !preparePlanes(state)) {
        endImage(state);
        return false;
    }
    if (lineBytes > state->lineBytes) {
        if (state->line) kernelFree(state->line);
        state->line = static_cast<uint8_t*>(kernelAlloc(uint32_t(lineBytes)));
        state->lineBytes = state->line ? uint32_t(lineBytes) : 0;
        if (!state->line) {
            endImage(state);
            return false;
        }
    }
    return true;
}

bool jpegReadRow(JpegDecoder* decoder, uint8_t* row, uint32_t rowBytes) {
    JpegState* state = stateOf(decoder);
    if (!state || !state->started) return endWithBlankRow(state, row, rowBytes);
    // libjpeg writes a line only once all of it is decoded: a failure leaves
    // a blank row, as a row past the stream's end is.
    if (setjmp(state->failed)) return endWithBlankRow(state, row, rowBytes);
    // Straight into the row when it holds the whole line; a narrower line
    // leaves the row's rest blank.
    const uint32_t lineBytes = state->info.output_width * uint32_t(state->info.output_components);
    const bool straight = lineBytes <= rowBytes;
    if (straight && lineBytes < rowBytes) std::memset(row + lineBytes, 0, rowBytes - lineBytes);
    if (!readLine(state, straight ? row : state->line)) return endWithBlankRow(state, row, rowBytes);
    if (!straight) std::memcpy(row, state->line, rowBytes);
    return true;
}
