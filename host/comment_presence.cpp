#include "comment_presence.h"

#include <set>

#include "chain_reader.h"
#include "comment_fields.h"
#include "open_file.h"
#include "vxkernel.h"

namespace vxhost {

namespace {

// The comment query ends the chain at a link below 9 (the load walk and
// this host's other walks at one below 8), and takes a classic entry count
// above 32767 as negative: no directory.
constexpr uint64_t kCommentLowestLink = 9;
constexpr size_t kMostEntries = 32767;

uint16_t textCommentsIn(const ChainReader& r, const RawDirectory& directory) {
    uint16_t present = 0;
    for (const CommentField& field : kCommentFields)
        if (field.index <= 9 && directory.find(r, field.tag) != nullptr) present |= uint16_t(1u << field.index);
    return present;
}

}  // namespace

std::vector<PageCommentFacts> pageCommentFactsOf(const std::string& path, int32_t pageCount) {
    std::vector<PageCommentFacts> pages;
    const OpenFile file(path);
    if (file.handle < 0 || pageCount <= 0) return pages;
    const int32_t size = kernelSeek(file.handle, 0, 2);
    ChainReader r;
    if (size < 0 || !r.start(file.handle)) return pages;
    PageCommentFacts facts;
    facts.motorola = r.motorola;
    facts.fileSize = size;
    pages.assign(size_t(pageCount), facts);
    // BigTIFF pages stay unknown: their counts are read by other rules.
    if (r.big) return pages;
    // Known only while every step is one the query takes the same way: each
    // directory whole in the file, each link readable, at least 9 and not
    // seen before (so no loop guard stops it).
    std::set<uint64_t> seen;
    uint64_t offset = r.firstIfd;
    for (size_t page = 0; page < pages.size(); ++page) {
        RawDirectory directory;
        if (!seen.insert(offset).second || !readDirectory(r, offset, uint64_t(size), directory) ||
            directory.count(r) > kMostEntries)
            break;
        pages[page].known = true;
        pages[page].present = textCommentsIn(r, directory);
        // readDirectory leaves next 0 when the link cannot be read.
        if (directory.next < kCommentLowestLink) break;
        offset = directory.next;
    }
    return pages;
}

}  // namespace vxhost
