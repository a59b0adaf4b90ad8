#include "support/FileConditions.h"

#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrevitorKit::Testing {

FullDisk::FullDisk(std::size_t capacity)
{
    if (::geteuid() == 0 && mount(capacity)) return;
    // No mount: the size limit stands in. A write past it fails with EFBIG rather than ending
    // the process with SIGXFSZ.
    if (::getrlimit(RLIMIT_FSIZE, &savedLimit_) != 0) throw std::runtime_error("cannot read the file size limit");
    struct rlimit small = savedLimit_;
    small.rlim_cur = capacity;
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, savedSignal_);
        throw std::runtime_error("cannot set the file size limit");
    }
    limited_ = true;
}

bool FullDisk::mount(std::size_t capacity)
{
    outerNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (outerNamespace_ < 0) return false;
    // Mounts made here must not reach the namespace the thread came from.
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        const std::string options = "size=" + std::to_string(capacity) + ",mode=0700";
        if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
            return true;
        }
    }
    ::setns(outerNamespace_, CLONE_NEWNS);
    ::close(outerNamespace_);
    outerNamespace_ = -1;
    return false;
}

FullDisk::~FullDisk()
{
    if (mounted_) {
        ::umount2(path().c_str(), MNT_DETACH);
        // Back to the thread's own namespace; when that fails the private copy does no harm.
        ::setns(outerNamespace_, CLONE_NEWNS);
        ::close(outerNamespace_);
    }
    if (limited_) {
        ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
        std::signal(SIGXFSZ, savedSignal_);
    }
}

UmaskScope::UmaskScope(mode_t mask)
    : saved_(::umask(mask))
{
}

UmaskScope::~UmaskScope() { ::umask(saved_); }

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

} // namespace BrevitorKit::Testing
