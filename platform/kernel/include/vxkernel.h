/* vxkernel: the toolkit's kernel library (our stand-in): files, memory,
 * bitmaps, palettes and fax-coded rows. */
#ifndef VXKERNEL_H
#define VXKERNEL_H

#include <stdint.h>

#include "vxtiff/vxtiff.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(VXKERNEL_BUILDING)
#define VXKERNEL_API __declspec(dllexport)
#else
#define VXKERNEL_API __declspec(dllimport)
#endif
#else
#define VXKERNEL_API __attribute__((visibility("default")))
#endif

/* Low-level file modes and permissions (the C run-time's values). */
enum {
    KERNEL_O_RDONLY = 0x0000,
    KERNEL_O_WRONLY = 0x0001,
    KERNEL_O_RDWR = 0x0002,
    KERNEL_O_APPEND = 0x0008,
    KERNEL_O_CREAT = 0x0100,
    KERNEL_O_TRUNC = 0x0200,
    KERNEL_O_EXCL = 0x0400,
    KERNEL_O_BINARY = 0x8000,
    KERNEL_S_IREAD = 0x0100,
    KERNEL_S_IWRITE = 0x0080
};

/* ---- Files: handles are 0 or more; negative is failure. ----
 * Handles are the kernel's own (not platform descriptors): a handle it did not
 * hand out, or one already closed, is refused with -1 by every operation.
 * Files are always binary unless 0x4000 (text) is given without 0x8000.
 * Permission 0x80 creates a writable file, anything else a read-only one.
 * Read and write return the byte count (0 at end of file) or -1. */
VXKERNEL_API int32_t VXAPI kernelOpen(const char* path, int32_t mode, int32_t permission);
VXKERNEL_API int32_t VXAPI kernelClose(int32_t handle);
VXKERNEL_API int32_t VXAPI kernelRead(int32_t handle, void* buffer, uint32_t count);
VXKERNEL_API int32_t VXAPI kernelWrite(int32_t handle, const void* buffer, uint32_t count);
/* origin 0 start, 1 current, 2 end; returns the new position or -1. A target
 * below 0 or beyond 2^31 - 1 fails and leaves the position unchanged. */
VXKERNEL_API int32_t VXAPI kernelSeek(int32_t handle, int32_t offset, int32_t origin);

/* ---- Memory ----
 * Zero-byte requests give a real block. kernelAllocZeroed returns null when
 * count x size exceeds 32 bits. kernelRealloc(null, n) allocates;
 * kernelRealloc(block, 0) keeps a minimal block (it never frees), so null
 * always means failure with the old block untouched. kernelFree(null) is a
 * no-op. */
VXKERNEL_API void* VXAPI kernelAlloc(uint32_t bytes);
VXKERNEL_API void* VXAPI kernelAllocZeroed(uint32_t count, uint32_t size);
VXKERNEL_API void* VXAPI kernelRealloc(void* block, uint32_t bytes);
VXKERNEL_API void VXAPI kernelFree(void* block);

/* ---- Bitmaps ----
 * Rows are stored top-down, bytesPerLine apart, padded to 4 bytes. Pixel
 * formats: 1, 2, 4, 8 bits packed most significant first (palette indices),
 * 16 bits as little-endian 5-5-5 (red in bits 10-14), 24 and 32 bits as
 * bytes in colorOrder (0: red, green, blue[, alpha]; 1: blue, green, red[, x]).
 * The kernel stores 1 to 8 bits per pixel, or whole bytes up to 64 bits.
 * kernelInitBitmap: bytesPerLine = ((width x bits + 31) / 32) x 4, colorCount
 * 2^bits up to 8 bits else 0; pixels, palette and access count cleared, flags
 * left alone. Negative sizes, other depths or a row beyond 32 bits answer 0
 * and leave a 0 x 0 bitmap that kernelAllocBitmap refuses.
 * kernelAllocBitmap: height x bytesPerLine bytes, always zero-filled; 0 when
 * the size exceeds 32 bits. Row operations answer 0 for a bitmap without
 * pixels, a null buffer or a row out of range. */
VXKERNEL_API int32_t VXAPI kernelInitBitmap(BitmapDescriptor* bitmap, int32_t width,
                                            int32_t height, int32_t bitsPerPixel);
VXKERNEL_API int32_t VXAPI kernelAllocBitmap(BitmapDescriptor* bitmap, int32_t zeroFill);
/* Frees the pixel memory and the palette handle. */
VXKERNEL_API void VXAPI kernelFreeBitmap(BitmapDescriptor* bitmap);
VXKERNEL_API int32_t VXAPI kernelAccessBitmap(BitmapDescriptor* bitmap);
VXKERNEL_API int32_t VXAPI kernelReleaseBitmap(BitmapDescriptor* bitmap);
/* Copies min(bytes, bytesPerLine) bytes of the row; 1, or 0 for a bad row. */
VXKERNEL_API int32_t VXAPI kernelGetRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                        uint32_t bytes);
/* Stores bytes (whole rows, bytesPerLine apart) from firstRow on; 1 or more on success.
 * A trailing partial row is stored as far as it goes; rows past the end are
 * dropped. Returns the rows stored, 0 when none could be. */
VXKERNEL_API int32_t VXAPI kernelPutRows(BitmapDescriptor* bitmap, const void* rows,
                                         int32_t firstRow, uint32_t bytes);
VXKERNEL_API int32_t VXAPI kernelMirrorBitmap(BitmapDescriptor* bitmap);
/* angle 90 (clockwise) or -90; also turns width and height and recomputes
 * bytesPerLine (resolution is left alone). keep is not used. 0 for any other
 * angle or a failed allocation, with the bitmap unchanged. */
VXKERNEL_API int32_t VXAPI kernelRotateBitmap(BitmapDescriptor* bitmap, int32_t angle,
                                              int32_t keep);
VXKERNEL_API void VXAPI kernelMirrorRow(void* row, int32_t pixels, int32_t bitsPerPixel);

/* ---- Fax-coded rows ----
 * A coded row is a 32-bit count n followed by n 16-bit run lengths, alternately
 * white and black, starting with white (a first white run may be 0). Runs add
 * up to the row's width. Rows follow one another directly (4 + 2n bytes each).
 * On store, white runs are 0 bits and black runs 1 bits (at deeper depths,
 * black sets every bit of the pixel); runs beyond the width are clipped.
 * The counts are trusted: coded blocks come from the fax library, not files. */
/* workBuffer holds at least bytesPerLine bytes (null: rows are expanded in
 * place). Returns the rows stored (clipped at the bitmap's end) or 0. */
VXKERNEL_API int32_t VXAPI kernelPutCodedRows(BitmapDescriptor* bitmap, void* workBuffer,
                                              const void* codedRows, int32_t firstRow,
                                              int32_t rowCount);
/* Reverses the order of rowCount coded rows into workBuffer (of the block's size). */
VXKERNEL_API int32_t VXAPI kernelFlipCodedRows(const void* codedRows, void* workBuffer,
                                               int32_t rowCount);
/* Mirrors each of rowCount coded rows into workBuffer (each row may grow by one run:
 * a white run of 0 leads when the reversed runs would start with black, so
 * workBuffer holds the block's size plus 2 bytes per row). */
VXKERNEL_API int32_t VXAPI kernelMirrorCodedRows(const void* codedRows, void* workBuffer,
                                                 int32_t rowCount);
/* Bytes taken by rowCount coded rows starting at codedRows (0 if beyond 32 bits). */
VXKERNEL_API uint32_t VXAPI kernelCodedRowsSize(const void* codedRows, int32_t rowCount);

/* ---- Palettes ---- entries are 4 bytes: blue, green, red, reserved.
 * kernelCreatePalette copies 1 to 256 entries into a kernel block (a live
 * block, freed by kernelFreePalette or kernelFreeBitmap); null otherwise.
 * kernelPaletteEntries copies up to maxCount entries out and returns how many. */
VXKERNEL_API VxPalette VXAPI kernelCreatePalette(const uint8_t* entries, int32_t count);
VXKERNEL_API void VXAPI kernelFreePalette(VxPalette palette);
VXKERNEL_API int32_t VXAPI kernelPaletteEntries(VxPalette palette, uint8_t* entries,
                                                int32_t maxCount);
/* 1 when the bitmap's palette is a grey ramp (entry i = i * 255 / (n - 1)).
 * Exactly: bitsPerPixel 1 to 8, n >= 2 entries, and blue = green = red =
 * (i * 255 + (n - 1) / 2) / (n - 1) for every entry i. */
VXKERNEL_API int32_t VXAPI kernelIsGreyscale(const BitmapDescriptor* bitmap);

/* ---- Test hooks ---- */
/* Blocks obtained from the allocator and not yet freed (palettes included). */
VXKERNEL_API int32_t VXAPI kernelTestLiveBlocks(void);
/* File handles open at the moment. */
VXKERNEL_API int32_t VXAPI kernelTestOpenHandles(void);
/* The n-th allocation from now (1 = the next) fails; 0 turns it off. Every
 * kernelAlloc, kernelAllocZeroed and kernelRealloc counts, and so do palette
 * creation, bitmap pixel memory and rotation, which allocate through them. */
VXKERNEL_API void VXAPI kernelTestFailAllocation(int32_t n);
/* Writes beyond this many further bytes come back short (a write that crosses
 * the limit writes up to it and returns that count); -1 turns it off. */
VXKERNEL_API void VXAPI kernelTestFailWritesAfter(int64_t bytes);
/* Allocations made so far (to size a fail-every-allocation loop). */
VXKERNEL_API int64_t VXAPI kernelTestAllocationCount(void);
/* The most bytes live blocks have held at once (as the heap measures each
 * block, so a little above the bytes asked for) since the last
 * kernelTestResetPeak, which starts the peak again from the bytes live now.
 * Process-wide, like the other hooks. */
VXKERNEL_API int64_t VXAPI kernelTestPeakBytes(void);
VXKERNEL_API void VXAPI kernelTestResetPeak(void);

#ifdef __cplusplus
}
#endif

#endif
