// On a 32-bit build every host record must match the toolkit's layout word
// for word; these assertions keep it so.
#include <cstddef>
#include <cstdint>

#include "frame/thread_state.h"
#include "vxfax.h"
#include "vxtiff/vxtiff.h"

#if UINTPTR_MAX == 0xffffffffu

// Fixes sizes and member offsets, in bytes, of the shared records, and stops the build when one of
// them moves. The checks compile only where pointers have 32 bits, since wider pointers would
// shift the members behind them. Where a record has a sizeof check, growth at its end is caught
// too; the others are held only up to the last member named.
static_assert(sizeof(FileOptions) == 20, "FileOptions is five words");
static_assert(offsetof(FileOptions, flags) == 8 && offsetof(FileOptions, pageNumber) == 16, "");

static_assert(offsetof(BitmapDescriptor, width) == 8, "");
static_assert(offsetof(BitmapDescriptor, height) == 12, "");
static_assert(offsetof(BitmapDescriptor, bitsPerPixel) == 16, "");
static_assert(offsetof(BitmapDescriptor, bytesPerLine) == 20, "");
static_assert(offsetof(BitmapDescriptor, flags) == 28, "");
static_assert(offsetof(BitmapDescriptor, colorCount) == 32, "");
static_assert(offsetof(BitmapDescriptor, paletteHandle) == 36, "");
static_assert(offsetof(BitmapDescriptor, viewPerspective) == 40, "");
static_assert(offsetof(BitmapDescriptor, colorOrder) == 44, "");
static_assert(offsetof(BitmapDescriptor, xResolution) == 52, "");
static_assert(offsetof(BitmapDescriptor, yResolution) == 56, "");
// 60 - 56 leaves four bytes for yResolution, so nothing can be added behind it.
static_assert(sizeof(BitmapDescriptor) == 60, "");

// format, a gap of four host words, then the geometry.
static_assert(offsetof(FileInfoRecord, width) == 20, "");
static_assert(offsetof(FileInfoRecord, height) == 24, "");
static_assert(offsetof(FileInfoRecord, bitsPerPixel) == 28, "");
static_assert(offsetof(FileInfoRecord, imageSize) == 36, "");
static_assert(offsetof(FileInfoRecord, compressionName) == 40, "");
static_assert(offsetof(FileInfoRecord, viewPerspective) == 60, "");
static_assert(offsetof(FileInfoRecord, colorOrder) == 64, "");
static_assert(offsetof(FileInfoRecord, pageNumber) == 68, "");
static_assert(offsetof(FileInfoRecord, xResolution) == 72, "");
static_assert(offsetof(FileInfoRecord, yResolution) == 76, "");
static_assert(offsetof(FileInfoRecord, flags) == 80, "");
static_assert(sizeof(FileInfoRecord) == 84, "");

static_assert(offsetof(InfoRequest, fileHandle) == 4, "");
static_assert(offsetof(InfoRequest, info) == 8, "");
static_assert(offsetof(InfoRequest, options) == 12, "");
// options begins at 12, and the remaining 32 - 12 = 20 bytes are just the FileOptions size
// asserted above.
static_assert(sizeof(InfoRequest) == 32, "");

static_assert(offsetof(TagRequest, tag) == 4, "");
// The tag has two bytes, 4 to 6, so the members behind it sit at 6, 10, 14 and 18, off four-byte
// boundaries. Natural alignment would move a four-byte member from 6 to 8, so the record has to
// stay packed.
static_assert(offsetof(TagRequest, typeOut) == 6, "");
static_assert(offsetof(TagRequest, countOut) == 10, "");
static_assert(offsetof(TagRequest, data) == 14, "");
static_assert(offsetof(TagRequest, options) == 18, "");
static_assert(offsetof(TagRequest, format) == 46, "");

static_assert(offsetof(StampRequest, secondParam) == 4, "");
static_assert(offsetof(StampRequest, infoCallback) == 16, "");
// Only 28 - 24 = 4 bytes lie between options and loadCallback, too few for a 20-byte FileOptions
// held by value.
static_assert(offsetof(StampRequest, options) == 24, "");
static_assert(offsetof(StampRequest, loadCallback) == 28, "");

static_assert(offsetof(LoadRequest, bitmap) == 4, "");
static_assert(offsetof(LoadRequest, rowCallback) == 8, "");
static_assert(offsetof(LoadRequest, userData) == 12, "");
static_assert(offsetof(LoadRequest, options) == 16, "");
// The 44 - 16 = 28 bytes from options to callbackParam equal the span from options to format in
// TagRequest, 46 - 18.
static_assert(offsetof(LoadRequest, callbackParam) == 44, "");

// 68 four-byte words, twice over: 544 bytes.
static_assert(sizeof(CommentTable) == 68 * 4 * 2, "");
static_assert(offsetof(CommentRequest, commentIndex) == 4, "");
static_assert(offsetof(CommentRequest, buffer) == 8, "");
static_assert(offsetof(CommentRequest, bufferSize) == 12, "");
static_assert(offsetof(CommentRequest, pageNumber) == 16, "");
static_assert(offsetof(CommentRequest, format) == 20, "");

static_assert(sizeof(ExtraTag) == 12 && offsetof(ExtraTag, data) == 8, "");

static_assert(offsetof(SaveRequest, bitsPerPixel) == 8, "");
static_assert(offsetof(SaveRequest, format) == 12, "");
static_assert(offsetof(SaveRequest, flags) == 16, "");
static_assert(offsetof(SaveRequest, userParam1) == 20, "");
static_assert(offsetof(SaveRequest, userParam2) == 24, "");
static_assert(offsetof(SaveRequest, options) == 28, "");
// 48 - 28 = 20 bytes from options on, room for one FileOptions and nothing more.
static_assert(offsetof(SaveRequest, prepareCallback) == 48, "");
static_assert(offsetof(SaveRequest, releaseCallback) == 52, "");
static_assert(offsetof(SaveRequest, rowCallback) == 56, "");
static_assert(offsetof(SaveRequest, comments) == 60, "");
static_assert(offsetof(SaveRequest, secondBitmap) == 64, "");
static_assert(offsetof(SaveRequest, extraTag) == 68, "");

// Ten words of four bytes put walk at 40; a word added or dropped before it fails here.
static_assert(offsetof(ThreadState, walk) == 40, "ThreadState's codec words are ten words");
static_assert(sizeof(FaxPageRecord) == 32 && sizeof(FaxStripLayout) == 16, "");

#endif
