// Old-style JPEG pages (compression 6): the only ones read are those whose
// JPEGInterchangeFormat entry points at a whole JPEG stream of the page,
// which decodes as a JPEG page of one strip. The others keep their tables
// and data in forms of their own (tables-only streams with scans in the
// strips, or bare entropy-coded strips) and stay refused.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// The stream's extent in the file: JPEGInterchangeFormat and its length,
// cut at the file's end.
struct JpegStreamExtent {
    uint32_t offset;
    uint32_t bytes;
};

// Whether a page's JPEGInterchangeFormat and its length (declared) point at
// a JPEG stream that is whole: its start of image, a frame header and a scan
// header inside the stated length. On true, extent is the stream cut at the
// file's end. Reads the stream's marker segments (moving the file's
// position).
bool holdsJpegStream(int32_t file, const JpegStreamExtent& declared, int32_t fileSize, JpegStreamExtent* extent);

// The page's declared stream.
inline JpegStreamExtent declaredJpegStream(const TiffDirectory* directory) {
    return {directory->jpegStreamOffset, directory->jpegStreamBytes};
}
