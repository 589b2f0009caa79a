// What the IFD parser's tag handlers share while one directory is parsed.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// One entry (12 bytes, 20 in BigTIFF), decoded from the file's byte order.
struct DirectoryEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;        // narrowed to 32 bits in BigTIFF
    uint32_t value;        // the value field normalised to one number
    const uint8_t* field;  // the raw bytes of the value field (4, or 8 in BigTIFF), in file order
};

struct ParseContext {
    int32_t file;
    char byteOrder;
    IfdCursor cursor;  // the directory's, for its kind of file
    TiffDirectory* directory;
    int32_t full;
    int32_t resolutionUnit;
    bool swapDimensions;
    // Entries in each strip table this parse read; the tables hold one more.
    bool haveOffsets;
    bool haveByteCounts;
    uint32_t offsetsCount;
    uint32_t byteCountsCount;
    int64_t fileLimit;  // length of the file, -1 until asked
    bool moved;         // the file was moved off the entries (values read elsewhere)
};

// A tag handler: 1 handled, 0 the parse fails, -1 out of memory, -11 or -12
// for YCbCrSubSampling.
using TagHandler = int32_t (*)(ParseContext& context, const DirectoryEntry& entry);

// Seeks to offset and reads exactly bytes; false otherwise.
bool readValuesAt(ParseContext& context, uint32_t offset, void* buffer, uint32_t bytes);
// The first bytes of an entry's values: from its field when a BigTIFF entry
// holds them there, otherwise from its offset (as readValuesAt). The
// handlers keep their own rules for values inside a classic field.
bool readEntryValues(ParseContext& context, const DirectoryEntry& entry, void* buffer, uint32_t bytes);
// The file's length, from the record or, when the caller left it unset, the file.
int64_t fileLength(ParseContext& context);

// The handler of a tag, or null when the parser ignores it in this mode.
TagHandler findTagHandler(uint16_t tag, int32_t full);

// Strip tables (strip_tables.cpp).
int32_t handleStripOffsets(ParseContext& context, const DirectoryEntry& entry);
int32_t handleStripByteCounts(ParseContext& context, const DirectoryEntry& entry);
// After the entries, in full mode: derives missing byte counts and makes both
// tables agree on one strip count. 1, 0 (no strip offsets) or -1.
int32_t finishStripTables(ParseContext& context);

// YCbCr tags (ycbcr_tags.cpp).
int32_t handleYcbcrSubsampling(ParseContext& context, const DirectoryEntry& entry);
int32_t handleYcbcrCoefficients(ParseContext& context, const DirectoryEntry& entry);
int32_t handleReferenceBlackWhite(ParseContext& context, const DirectoryEntry& entry);
