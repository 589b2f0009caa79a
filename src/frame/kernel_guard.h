// Small RAII guards over kernel memory and file handles, so that every exit
// path closes and frees.
#pragma once

#include <cstdint>

#include "vxkernel.h"

// Ties a kernel allocation or a kernel file handle to the lifetime of a local object, whose
// destructor gives the resource back. An empty guard holds null or -1 and releases nothing.
// Copying is deleted, because two guards over one resource would both release it.
template <typename T = uint8_t>
class KernelBlock {
public:
    KernelBlock() = default;
    // The size is in bytes, not elements: for a uint32_t block, 8 gives two entries. A null result
    // leaves the guard empty, so test it before use.
    explicit KernelBlock(uint32_t bytes) : ptr_(static_cast<T*>(kernelAlloc(bytes))) {}
    ~KernelBlock() { reset(); }
    KernelBlock(const KernelBlock&) = delete;
    KernelBlock& operator=(const KernelBlock&) = delete;

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator[](uint32_t i) const { return ptr_[i]; }
    explicit operator bool() const { return ptr_ != nullptr; }
    bool allocate(uint32_t bytes) {
        // The old block goes first, so its contents are lost even when the new allocation fails.
        reset();
        ptr_ = static_cast<T*>(kernelAlloc(bytes));
        return ptr_ != nullptr;
    }
    bool allocateZeroed(uint32_t bytes) {
        reset();
        ptr_ = static_cast<T*>(kernelAllocZeroed(bytes, 1));
        return ptr_ != nullptr;
    }
    void reset(T* p = nullptr) {
        if (ptr_) kernelFree(ptr_);
        ptr_ = p;
    }
    // Ownership passes to the caller, who must free the block with kernelFree.
    T* release() {
        T* p = ptr_;
        ptr_ = nullptr;
        return p;
    }

private:
    T* ptr_ = nullptr;
};

class KernelFile {
public:
    KernelFile() = default;
    explicit KernelFile(int32_t handle) : handle_(handle) {}
    KernelFile(const char* path, int32_t mode, int32_t permission)
        : handle_(kernelOpen(path, mode, permission)) {}
    ~KernelFile() { close(); }
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    int32_t get() const { return handle_; }
    bool isOpen() const { return handle_ >= 0; }
    void reset(int32_t handle) {
        close();
        handle_ = handle;
    }
    void close() {
        if (handle_ >= 0) kernelClose(handle_);
        // Marks the guard empty, so the destructor does not close the handle a second time.
        handle_ = -1;
    }

private:
    int32_t handle_ = -1;
};

// Mode and permission pairs the module uses.
constexpr int32_t kOpenReadMode = 0x8000, kOpenReadPermission = 0x100;
constexpr int32_t kOpenUpdateMode = 0x8002, kOpenUpdatePermission = 0x80;
constexpr int32_t kCreateMode = 0x8302, kCreatePermission = 0x80;
