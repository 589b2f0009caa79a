// Which file a path names, so that two paths (another spelling, a link, a
// hard link) can be told to be the same file.
#pragma once

#include <cstdint>
#include <string>

namespace vxhost {

struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;  // device (volume serial on Windows)
    uint64_t index = 0;   // inode (file index on Windows)
    uint64_t size = 0;
    bool regular = false;
};

FileIdentity identityOf(const std::string& path);

// True when both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace vxhost
