/*
 * Picks the reader by content and the writer by format, and makes a write by name touch the target
 * only as its last step. writePictureFile takes the format from the final name, locks that path,
 * creates a temporary output, encodes into it through writePictureAs and then commits it. A
 * failure at any step ends the chain before the commit.
 */
#include "picture_file.h"

#include <cctype>
#include <vector>

#include "output_lock.h"
#include "picture_bytes.h"
#include "png_io.h"
#include "pnm_io.h"
#include "safe_output.h"

namespace vxhost {

namespace {

bool endsWith(const std::string& path, const char* ending) {
    std::string tail;
    size_t n = std::char_traits<char>::length(ending);
    if (path.size() < n) return false;
    // Only the last n characters are lowered and compared, so Scan.PNG ends in .png; ending itself
    // must be lower case.
    for (size_t i = path.size() - n; i < path.size(); ++i)
        tail.push_back(char(std::tolower(static_cast<unsigned char>(path[i]))));
    return tail == ending;
}

}  // namespace

PictureFormat pictureFormatForName(const std::string& path) {
    if (endsWith(path, ".png")) return PictureFormat::Png;
    if (endsWith(path, ".ppm")) return PictureFormat::Ppm;
    if (endsWith(path, ".pgm")) return PictureFormat::Pgm;
    if (endsWith(path, ".pbm")) return PictureFormat::Pbm;
    if (endsWith(path, ".pam")) return PictureFormat::Pam;
    return PictureFormat::Unknown;
}

bool readPictureFile(const std::string& path, Picture& picture, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    if (looksLikePng(bytes)) return readPng(bytes, picture, error);
    if (looksLikePnm(bytes)) return readPnm(bytes, picture, error);
    error = "not a PNG, PNM or PAM file";
    return false;
}

// PNM flavours are encoded whole in memory first, so path is not opened until the bytes exist;
// writePng gets the path itself.
bool writePictureAs(const std::string& path, PictureFormat format, const Picture& picture, std::string& error) {
    switch (format) {
    case PictureFormat::Png: return writePng(path, picture, error);
    case PictureFormat::Ppm: return writeWholeFile(path, writePnm(picture, PnmFlavour::Ppm), error);
    case PictureFormat::Pgm: return writeWholeFile(path, writePnm(picture, PnmFlavour::Pgm), error);
    case PictureFormat::Pbm: return writeWholeFile(path, writePnm(picture, PnmFlavour::Pbm), error);
    case PictureFormat::Pam: return writeWholeFile(path, writePnm(picture, PnmFlavour::Pam), error);
    case PictureFormat::Unknown: break;
    }
    error = "unknown picture format (use .png, .ppm, .pgm, .pbm or .pam)";
    return false;
}

bool writePictureFile(const std::string& path, const Picture& picture, std::string& error) {
    const PictureFormat format = pictureFormatForName(path);
    if (format == PictureFormat::Unknown) {
        error = "unknown picture format (use .png, .ppm, .pgm, .pbm or .pam)";
        return false;
    }
    // Declared in this order so that output is destroyed first, while lock still exists.
    OutputLock lock;
    TemporaryOutput output;
    if (!lock.acquire(path, error) || !output.create(path, error)) return false;
    // The format is passed on because the temporary path need not end as the target does.
    return writePictureAs(output.path(), format, picture, error) && output.commit(error);
}

}  // namespace vxhost
