/*
 * Asks the system for the volume and file number behind a path, and takes two paths as one file
 * when both numbers agree. A failed query leaves exists false, so sameFile is false even for two
 * equal spellings of a missing path.
 */
#include "file_identity.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vxhost {

FileIdentity identityOf(const std::string& path) {
    FileIdentity id;
#if defined(_WIN32)
    // Backup semantics: folders open too, and no access to the data is needed.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.exists = true;
        id.device = info.dwVolumeSerialNumber;
        // The halves join into one number: high 1 and low 5 give 0x100000005.
        id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // Here anything but a directory counts as regular.
        id.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    CloseHandle(h);
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.device = uint64_t(st.st_dev);
    id.index = uint64_t(st.st_ino);
    id.size = uint64_t(st.st_size);
    id.regular = S_ISREG(st.st_mode);
#endif
    return id;
}

bool sameFile(const std::string& a, const std::string& b) {
    const FileIdentity x = identityOf(a), y = identityOf(b);
    // File numbers are unique only within one device, so both must match.
    return x.exists && y.exists && x.device == y.device && x.index == y.index;
}

}  // namespace vxhost
