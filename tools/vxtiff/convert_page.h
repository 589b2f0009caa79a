// The one-page core of vxtiff convert: a page loaded from a TIFF or picture
// file, and a TIFF page written to a picture file.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_bitmap.h"
#include "page_extent.h"
#include "vxtiff/vxtiff.h"

namespace vxtool {

bool isTiffName(const std::string& path);
// True when the file starts with a TIFF header ("II" 42 or "MM" 42).
bool startsLikeTiff(const std::string& path);

// A TIFF page as the planning of several pages found it: described, and
// where its data lies (read for all pages in one pass along the chain).
struct PlannedPage {
    FileInfoRecord info;
    vxhost::PageExtent extent;
};

// The source of a save: page of a TIFF file, or a PNG/PNM picture made a
// kernel bitmap (pageGiven: the user named a page, which a picture has only
// one of). Reports any failure. planned: the TIFF page as already planned
// (null: the file is checked, the page described and its extent read here).
bool loadSource(const std::string& path, int32_t page, bool pageGiven, uint32_t flags, bool partial,
                vxhost::OwnedBitmap& bitmap, int& exitCode, const PlannedPage* planned = nullptr);

// Page of a TIFF file written as the picture out at bits (1, 8 or 24,
// error-diffused with dither); the exit code. planned: as loadSource.
int convertPageToPicture(const std::string& in, int32_t page, int32_t bits, bool dither, uint32_t flags,
                         bool partial, const std::string& out, const PlannedPage* planned = nullptr);

// The source replaced by its error-diffused form at bits (1 to 8; deeper
// saves need none), which the save then finds an exact palette for.
bool ditherSource(const std::string& in, int32_t bits, vxhost::OwnedBitmap& source, int& exitCode);

// The depth written when --bits is not given.
int32_t defaultSaveBits(int32_t format, int32_t sourceBits);

}  // namespace vxtool
