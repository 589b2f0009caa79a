// vxtiff info: what fltInfo reports for every page (or one page).
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "describe_host.h"
#include "format_names.h"
#include "page_extent.h"
#include "page_reason.h"
#include "result_text.h"
#include "stdio_files.h"
#include "tool_common.h"

namespace vxtool {

namespace {

// Describes the pages of TIFF files as text or as one JSON array. For each file infoOfFile
// collects the described pages, the failed ones and the extent of the stored data, merges them
// into PageEntry rows in page order, and prints them or appends objects to the json vector that
// runInfo owns. The array is printed after the last file, so it covers them all. One bad page or
// file does not stop the others; it only turns the exit code into a failure.
constexpr const char* kHelp =
    "usage: vxtiff info FILE... [--page N] [--json]   (FILE - is standard input)\n"
    "\n"
    "Describes every page of each TIFF file (or page N) as the module sees it:\n"
    "format identifier and name, width, height, bits per pixel, compression,\n"
    "resolution, view perspective and flags.\n"
    "\n"
    "  --page N   only page N (1-based)\n"
    "  --json     a JSON array with one object per page, keys page, format, width,\n"
    "             height, bitsPerPixel, compression (null when uncompressed),\n"
    "             xResolution, yResolution, viewPerspective, flags, truncated\n"
    "             (and with truncated true: dataEnd, fileSize, and shortStrip\n"
    "             {offset, bytes, needed} when a byte count is short)\n"
    "\n"
    "A page whose strip or tile data reaches past the end of the file is marked\n"
    "truncated, with the byte where its data should end and the file's size; so\n"
    "is an uncompressed page with a strip or tile whose byte count is smaller\n"
    "than its rows need.\n"
    "A page the module cannot describe is marked with the reason its entries\n"
    "give (compression, depth, layout), the other pages are still described,\n"
    "and the exit code is 1. With several files, JSON objects carry \"file\".\n";

// Joins the names with commas: the fax and greyscale bits together give "fax, greyscale". Bits
// without a name here add nothing, but printText shows the whole value in hexadecimal beside the
// names.
std::string flagNames(uint32_t flags) {
    std::string names;
    auto add = [&names](const char* n) { names += names.empty() ? n : std::string(", ") + n; };
    if (flags & INFO_FAX) add("fax");
    if (flags & INFO_GREYSCALE) add("greyscale");
    if (flags & INFO_REORIENT) add("reoriented");
    return names;
}

void printText(const std::string& path, const FileInfoRecord& info, const vxhost::PageExtent& extent) {
    // Null for a format number the table lacks; the number is then printed with "?" and "unknown".
    const FormatName* format = formatById(info.format);
    std::string compression = vxhost::compressionNameOf(info);
    std::printf("%s, page %d:\n", shownName(path).c_str(), int(info.pageNumber));
    std::printf("  Format: %d %s (%s)\n", int(info.format), format ? format->name : "?",
                format ? format->description : "unknown");
    std::printf("  Size: %d x %d, %d bit%s per pixel\n", int(info.width), int(info.height), int(info.bitsPerPixel),
                info.bitsPerPixel == 1 ? "" : "s");
    std::printf("  Compression: %s\n", compression.empty() ? "none" : compression.c_str());
    std::printf("  Resolution: %u x %u\n", unsigned(info.xResolution), unsigned(info.yResolution));
    std::printf("  View perspective: %d\n", int(info.viewPerspective));
    std::string names = flagNames(info.flags);
    // The string built in the last argument is a temporary that lives until the end of this
    // statement, so its c_str() stays valid during the call. It must not be moved into a pointer
    // variable beforehand.
    std::printf("  Flags: 0x%x%s\n", unsigned(info.flags), names.empty() ? "" : (" (" + names + ")").c_str());
    // The text names one cause, the file's end before a short count. jsonObject tests the two
    // separately and can give both.
    if (extent.cutByEnd())
        std::printf("  Data: truncated (should end at byte %llu, the file has %llu bytes)\n",
                    (unsigned long long)extent.dataEnd, (unsigned long long)extent.fileSize);
    else if (extent.shortCount())
        std::printf("  Data: truncated (the strip at byte %llu holds %llu of the %llu bytes its rows need)\n",
                    (unsigned long long)extent.shortOffset, (unsigned long long)extent.shortBytes,
                    (unsigned long long)extent.shortNeeds);
}

// Builds the object without its closing brace so that the optional keys can be added, and closes
// it on return. infoOfFile relies on the result starting with "{".
std::string jsonObject(const FileInfoRecord& info, const vxhost::PageExtent& extent) {
    std::string compression = vxhost::compressionNameOf(info);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"page\": %d, \"format\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, "
                  "\"compression\": %s, \"xResolution\": %u, \"yResolution\": %u, \"viewPerspective\": %d, "
                  "\"flags\": %u, \"truncated\": %s",
                  int(info.pageNumber), int(info.format), int(info.width), int(info.height),
                  int(info.bitsPerPixel), compression.empty() ? "null" : jsonString(compression).c_str(),
                  unsigned(info.xResolution), unsigned(info.yResolution), int(info.viewPerspective),
                  unsigned(info.flags), extent.truncated() ? "true" : "false");
    std::string object = buf;
    // dataEnd and fileSize appear for either kind of truncation, while shortStrip is added only
    // when a byte count is short.
    if (extent.truncated())
        object += ", \"dataEnd\": " + std::to_string(extent.dataEnd) + ", \"fileSize\": " +
                  std::to_string(extent.fileSize);
    if (extent.shortCount())
        object += ", \"shortStrip\": {\"offset\": " + std::to_string(extent.shortOffset) + ", \"bytes\": " +
                  std::to_string(extent.shortBytes) + ", \"needed\": " + std::to_string(extent.shortNeeds) + "}";
    return object + "}";
}

}  // namespace

namespace {

// One page's line or object in the order of pages: described, or not.
struct PageEntry {
    // The page number is 1-based. The two pointers refer to elements of vectors in infoOfFile, so
    // those vectors must not grow once rows have been made.
    int32_t page;
    const FileInfoRecord* info;        // null when the page was not described
    // Null for a page that failed, and also for a described page beyond the extents that were
    // read.
    const vxhost::PageExtent* extent;
    int32_t result;                    // for a page not described
    std::string reason;
};

std::string failedText(const std::string& path, const PageEntry& e) {
    return shownName(path) + ", page " + std::to_string(e.page) + ":\n  Not described: " +
           vxhost::resultMeaning(e.result) + " (" + std::to_string(e.result) + ")" +
           (e.reason.empty() ? "" : "; " + e.reason) + "\n";
}

// The "described": false key sets this object apart, since jsonObject writes no such key.
std::string failedJson(const PageEntry& e) {
    return "{\"page\": " + std::to_string(e.page) + ", \"described\": false, \"result\": " +
           std::to_string(e.result) + ", \"meaning\": " + jsonString(vxhost::resultMeaning(e.result)) +
           ", \"reason\": " + jsonString(e.reason) + "}";
}

// Describes one file; appends its JSON objects, prints its text. The exit code.
int infoOfFile(const std::string& path, const Arguments& args, int32_t page, bool withFile,
               std::vector<std::string>& json) {
    std::vector<FileInfoRecord> pages;
    std::vector<vxhost::PageFailure> failures;
    int exitCode = kExitOk;
    if (!checkInputFile(path, exitCode)) return exitCode;
    if (args.has("--page")) {
        FileInfoRecord info;
        // With --page a failure ends the file here, reported but without a row. When all pages are
        // asked for, a failing page becomes a row among the others instead.
        if (!describeRequestedPage(path, page, 0, info, exitCode)) return exitCode;
        pages.push_back(info);
    } else {
        const int32_t result = vxhost::describeFile(path, 0, pages, failures);
        if (result != VX_SUCCESS) return reportResult(path, result);
    }
    std::vector<vxhost::PageExtent> extents;
    // The two branches index extents differently: one element at position 0 for --page, otherwise
    // one per page with page N at N - 1. The lookup in the merge below has to match.
    if (args.has("--page")) {
        for (const FileInfoRecord& info : pages) extents.push_back(vxhost::pageExtentOf(path, info.pageNumber));
    } else {
        // A page of the file is either in pages or in failures, so the sum is the number of pages
        // to cover.
        extents = vxhost::pageExtentsOf(path, int32_t(pages.size() + failures.size()));
    }
    // Pages and failures merged in page order.
    std::vector<PageEntry> entries;
    size_t f = 0;
    // Runs one step past the last described page so that failures after it are picked up too;
    // INT32_MAX lets them all through. With pages 1 and 3 described and 2 and 4 failed, the steps
    // add 1, then 2 and 3, then 4. Both lists must be in ascending page order.
    for (size_t i = 0; i <= pages.size(); ++i) {
        const int32_t next = i < pages.size() ? pages[i].pageNumber : INT32_MAX;
        for (; f < failures.size() && failures[f].page < next; ++f) {
            entries.push_back({failures[f].page, nullptr, nullptr, failures[f].result, pageReason(path, failures[f].page)});
            exitCode = kExitFailure;
        }
        if (i < pages.size()) {
            // For --page 5 the only extent is at 0, the same as i; in a full listing page 5 is at
            // 4, even if page 2 failed and i is 3.
            const size_t at = args.has("--page") ? i : size_t(pages[i].pageNumber - 1);
            entries.push_back({pages[i].pageNumber, &pages[i], at < extents.size() ? &extents[at] : nullptr, 0, ""});
        }
    }
    // Stands in where a row has no extent. It is static, so the reference taken in the loop stays
    // valid.
    static const vxhost::PageExtent kUnknown;
    for (const PageEntry& e : entries) {
        const vxhost::PageExtent& extent = e.extent ? *e.extent : kUnknown;
        if (args.has("--json")) {
            std::string object = e.info ? jsonObject(*e.info, extent) : failedJson(e);
            // substr(1) drops the opening brace so that the file key can go in front: {"page": 1,
            // ...} becomes {"file": "a.tif", "page": 1, ...}.
            if (withFile) object = "{\"file\": " + jsonString(shownName(path)) + ", " + object.substr(1);
            json.push_back(object);
        } else if (e.info) {
            printText(path, *e.info, extent);
        } else {
            std::fputs(failedText(path, e).c_str(), stdout);
        }
    }
    // Sends out the buffered page text before the error messages that follow, so that they do not
    // overtake it.
    if (exitCode != kExitOk) std::fflush(stdout);
    // Failed pages are reported again as errors, so a caller that reads only the JSON or text and
    // one that watches the messages both learn of them. The exit code was already set in the
    // merge.
    for (const PageEntry& e : entries)
        if (!e.info) reportError(path + ", page " + std::to_string(e.page),
                                 std::string(vxhost::resultMeaning(e.result)) + " (" + std::to_string(e.result) + ")" +
                                     (e.reason.empty() ? "" : ": " + e.reason));
    return exitCode;
}

}  // namespace

int runInfo(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    if (!parseArguments("info", argc, argv, 2, {{"--page", true}, {"--json", false}}, args)) return kExitUsage;
    if (args.positional.empty()) return reportUsage("info", "needs at least one FILE");
    // The default of 1 has no effect on its own: infoOfFile asks whether --page was given and
    // describes all pages if not.
    int32_t page = 1;
    if (!pageOption("info", args, page)) return kExitUsage;
    int exitCode = kExitOk;
    std::vector<std::string> json;
    // Goes by the names on the command line, not by the files that worked, so the objects keep the
    // same shape when some files fail.
    const bool withFile = args.positional.size() > 1;
    StdioFiles stdio;
    // path is a copy because stdio.input takes it by reference and may change it; args keeps the
    // names as given.
    for (std::string path : args.positional) {
        int failed = kExitOk;
        if (!stdio.input(path, failed) || infoOfFile(path, args, page, withFile, json) != kExitOk)
            exitCode = kExitFailure;
    }
    // Objects gathered before or after a failure are still printed. If there are none and
    // something failed, nothing is printed, so an empty array never hides an error.
    if (args.has("--json") && (!json.empty() || exitCode == kExitOk)) {
        std::printf("[");
        for (size_t i = 0; i < json.size(); ++i) std::printf("%s\n  %s", i ? "," : "", json[i].c_str());
        std::printf("\n]\n");
    }
    return exitCode;
}

}  // namespace vxtool
