// Where a thread's last page walk of fltInfo stood. Describing every page of
// a file asks for page 1, 2, 3, ... of one handle; continuing from the page
// the last call reached keeps that linear. A walk continued from here must
// answer exactly as a walk from page 1 would, so the record holds the whole
// state of the walk: the directory reached, the loop guard's numbers and the
// summary of the last page that parsed.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct WalkSummary {
    int32_t page;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t compression;
    int32_t photometric;
    int32_t t4Options;
    uint32_t flags;
    int32_t viewPerspective;
    uint32_t xResolution;
    uint32_t yResolution;
    uint32_t jpegStreamOffset;  // an old-style JPEG page's declared stream
    uint32_t jpegStreamBytes;
};

struct WalkMemory {
    int32_t valid;           // 1 when the fields below describe a finished walk
    // What identifies the file and the walk's conditions.
    int32_t file;            // kernel handle
    int32_t leftAt;          // where the walk left the handle: a reopened one stands elsewhere
    int32_t fileSize;
    uint32_t optionFlags;    // the parse depends on LOAD_KEEP_ORIENTATION
    uint32_t firstIfd;       // page 1's directory and its entry count
    int16_t firstEntryCount;
    char byteOrder;
    uint16_t magic;
    // Where the walk stood: the directory of page summary.page.
    uint32_t ifdOffset;
    int16_t entryCount;
    uint32_t linkAt;         // the link that points at it (0: the header's, page 1)
    int32_t ended;           // 1 when the chain stopped there: later pages answer the same
    // The loop guard's state (see ChainGuard).
    uint32_t guardRemembered;
    uint32_t guardSteps;
    uint32_t guardNextSave;
    uint64_t guardEntries;
    WalkSummary summary;
};
#pragma pack(pop)
