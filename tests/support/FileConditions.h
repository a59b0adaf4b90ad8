#pragma once

#include "support/TemporaryFolder.h"

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <sys/resource.h>
#include <sys/types.h>

namespace BrevitorKit::Testing {

// A folder that holds no more than about `capacity` bytes, as on a disk that is full. When the
// tests run as root it is a tmpfs of that size, mounted in a mount namespace of the calling
// thread's own (no other process sees it, and the thread returns to its namespace when this
// goes). Where mounting is not allowed, the process's file size limit makes each write past
// `capacity` bytes of a file fail instead, everywhere: make the files the test needs
// elsewhere before this, and write only there while it lives.
class FullDisk {
public:
    explicit FullDisk(std::size_t capacity);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return folder_ / name; }
    // A small file system rather than the size limit.
    bool mounted() const { return mounted_; }

private:
    bool mount(std::size_t capacity);

    TemporaryFolder folder_;
    bool mounted_ = false;
    int outerNamespace_ = -1;
    bool limited_ = false;
    struct rlimit savedLimit_ { };
    void (*savedSignal_)(int) = SIG_DFL;
};

// Sets the process's umask while it lives.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t saved_;
};

// The permission bits of what lies at the path, without following a link; all bits set when
// nothing does.
mode_t modeOf(const std::filesystem::path& path);

} // namespace BrevitorKit::Testing
