/*
 * Chooses how a picture file is read from its content and how it is written from its name, and
 * leaves the coding itself to the PNG and PNM modules. Reading loads the whole file, then tests
 * for PNG before PNM. Writing goes straight to the given path, with no temporary file in between.
 */
#include "picture_file.h"

#include <cctype>
#include <vector>

#include "picture_bytes.h"
#include "png_io.h"
#include "pnm_io.h"

namespace vxhost {

namespace {

bool endsWith(const std::string& path, const char* ending) {
    std::string tail;
    size_t n = std::char_traits<char>::length(ending);
    // Without this check a path shorter than the ending, such as a.c against .png, would make the
    // unsigned subtraction below wrap round.
    if (path.size() < n) return false;
    for (size_t i = path.size() - n; i < path.size(); ++i)
        tail.push_back(char(std::tolower(static_cast<unsigned char>(path[i]))));
    // Only the path's letters were lowered, so ending must be given in lower case.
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

bool writePictureFile(const std::string& path, const Picture& picture, std::string& error) {
    // Each case that reaches the write at the end sets flavour itself.
    PnmFlavour flavour = PnmFlavour::Ppm;
    switch (pictureFormatForName(path)) {
    case PictureFormat::Png: return writePng(path, picture, error);
    case PictureFormat::Ppm: flavour = PnmFlavour::Ppm; break;
    case PictureFormat::Pgm: flavour = PnmFlavour::Pgm; break;
    case PictureFormat::Pbm: flavour = PnmFlavour::Pbm; break;
    case PictureFormat::Pam: flavour = PnmFlavour::Pam; break;
    case PictureFormat::Unknown:
        error = "unknown picture format (use .png, .ppm, .pgm, .pbm or .pam)";
        return false;
    }
    return writeWholeFile(path, writePnm(picture, flavour), error);
}

}  // namespace vxhost
