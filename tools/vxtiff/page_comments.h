// The comments a converted page carries: those of its source page, read
// through fltComment, with the values the user sets on top.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comment_presence.h"
#include "vxtiff/vxtiff.h"

namespace vxtool {

// A CommentTable and the bytes it points to.
struct CommentStore {
    CommentTable table{};
    std::array<std::vector<uint8_t>, COMMENT_COUNT> values;
};

// Makes index carry bytes (an empty value: the comment is absent).
void setComment(CommentStore& store, uint32_t index, std::vector<uint8_t> bytes);

// A comment given with --set: its index and the bytes a save takes.
struct CommentSetting {
    uint32_t index;
    const char* name;
    std::vector<uint8_t> bytes;
};

// True for the EXIF and GPS comments, which only an EXIF save writes.
constexpr bool isExifComment(uint32_t index) { return index > 9; }

// Reads the text comments of page of a TIFF file, and with exif also its
// EXIF and GPS fields, into store (in the machine's byte order, as a save
// takes them). False with the reason when the file cannot be read. facts:
// the page as the host's pass along the chain found it, so that absent
// comments are not asked for (null: every comment is asked).
bool readPageComments(const std::string& path, int32_t page, int32_t format, bool exif, CommentStore& store,
                      std::string& error, const vxhost::PageCommentFacts* facts = nullptr);

}  // namespace vxtool
