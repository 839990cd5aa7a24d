#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace lanternfig::testing {

// A folder this thread may not enter or read, as a user meets one of mode
// 000 (or a file it may not read: ClosedFile). When the tests run as root,
// the capabilities that let root through anyway leave this thread's
// effective set too (they stay permitted, so they come back; threads started
// meanwhile keep the smaller set). open(), or the end of the object, undoes
// both.
class ClosedFolder {
public:
    explicit ClosedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        struct stat info {};
        if (::stat(folder_.c_str(), &info) == 0) mode_ = info.st_mode & 07777;
        ::chmod(folder_.c_str(), 0);
        setFileAccessOverride(false);
    }
    ~ClosedFolder() { open(); }
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;

    void open() {
        if (!closed_) return;
        closed_ = false;
        setFileAccessOverride(true);
        ::chmod(folder_.c_str(), mode_);
    }

private:
    static void setFileAccessOverride(bool on) {
        if (::geteuid() != 0) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        for (unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const unsigned bit = 1u << (capability % 32);
            if (on) {
                data[capability / 32].effective |= bit & data[capability / 32].permitted;
            } else {
                data[capability / 32].effective &= ~bit;
            }
        }
        ::syscall(SYS_capset, &header, data);
    }

    std::filesystem::path folder_;
    mode_t mode_ = 0700;
    bool closed_ = true;
};

using ClosedFile = ClosedFolder;

}  // namespace lanternfig::testing
