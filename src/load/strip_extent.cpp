/*
 * Checks strip offsets against the file size and clamps byte counts to it, so that readers stay
 * within the file.
 */
#include "load/strip_extent.h"

bool stripInFile(const TiffDirectory* directory, int64_t strip) {
    if (strip < 0 || strip >= directory->stripCount || directory->stripOffsets == nullptr)
        return false;
    const uint32_t offset = directory->stripOffsets[strip];
    // The size must be positive before the cast, or a negative one would pass as huge.
    return offset != 0 && directory->fileSize > 0 &&
           offset < static_cast<uint32_t>(directory->fileSize);
}

uint32_t stripBytesInFile(const TiffDirectory* directory, int32_t strip) {
    if (!stripInFile(directory, strip) || directory->stripByteCounts == nullptr) return 0;
    const uint32_t offset = directory->stripOffsets[strip];
    const uint32_t room = static_cast<uint32_t>(directory->fileSize) - offset;
    const uint32_t count = directory->stripByteCounts[strip];
    return count < room ? count : room;
}
