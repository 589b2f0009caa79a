// The remembered walks of the queries that name their file, and the entry
// search of the tag and comment queries.
#include "directory/page_walk.h"

#include "directory/chain_guard.h"
#include "frame/byte_hash.h"
#include "frame/file_seek.h"
#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

// The lowest next-IFD offset each entry walk follows.
constexpr uint32_t kTagLowestLink = 8;
constexpr uint32_t kCommentLowestLink = 9;

// What tells the file and the conditions of a walk.
struct WalkKey {
    uint64_t nameHash;
    uint32_t nameLength;
    int32_t fileSize;
    IfdCursor first;  // page 1, as readHeader found it
    uint32_t condition;
};

WalkKey keyOf(const char* fileName, int32_t fileSize, const IfdCursor& first, uint32_t condition) {
    uint32_t length = 0;
    const uint64_t hash = hashFileName(fileName, &length);
    return {hash, length, fileSize, first, condition};
}

uint32_t firstEntryOf(const IfdCursor& c) { return c.ifdOffset + entryCountBytes(c); }

// The file offset of the link that follows a directory's entries.
int64_t linkOffset(const IfdCursor& c) {
    return int64_t(firstEntryOf(c)) + int64_t(c.entryCount) * entryBytes(c);
}

ChainPlace firstPlace(const IfdCursor& first) {
    const ChainGuard guard(first.ifdOffset);
    return {1, first.ifdOffset, first.entryCount, 0, guard.remembered, guard.steps, guard.nextSave};
}

ChainGuard guardOf(const ChainPlace& p) {
    ChainGuard guard(p.guardRemembered);
    guard.steps = p.guardSteps;
    guard.nextSave = p.guardNextSave;
    return guard;
}

ChainPlace placeOf(int32_t page, const IfdCursor& c, int64_t linkAt, const ChainGuard& guard) {
    return {page, c.ifdOffset, c.entryCount, uint32_t(linkAt), guard.remembered, guard.steps, guard.nextSave};
}

// The memory holds a walk of this file under these conditions that can
// answer pageNumber by going on, and its place is still there as it was:
// the directory with the same entry count, linked from the same link.
bool resumable(const NamedWalkMemory& m, int32_t file, const WalkKey& key, int32_t pageNumber) {
    const IfdCursor& first = key.first;
    if (!m.valid || m.nameHash != key.nameHash || m.nameLength != key.nameLength || m.fileSize != key.fileSize ||
        m.firstIfd != first.ifdOffset || m.firstEntryCount != first.entryCount || m.byteOrder != first.byteOrder ||
        m.magic != first.magic || m.condition != key.condition || pageNumber < m.place.page || m.place.page < 2)
        return false;
    return linkedDirectoryHolds(file, first, m.place.linkAt, m.place.ifdOffset, m.place.entryCount);
}

void remember(NamedWalkMemory* m, const WalkKey& key, const ChainPlace& place, const CarriedFields& carried) {
    m->valid = 1;
    m->nameHash = key.nameHash;
    m->nameLength = key.nameLength;
    m->fileSize = key.fileSize;
    m->firstIfd = key.first.ifdOffset;
    m->firstEntryCount = key.first.entryCount;
    m->byteOrder = key.first.byteOrder;
    m->magic = key.first.magic;
    m->condition = key.condition;
    m->place = place;
    m->carried = carried;
}

// The thread's memory of one kind of walk; null on a thread without a
// block (the walk then starts from page 1).
NamedWalkMemory* memoryOf(NamedWalkMemory ThreadState::*kind) {
    ThreadState* state = currentThreadState();
    return state ? &(state->*kind) : nullptr;
}

// Where a walk starts: the remembered place when it holds (resumed set; the
// check leaves the file at the place's first entry), else page 1.
// Leaves the memory cleared; the walk records its end once it succeeds.
ChainPlace startPlace(NamedWalkMemory* memory, int32_t file, const WalkKey& key, int32_t pageNumber,
                      CarriedFields* carried, bool* resumed) {
    ChainPlace place = firstPlace(key.first);
    *resumed = memory && key.fileSize >= 0 && resumable(*memory, file, key, pageNumber);
    if (*resumed) {
        place = memory->place;
        if (carried) *carried = memory->carried;
    }
    if (memory) memory->valid = 0;
    return place;
}

IfdCursor cursorAt(const IfdCursor& first, const ChainPlace& place) {
    IfdCursor c = first;
    c.ifdOffset = place.ifdOffset;
    c.entryCount = place.entryCount;
    return c;
}

}  // namespace

bool linkedDirectoryHolds(int32_t file, const IfdCursor& first, uint32_t linkAt, uint32_t ifdOffset,
                          int16_t entryCount) {
    const uint32_t linkBytes = offsetBytes(first);
    const uint32_t countBytes = entryCountBytes(first);
    const uint64_t spanEnd = uint64_t(ifdOffset) + countBytes;
    IfdCursor there = first;
    if (ifdOffset >= uint64_t(linkAt) + linkBytes && spanEnd - linkAt <= kNearDirectoryBytes) {
        // A directory close behind its link: both in one read.
        uint8_t span[kNearDirectoryBytes];
        const uint32_t bytes = uint32_t(spanEnd - linkAt);
        if (!seekTo(file, linkAt) || kernelRead(file, span, bytes) != int32_t(bytes) ||
            decodeOffset(span, first) != ifdOffset)
            return false;
        there.entryCount = decodeDirectoryEntryCount(span + (ifdOffset - linkAt), first);
        return there.entryCount == entryCount;
    }
    uint8_t bytes[8];
    if (!seekTo(file, linkAt) || kernelRead(file, bytes, linkBytes) != int32_t(linkBytes) ||
        decodeOffset(bytes, first) != ifdOffset)
        return false;
    if (!seekTo(file, ifdOffset) || !readEntryCount(file, &there)) return false;
    return there.entryCount == entryCount;
}

CarriedFields carriedFields(const TiffDirectory& d) {
    CarriedFields c{d.photometric, d.planarConfig, d.t4Options, d.t6Options, d.colorMapOffset, {}, d.bitsPerSampleCount};
    for (int i = 0; i < 5; ++i) c.bitsPerSample[i] = d.bitsPerSample[i];
    return c;
}

void restoreCarriedFields(TiffDirectory* d, const CarriedFields& c) {
    d->photometric = c.photometric;
    d->planarConfig = c.planarConfig;
    d->t4Options = c.t4Options;
    d->t6Options = c.t6Options;
    d->colorMapOffset = c.colorMapOffset;
    for (int i = 0; i < 5; ++i) d->bitsPerSample[i] = c.bitsPerSample[i];
    d->bitsPerSampleCount = c.bitsPerSampleCount;
}

int32_t walkToPageEntries(int32_t file, const char* fileName, IfdCursor* cursor, int32_t pageNumber,
                          EntryQuery query) {
    const bool tag = query == EntryQuery::Tag;
    const uint32_t lowestNextOffset = tag ? kTagLowestLink : kCommentLowestLink;
    const WalkKey key = keyOf(fileName, kernelSeek(file, 0, kSeekFromEnd), *cursor, lowestNextOffset);
    NamedWalkMemory* memory = memoryOf(tag ? &ThreadState::tagWalk : &ThreadState::commentWalk);
    bool resumed = false;
    ChainPlace place = startPlace(memory, file, key, pageNumber, nullptr, &resumed);
    *cursor = cursorAt(key.first, place);
    ChainGuard guard = guardOf(place);
    bool ended = false;
    while (!ended && place.page < pageNumber) {
        if (cursor->entryCount < 0) return 0;
        const int64_t linkAt = linkOffset(*cursor);
        if (!seekTo(file, linkAt)) return VX_ERR_SEEK;
        uint8_t bytes[8];
        const uint32_t linkBytes = offsetBytes(*cursor);
        if (kernelRead(file, bytes, linkBytes) != int32_t(linkBytes)) return VX_ERR_READ;
        const uint32_t next = decodeOffset(bytes, *cursor);
        // End of the chain (or a loop): the last page answers.
        ended = next < lowestNextOffset || !guard.enter(next);
        if (ended) break;
        if (!seekTo(file, next)) return VX_ERR_SEEK;
        if (!readEntryCount(file, cursor)) return VX_ERR_READ;
        cursor->ifdOffset = next;
        place = placeOf(place.page + 1, *cursor, linkAt, guard);
    }
    if (!seekTo(file, firstEntryOf(*cursor))) return VX_ERR_SEEK;
    // The place entered last: a later call re-reads its link, so a chain
    // that ended here and has grown since is followed on.
    if (memory) remember(memory, key, place, CarriedFields{});
    return 1;
}

int32_t walkToParsedPage(int32_t file, const char* fileName, IfdCursor* cursor, TiffDirectory* d,
                         int32_t pageNumber) {
    const uint32_t optionFlags = d->options ? d->options->flags : 0;
    const WalkKey key = keyOf(fileName, d->fileSize, *cursor, optionFlags);
    NamedWalkMemory* memory = memoryOf(&ThreadState::loadWalk);
    CarriedFields carried = carriedFields(*d);
    bool resumed = false;
    ChainPlace place = startPlace(memory, file, key, pageNumber, &carried, &resumed);
    *cursor = cursorAt(key.first, place);
    // The place's own page is parsed again, from the values it started from.
    restoreCarriedFields(d, carried);
    if (!resumed && !seekTo(file, firstEntryOf(*cursor))) return VX_ERR_SEEK;
    int32_t parsed = parseDirectory(file, cursor, d, 1);
    if (parsed != 1) return parsed == 0 ? VX_ERR_NOT_TIFF : parsed;
    ChainGuard guard = guardOf(place);
    while (place.page < pageNumber) {
        IfdCursor next = *cursor;
        const int64_t linkAt = linkOffset(*cursor);
        if (nextDirectory(file, &next, d->fileSize) != 1 || !guard.enter(next.ifdOffset)) break;
        const CarriedFields before = carriedFields(*d);
        releaseDirectoryTables(d);
        parsed = parseDirectory(file, &next, d, 1);
        if (parsed != 1) return parsed == 0 ? VX_ERR_NOT_TIFF : parsed;
        *cursor = next;
        place = placeOf(place.page + 1, next, linkAt, guard);
        carried = before;
    }
    if (memory) remember(memory, key, place, carried);
    return 1;
}

int32_t findEntry(int32_t file, const IfdCursor& cursor, uint16_t tag, RawEntry* entry) {
    const uint32_t size = entryBytes(cursor);
    for (int32_t i = 0; i < cursor.entryCount; ++i) {
        uint8_t bytes[20];
        if (kernelRead(file, bytes, size) != int32_t(size)) return VX_ERR_READ;
        entry->tag = decode16(bytes, cursor.byteOrder);
        if (entry->tag != tag) continue;
        entry->type = decode16(bytes + 2, cursor.byteOrder);
        entry->count = decodeEntryCount(bytes, cursor);
        const uint8_t* field = entryValueField(bytes, cursor);
        entry->value = entryValue(field, entry->type, entry->count, cursor);
        for (uint32_t j = 0; j < 8; ++j) entry->field[j] = j < valueFieldBytes(cursor) ? field[j] : 0;
        return 1;
    }
    return 0;
}
