// FNV-1a over bytes, 64 bits: how the walk memories tell a file name, or a
// directory's entries, from others without keeping them.
#pragma once

#include <cstdint>

constexpr uint64_t kHashStart = 14695981039346656037ull;

inline uint64_t hashBytes(uint64_t hash, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// A file name's hash; *length takes its length.
inline uint64_t hashFileName(const char* name, uint32_t* length) {
    uint32_t n = 0;
    while (name[n] != '\0') ++n;
    *length = n;
    return hashBytes(kHashStart, reinterpret_cast<const uint8_t*>(name), n);
}
