/*
 * Moves a whole file into or out of a byte vector through stdio, and closes the file on success
 * and failure alike once it is open.
 */
#include "picture_bytes.h"

#include <cstdio>

namespace vxhost {

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot be opened";
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        // Tested before the append, so bytes never outgrows the bound; a file of exactly that size
        // passes.
        if (bytes.size() + got > kMaxPictureFileBytes) {
            error = "too large";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // A count of 0 from fread means the end or an error, and only ferror tells which.
    if (ok && std::ferror(file)) {
        error = "read failed";
        ok = false;
    }
    std::fclose(file);
    return ok;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot be created";
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the system only here, so a full disk can first show at the close.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = "write failed";
    return ok;
}

}  // namespace vxhost
