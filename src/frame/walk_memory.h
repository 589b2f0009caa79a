// Where a thread's last page walks stood. Describing, loading or querying
// every page of a file asks for page 1, 2, 3, ...; continuing from the page
// the last call reached keeps that linear. A walk continued from here must
// answer exactly as a walk from page 1 would, so each record holds the whole
// state of its walk: the directory reached, the loop guard's numbers and the
// directory values a parse keeps from the page before.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// The directory values the parser does not reset between pages: a page
// without its own PhotometricInterpretation, T4Options, ... takes those of
// the page parsed before it.
struct CarriedFields {
    int32_t photometric;
    int32_t planarConfig;
    int32_t t4Options;
    int32_t t6Options;
    int32_t colorMapOffset;
    int32_t bitsPerSample[5];
    int32_t bitsPerSampleCount;
};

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
    CarriedFields carried;   // as the parse of page summary.page left them
};

// The state of a walk on entering a page: the page's directory, the link
// that leads to it and the loop guard's numbers once it was entered.
struct ChainPlace {
    int32_t page;
    uint32_t ifdOffset;
    int16_t entryCount;
    uint32_t linkAt;         // 0: the header's link, page 1
    uint32_t guardRemembered;
    uint32_t guardSteps;
    uint32_t guardNextSave;
};

// Where the last walk of fltLoad, or of fltGetTag and fltComment, stood in
// a file named by the caller. Each call opens its own handle, so the file is
// told by its name and by what the walk saw of it; the place is checked to
// be still there before the walk goes on from it.
struct NamedWalkMemory {
    int32_t valid;
    uint64_t nameHash;       // FNV-1a of the file name
    uint32_t nameLength;
    int32_t fileSize;
    uint32_t firstIfd;       // page 1's directory and its entry count
    int16_t firstEntryCount;
    char byteOrder;
    uint16_t magic;
    uint32_t condition;      // what else the walk depends on (its lowest link, the load's option flags)
    ChainPlace place;
    CarriedFields carried;   // load walks: what the parse of place.page starts from
};

// What an append's chain walk had established when it stood on the chain's
// last directory: all the walk from the first directory carries on from
// there, the claimed ranges summed up by their number and their end.
struct ChainSummary {
    uint32_t guardRemembered;   // the loop guard's state (see ChainGuard)
    uint32_t guardSteps;
    uint32_t guardNextSave;
    uint32_t guardEntries;
    uint32_t arraysLeft;        // strip and tile values the walk may still read
    uint32_t rangesAtMost;      // claimed ranges it holds, at most
    uint32_t claimedEnd;        // one past the highest byte claimed, before cutting at the file's end
    uint64_t lastEntriesHash;   // FNV-1a of the last directory's entries
};

// Where a thread's last append went: a file called by name, and the chain
// as the append's walk left it once the page was linked. The next append to
// the same file goes on from there when it still holds.
struct AppendMemory {
    int32_t valid;
    uint64_t nameHash;       // FNV-1a of the file name
    uint32_t nameLength;
    int32_t fileSize;        // once the page was linked
    uint32_t firstIfd;       // the header: page 1's directory and its entry count
    int16_t firstEntryCount;
    char byteOrder;
    uint16_t magic;
    uint32_t lastIfd;        // the directory whose next field links the page
    int16_t lastEntryCount;
    uint32_t pageAt;         // the page's directory
    ChainSummary chain;      // the walk's state on lastIfd
};
#pragma pack(pop)
