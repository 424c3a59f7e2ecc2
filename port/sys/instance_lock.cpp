/*
 * Uses flock on a file in the runtime folder so that one holder per name exists, and a second file
 * beside it to carry raise requests to that holder. Taking the lock does not wait: the winner
 * writes its process id into the file, while a loser reads that id and closes its descriptor. Both
 * get the same class, and mOther, 0 only for the holder, decides which of the two request calls
 * has an effect.
 */
#include "port/sys/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace port {
namespace {

std::string runtimeFolder() {
    if (const char* dir = std::getenv("PLATFORM_RUNTIME_DIR"); dir && *dir)
        return dir;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return dir;
    return "/tmp";
}

// A raise request is a file beside the lock; the holder removes it when it takes the request.
class FileInstanceLock final : public InstanceLock {
public:
    FileInstanceLock(int fd, u32 other, std::string raisePath)
        : mFd(fd), mOther(other), mRaisePath(std::move(raisePath)) {}
    ~FileInstanceLock() override {
        if (mFd >= 0)
            close(mFd); // drops the flock
    }
    u32 otherHolder() const override { return mOther; }
    void requestRaise() override {
        if (mOther == 0)
            return;
        int fd = open(mRaisePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
    // unlink tests for the request and clears it in one step; requests made between two polls
    // share one file and give one true.
    bool takeRaiseRequest() override { return mOther == 0 && unlink(mRaisePath.c_str()) == 0; }

private:
    int mFd;
    u32 mOther;
    std::string mRaisePath;
};

} // namespace

std::unique_ptr<InstanceLock> acquireInstanceLock(const char* name) {
    std::string safe;
    for (const char* p = name ? name : ""; *p; ++p) {
        char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
        // "My Game/1" becomes "My_Game_1", so a slash cannot turn the name into a deeper path.
        safe += keep ? c : '_';
    }
    std::string path = runtimeFolder() + "/instance-" + safe + ".lock";
    std::string raisePath = runtimeFolder() + "/instance-" + safe + ".raise";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char text[32];
        int n = std::snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
        // The file is emptied only once the lock is held; truncating at open would let a losing
        // process wipe the holder's id.
        if (ftruncate(fd, 0) == 0 && n > 0)
            (void)!pwrite(fd, text, static_cast<size_t>(n), 0);
        unlink(raisePath.c_str()); // a request left for an earlier holder
        return std::make_unique<FileInstanceLock>(fd, 0, raisePath);
    }
    char text[32] = {};
    // The last byte stays zero, so strtol finds a terminated string.
    ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    close(fd);
    long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    // A holder that has not written its id yet still counts as another process.
    return std::make_unique<FileInstanceLock>(-1, pid > 0 ? static_cast<u32>(pid) : 0xFFFFFFFFu, raisePath);
}

} // namespace port
