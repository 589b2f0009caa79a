#include "convert_pages.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "comment_fields.h"
#include "comment_presence.h"
#include "comment_values.h"
#include "convert_page.h"
#include "describe_host.h"
#include "file_identity.h"
#include "format_names.h"
#include "kernel_bitmap.h"
#include "output_lock.h"
#include "page_comments.h"
#include "page_list.h"
#include "safe_output.h"
#include "save_host.h"
#include "stdio_files.h"

namespace vxtool {

namespace {

// One page to convert: a page of a TIFF input, or a picture input.
struct PageJob {
    std::string path;
    int32_t page = 1;
    bool tiff = false;
    int32_t format = FMT_TIF;  // the page's own format; a picture's is uncompressed
    PlannedPage planned{};     // a TIFF page as planning described it
    bool described = false;    // planned holds it
    vxhost::PageCommentFacts comments{};  // which comments the page holds, as planning read them
    bool commentsRead = false;            // comments holds them
};

// What every page of a TIFF output shares.
struct TiffOptions {
    int32_t bits = 0;  // 0: each page's default
    uint32_t loadFlags = 0;
    bool partial = false;
    bool strip = false;  // the source pages' comments are not carried
    bool dither = false;  // error diffusion at 1 to 8 bits
    bool pageGiven = false;
    std::vector<CommentSetting> settings;
    std::string second;  // the second page of an EXIF save, or ""
};

// --page N or --pages LIST; no ranges when neither is given.
bool selectionOption(const Arguments& args, std::vector<PageRange>& ranges) {
    ranges.clear();
    if (args.has("--page") && args.has("--pages")) {
        reportUsage("convert", "give --page or --pages, not both");
        return false;
    }
    if (args.has("--pages")) {
        std::string error;
        if (parsePageList(args.last("--pages"), ranges, error)) return true;
        reportUsage("convert", error);
        return false;
    }
    if (!args.has("--page")) return true;
    int32_t page = 1;
    if (!pageOption("convert", args, page)) return false;
    ranges.push_back({page, page});
    return true;
}

bool hasOpenRange(const std::vector<PageRange>& ranges) {
    for (const PageRange& range : ranges)
        if (range.last == 0) return true;
    return false;
}

// The data extents of the jobs from first on (pages of path), read in one
// pass along the chain up to the highest page.
void addExtents(const std::string& path, std::vector<PageJob>& jobs, size_t first) {
    int32_t highest = 0;
    for (size_t i = first; i < jobs.size(); ++i) highest = std::max(highest, jobs[i].page);
    const std::vector<vxhost::PageExtent> extents = vxhost::pageExtentsOf(path, highest);
    for (size_t i = first; i < jobs.size(); ++i) jobs[i].planned.extent = extents[size_t(jobs[i].page) - 1];
}

// Which text comments the TIFF pages hold, one pass along the chain of each
// input (its jobs lie together), so that only those are asked for: each
// query opens the file again.
void addCommentFacts(std::vector<PageJob>& jobs) {
    for (size_t first = 0; first < jobs.size();) {
        size_t end = first;
        int32_t highest = 0;
        for (; end < jobs.size() && jobs[end].path == jobs[first].path; ++end) highest = std::max(highest, jobs[end].page);
        const std::vector<vxhost::PageCommentFacts> facts =
            jobs[first].tiff ? vxhost::pageCommentFactsOf(jobs[first].path, highest)
                             : std::vector<vxhost::PageCommentFacts>{};
        for (size_t i = first; i < end; ++i) {
            const size_t at = size_t(jobs[i].page) - 1;
            jobs[i].commentsRead = at < facts.size();
            if (jobs[i].commentsRead) jobs[i].comments = facts[at];
        }
        first = end;
    }
}

// The pages of a TIFF input the ranges select, every page without ranges.
bool planTiffPages(const std::string& path, const std::vector<PageRange>& ranges, uint32_t flags,
                   std::vector<PageJob>& jobs, int& exitCode) {
    const size_t first = jobs.size();
    if (!ranges.empty() && !hasOpenRange(ranges)) {
        // Pages named one by one: only those are described, all on one
        // handle, so that a run of pages walks the chain once.
        if (!checkInputFile(path, exitCode)) return false;
        vxhost::PageDescriber describer;
        if (!describer.open(path)) {
            exitCode = reportResult(path, VX_ERR_OPEN);
            return false;
        }
        for (const PageRange& range : ranges)
            for (int32_t page = range.first; page <= range.last; ++page) {
                FileInfoRecord info;
                if (!describeRequestedPage(describer, path, page, flags, info, exitCode)) return false;
                jobs.push_back({path, page, true, info.format, {info, {}}, true});
            }
        addExtents(path, jobs, first);
        return true;
    }
    std::vector<FileInfoRecord> pages;
    std::vector<vxhost::PageFailure> failures;
    const int32_t result = vxhost::describeFile(path, flags, pages, failures);
    if (result != VX_SUCCESS) {
        exitCode = reportResult(path, result);
        return false;
    }
    const int32_t pageCount = int32_t(pages.size() + failures.size());
    std::vector<int32_t> selected;
    std::string error;
    if (ranges.empty())
        for (int32_t page = 1; page <= pageCount; ++page) selected.push_back(page);
    else if (!expandPageList(ranges, pageCount, selected, error)) {
        exitCode = reportError(path, error);
        return false;
    }
    // A page that cannot be described matters only when it is selected.
    std::vector<FileInfoRecord> infoOf(size_t(pageCount) + 1);
    std::vector<int32_t> failureOf(size_t(pageCount) + 1, 0);
    for (const FileInfoRecord& info : pages)
        if (info.pageNumber >= 1 && info.pageNumber <= pageCount) infoOf[size_t(info.pageNumber)] = info;
    for (const vxhost::PageFailure& failure : failures)
        if (failure.page >= 1 && failure.page <= pageCount) failureOf[size_t(failure.page)] = failure.result;
    for (int32_t page : selected) {
        if (failureOf[size_t(page)] != 0) {
            exitCode = reportResult(page > 1 ? path + ", page " + std::to_string(page) : path, failureOf[size_t(page)]);
            return false;
        }
        jobs.push_back({path, page, true, infoOf[size_t(page)].format, {infoOf[size_t(page)], {}}, true});
    }
    addExtents(path, jobs, first);
    return true;
}

bool planPages(const std::vector<std::string>& inputs, const std::vector<PageRange>& ranges, uint32_t flags,
               std::vector<PageJob>& jobs, int& exitCode) {
    for (const std::string& path : inputs) {
        if (!checkInputFile(path, exitCode)) return false;
        if (startsLikeTiff(path)) {
            if (!planTiffPages(path, ranges, flags, jobs, exitCode)) return false;
            continue;
        }
        const bool onlyPageOne = ranges.empty() || (ranges.size() == 1 && ranges[0].first == 1 && ranges[0].last <= 1);
        if (!onlyPageOne) {
            exitCode = reportError(path, "a picture file has only page 1");
            return false;
        }
        jobs.push_back({path, 1, false, FMT_TIF, {}, false});
    }
    return true;
}

// The --set values, checked for name and value. An EXIF or GPS field is
// refused here when --format names a format without EXIF; without --format
// it is checked once the pages' own formats are known.
bool parseCommentSettings(const Arguments& args, bool formatGiven, int32_t format,
                          std::vector<CommentSetting>& settings) {
    if (!args.has("--set")) return true;
    for (const std::string& set : args.values.at("--set")) {
        const size_t eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            reportUsage("convert", "--set needs NAME=VALUE, not " + set);
            return false;
        }
        const std::string name = set.substr(0, eq), value = set.substr(eq + 1);
        const vxhost::CommentField* field = vxhost::commentFieldNamed(name.c_str());
        if (field == nullptr) {
            reportUsage("convert", "unknown comment " + name);
            return false;
        }
        if (field->index == 21) {
            reportUsage("convert", "ExifVersion cannot be set: every EXIF directory is written with 0110");
            return false;
        }
        if (isExifComment(field->index) && formatGiven && !isExifFormat(format)) {
            reportUsage("convert", std::string(field->name) + " is written only with --format exif or exif-ycc");
            return false;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!commentBytes(*field, value, bytes, error)) {
            reportUsage("convert", std::string(field->name) + " " + error);
            return false;
        }
        settings.push_back({field->index, field->name, std::move(bytes)});
    }
    return true;
}

// The same compression without CMYK or YCbCr.
struct PlainFormat {
    int32_t format, plain;
};
constexpr PlainFormat kPlainFormats[] = {
    {FMT_TIF_CMYK, FMT_TIF},          {FMT_TIF_LZW_CMYK, FMT_TIF_LZW},     {FMT_TIF_PACKBITS_CMYK, FMT_TIF_PACKBITS},
    {FMT_TIF_YCC, FMT_TIF},           {FMT_TIF_LZW_YCC, FMT_TIF_LZW},      {FMT_TIF_PACKBITS_YCC, FMT_TIF_PACKBITS},
    {FMT_TIF_EXIF_YCC, FMT_TIF_EXIF},
};

int32_t plainFormat(int32_t format) {
    for (const PlainFormat& p : kPlainFormats)
        if (p.format == format) return p.plain;
    return format;
}

// The format nearest to format that the save writes for this page: an EXIF
// save always makes a new file, so later pages lose their EXIF directory;
// bits (0: each page's default) the fax, CMYK or YCbCr formats cannot take
// lead to the same compression without them. why says what changed.
int32_t writableFormat(int32_t format, bool beginsFile, int32_t bits, std::string& why) {
    why.clear();
    if (isExifFormat(format) && !beginsFile) {
        why = "an EXIF page can only begin a new file";
        format = format == FMT_TIF_EXIF_YCC ? FMT_TIF_YCC : FMT_TIF;
    }
    if (bits == 0) return format;
    if (isFaxFormat(format) && bits != 1) {
        why = "the fax formats are written at 1 bit per pixel only";
        return FMT_TIF_LZW;
    }
    if ((isCmykFormat(format) && bits != 24 && bits != 32) || (isYccFormat(format) && bits != 24)) {
        why = std::string(isCmykFormat(format) ? "CMYK is written at 24 or 32" : "YCbCr is written at 24") +
              " bits per pixel only";
        return plainFormat(format);
    }
    return format;
}

const char* formatNameOf(int32_t format) {
    const FormatName* name = formatById(format);
    return name ? name->name : "?";
}

// Writing over an input is safe (every page goes to a temporary file
// first), but a selection of its pages, or an EXIF pair, would replace all
// of them.
bool outputDropsInputPages(const Arguments& args, const std::vector<std::string>& inputs, bool selection,
                           const std::string& out, int& exitCode) {
    if (args.has("--append")) return false;
    std::vector<std::string> sources;
    if (selection) sources = inputs;
    if (args.has("--second")) sources.push_back(args.last("--second"));
    for (const std::string& source : sources) {
        if (vxhost::sameFile(source, out)) {
            exitCode = reportError(out, "is also an input; writing only some pages over it would drop the others "
                                        "(use --append or another OUT)");
            return true;
        }
    }
    return false;
}

// Loads job and saves it in format as a page of target (through the safe
// one-page save into out when target is ""); the exit code.
int convertPage(const PageJob& job, int32_t format, const TiffOptions& options, const std::string& out,
                const std::string& target, bool append) {
    int exitCode = kExitOk;
    vxhost::OwnedBitmap source, second;
    // The page was described when the pages were planned: no second walk to it.
    const PlannedPage* planned = job.described ? &job.planned : nullptr;
    if (!loadSource(job.path, job.page, options.pageGiven, options.loadFlags, options.partial, source, exitCode,
                    planned))
        return exitCode;
    if (!options.second.empty() &&
        !loadSource(options.second, 1, false, options.loadFlags, options.partial, second, exitCode))
        return exitCode;
    const bool exif = isExifFormat(format);
    CommentStore comments;
    std::string error;
    if (job.tiff && !options.strip &&
        !readPageComments(job.path, job.page, job.format, exif, comments, error,
                          job.commentsRead ? &job.comments : nullptr))
        return reportError(job.path, error);
    for (const CommentSetting& setting : options.settings)
        if (exif || !isExifComment(setting.index)) setComment(comments, setting.index, setting.bytes);

    vxhost::SaveSettings settings;
    settings.format = format;
    settings.bits = options.bits ? options.bits : defaultSaveBits(format, source.d.bitsPerPixel);
    if (options.dither && !ditherSource(job.path, settings.bits, source, exitCode)) return exitCode;
    settings.append = append;
    settings.comments = &comments.table;
    settings.second = options.second.empty() ? nullptr : &second.d;
    const int32_t result = target.empty() ? vxhost::savePageSafely(out, source.d, settings, error)
                                          : vxhost::savePage(target, source.d, settings);
    if (!error.empty()) return reportCreateFailure(out, error);
    if (result != VX_SUCCESS) return reportResult(out, result);
    return kExitOk;
}

// The bytes of from written over to (the temporary output of an append).
bool copyFile(const std::string& from, const std::string& to, std::string& error) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot be read to append to it";
        return false;
    }
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) ok = false;
        if (got < buffer.size()) {
            ok = ok && !std::ferror(in);
            break;
        }
    }
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    std::fclose(in);
    if (!ok) error = "cannot be written (its pages could not be copied into a temporary file beside it)";
    return ok;
}

// Several pages into out: all go into one temporary file (a copy of out
// when appending), which replaces out only once every page is in it.
int convertPagesIntoOne(const std::vector<PageJob>& jobs, const std::vector<int32_t>& formats,
                        const TiffOptions& options, bool append, const std::string& out) {
    std::string error;
    vxhost::OutputLock lock;
    if (!lock.acquire(out, error)) return reportError(out, error);
    vxhost::TemporaryOutput output;
    if (!output.create(out, error)) return reportCreateFailure(out, error);
    const bool appendToCopy = append && vxhost::identityOf(out).size > 0;
    if (appendToCopy && !copyFile(out, output.path(), error)) return reportError(out, error);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const int exitCode = convertPage(jobs[i], formats[i], options, out, output.path(), appendToCopy || i > 0);
        if (exitCode != kExitOk) return exitCode;
    }
    if (!output.commit(error)) return reportError(out, error);
    return kExitOk;
}

}  // namespace

int convertToTiff(const Arguments& args, const std::vector<std::string>& inputs, const std::string& out,
                  StdioFiles& stdio) {
    const bool formatGiven = args.has("--format");
    int32_t format = FMT_TIF;
    if (formatGiven) {
        const std::string& name = args.last("--format");
        const FormatName* byName = formatByName(name);
        int64_t id = 0;
        if (byName) format = byName->id;
        else if (parseInteger(name, INT32_MIN, INT32_MAX, id) && formatById(int32_t(id))) format = int32_t(id);
        else return reportUsage("convert", "unknown format " + name + " (see --help for the names and numbers)");
    }
    std::vector<PageRange> ranges;
    if (!selectionOption(args, ranges)) return kExitUsage;
    int64_t bits = 0;
    if (args.has("--bits") &&
        (!parseInteger(args.last("--bits"), 1, 64, bits) || !vxhost::isBitmapDepth(static_cast<int32_t>(bits))))
        return reportUsage("convert", "--bits needs 1 to 8, 16, 24 or 32");
    if (args.has("--second") && !isExifFormat(format))
        return reportUsage("convert", "--second is for --format exif or exif-ycc");
    // An EXIF save always makes a whole new file, never an appended page.
    if (args.has("--append") && isExifFormat(format))
        return reportUsage("convert", "--append cannot be used with --format exif or exif-ycc");
    TiffOptions options;
    if (!parseCommentSettings(args, formatGiven, format, options.settings)) return kExitUsage;
    if (!ranges.empty() && inputs.size() > 1)
        return reportUsage("convert", "--page and --pages select pages of one IN; of several, every page is "
                                      "converted");
    options.bits = int32_t(bits);
    options.loadFlags = args.has("--keep-orientation") ? LOAD_KEEP_ORIENTATION : 0;
    options.partial = args.has("--partial");
    options.strip = args.has("--strip");
    options.dither = args.has("--dither");
    options.pageGiven = args.has("--page") || args.has("--pages");
    if (args.has("--second")) options.second = args.last("--second");

    int exitCode = kExitOk;
    // Standard input is read for --second only once the options are known good.
    if (!stdio.input(options.second, exitCode)) return exitCode;
    if (outputDropsInputPages(args, inputs, !ranges.empty(), out, exitCode)) return exitCode;
    std::vector<PageJob> jobs;
    if (!planPages(inputs, ranges, options.loadFlags, jobs, exitCode)) return exitCode;
    if (!options.second.empty() && jobs.size() != 1)
        return reportUsage("convert", "--second is the second page of a one-page EXIF save");
    if (!options.strip) addCommentFacts(jobs);

    const bool append = args.has("--append");
    const bool appendToExisting = append && vxhost::identityOf(out).size > 0;
    std::vector<int32_t> formats(jobs.size());
    std::vector<std::string> notes(jobs.size());
    bool anyExif = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const int32_t wanted = formatGiven ? format : jobs[i].format;
        std::string why;
        formats[i] = writableFormat(wanted, i == 0 && !appendToExisting, formatGiven ? 0 : options.bits, why);
        if (!why.empty())
            notes[i] = "page " + std::to_string(jobs[i].page) + " is written as " + formatNameOf(formats[i]) +
                       ", not " + formatNameOf(wanted) + ": " + why;
        anyExif = anyExif || isExifFormat(formats[i]);
    }
    for (const CommentSetting& setting : options.settings)
        if (isExifComment(setting.index) && !anyExif)
            return reportUsage("convert",
                               std::string(setting.name) + " is written only with --format exif or exif-ycc");
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!notes[i].empty()) std::fprintf(stderr, "vxtiff: %s: note: %s\n", shownName(jobs[i].path).c_str(), notes[i].c_str());

    if (jobs.size() == 1) return convertPage(jobs[0], formats[0], options, out, "", append);
    return convertPagesIntoOne(jobs, formats, options, append, out);
}

int convertToPictures(const Arguments& args, const std::vector<std::string>& inputs, const std::string& out) {
    for (const char* saveOnly : {"--format", "--append", "--set", "--second", "--strip"})
        if (args.has(saveOnly)) return reportUsage("convert", std::string(saveOnly) + " is for TIFF output only");
    if (inputs.size() > 1) return reportUsage("convert", "several inputs can only be joined into a TIFF OUT");
    std::vector<PageRange> ranges;
    if (!selectionOption(args, ranges)) return kExitUsage;
    if (ranges.empty()) ranges.push_back({1, 1});
    if (selectsSeveralPages(ranges) && !hasPageNumberField(out))
        return reportUsage("convert", "--pages selects several pages: OUT needs %d for the page number "
                                      "(page-%d.png gives page-1.png, page-2.png, ...)");
    // --bits: the depth the picture holds, which the page is loaded at.
    int64_t bits = 24;
    if (args.has("--bits") && (!parseInteger(args.last("--bits"), 1, 24, bits) || (bits != 1 && bits != 8 && bits != 24)))
        return reportUsage("convert", "--bits for a picture is 1 (black and white), 8 (grey or palette) or 24");
    const bool dither = args.has("--dither");
    const uint32_t flags = args.has("--keep-orientation") ? LOAD_KEEP_ORIENTATION : 0;
    const bool partial = args.has("--partial");
    const std::string& in = inputs[0];

    int exitCode = kExitOk;
    std::vector<PageJob> jobs;
    if (selectsSeveralPages(ranges) && !planTiffPages(in, ranges, flags, jobs, exitCode)) return exitCode;
    if (jobs.empty()) jobs.push_back({in, ranges[0].first, true, FMT_TIF, {}, false});
    for (const PageJob& job : jobs)
        if (vxhost::sameFile(in, pageFileName(out, job.page)))
            return reportError(pageFileName(out, job.page),
                               "is also an input; converting a file onto itself would replace all its pages (use "
                               "--append or another OUT)");
    for (const PageJob& job : jobs) {
        exitCode = convertPageToPicture(in, job.page, int32_t(bits), dither, flags, partial,
                                        pageFileName(out, job.page), job.described ? &job.planned : nullptr);
        if (exitCode != kExitOk) return exitCode;
    }
    return kExitOk;
}

}  // namespace vxtool
