#include "port/iodriver/io_driver.h"

#include "port/iodriver/register_file.h"
#include "port/iodriver/register_file_layout.h"
#include "port/sys/log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

namespace port {

namespace {

using detail::RegisterFileImage;

// How often a driver makes sure its board still runs: well within a second of its end, at a cost
// of two system calls a tenth of a second.
constexpr auto kLivenessInterval = std::chrono::milliseconds(100);

class MappedIoDriver final : public IoDriver {
public:
    MappedIoDriver(RegisterFileImage* file, int fd, u32 device, std::string path, const struct stat& info)
        : mFile(file), mFd(fd), mDevice(device), mPath(std::move(path)),
          mFileDevice(static_cast<u64>(info.st_dev)), mFileInode(static_cast<u64>(info.st_ino)),
          mNextCheck(std::chrono::steady_clock::now() + kLivenessInterval) {}
    ~MappedIoDriver() override {
        munmap(mFile, sizeof(RegisterFileImage));
        close(mFd);
    }

    u32 readRegister(u32 offset, u32& value) override {
        if (u32 error = check(offset))
            return error;
        value = detail::sharedWord(mFile->registers[offset / 4]).load();
        return kIoDriverOk;
    }

    u32 writeRegister(u32 offset, u32 value) override {
        if (u32 error = check(offset))
            return error;
        std::atomic_ref<u32> word = detail::sharedWord(mFile->registers[offset / 4]);
        auto mode =
            static_cast<IoRegisterWriteMode>(std::atomic_ref<u8>(mFile->writeModes[offset / 4]).load());
        switch (mode) {
        case IoRegisterWriteMode::Store:
            word.store(value);
            break;
        case IoRegisterWriteMode::AddCount: {
            u32 old = word.load();
            u32 next;
            do {
                s64 count = static_cast<s64>(old & 0x7FFFFFFF) + static_cast<s32>(value);
                count = std::clamp<s64>(count, 0, 0x7FFFFFFF);
                next = (old & 0x80000000) | static_cast<u32>(count);
            } while (!word.compare_exchange_weak(old, next));
            break;
        }
        case IoRegisterWriteMode::ReadOnly:
            break;
        }
        return kIoDriverOk;
    }

private:
    u32 check(u32 offset) {
        if (!IoRegisterFile::isRegister(offset))
            return kIoDriverBadRegister;
        if (mGone.load(std::memory_order_relaxed) || detail::sharedWord(mFile->header.online).load() == 0)
            return kIoDriverOffline;
        if (!boardStillRuns())
            return kIoDriverOffline;
        if (detail::sharedWord(mFile->header.failAccesses).load() != 0)
            return kIoDriverAccessFault;
        return kIoDriverOk;
    }

    // A board that was killed never clears `online`, and its file stays mapped here after a new
    // board has replaced it: every so often the file's name and its owner's lock are looked at.
    // Once gone, gone for good: a new board is a new file, taken up by a new open.
    bool boardStillRuns() {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> hold(mCheckLock);
            if (now < mNextCheck)
                return true;
            mNextCheck = now + kLivenessInterval;
        }
        const char* reason = nullptr;
        struct stat named {};
        if (stat(mPath.c_str(), &named) != 0)
            reason = "its register file was removed";
        else if (static_cast<u64>(named.st_dev) != mFileDevice ||
                 static_cast<u64>(named.st_ino) != mFileInode)
            reason = "its register file was replaced";
        else if (!detail::ownerHoldsLock(mFd))
            reason = "its process ended";
        if (!reason)
            return true;
        if (!mGone.exchange(true))
            PORT_LOG_ERROR("iodriver", "the I/O board %u has gone: %s (%s)", mDevice, reason, mPath.c_str());
        return false;
    }

    RegisterFileImage* mFile;
    int mFd; // kept open for the owner-lock test
    u32 mDevice;
    std::string mPath;
    u64 mFileDevice;
    u64 mFileInode;
    std::atomic<bool> mGone{false};
    std::mutex mCheckLock; // guards mNextCheck: accesses come from any thread
    std::chrono::steady_clock::time_point mNextCheck;
};

} // namespace

std::unique_ptr<IoDriver> openIoDriver(u32 device, u32& error) {
    error = kIoDriverNoDevice;
    std::string path = detail::registerFilePath(device);
    if (path.empty())
        return nullptr;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        PORT_LOG_INFO("iodriver", "no I/O board %u (%s)", device, path.c_str());
        return nullptr;
    }
    void* map = MAP_FAILED;
    struct stat info {};
    if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= sizeof(RegisterFileImage))
        map = mmap(nullptr, sizeof(RegisterFileImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        PORT_LOG_ERROR("iodriver", "the register file %s cannot be mapped", path.c_str());
        return nullptr;
    }
    auto* file = static_cast<RegisterFileImage*>(map);
    // Online first: the owner sets it last, so once it reads set the header is whole.
    bool ready = detail::sharedWord(file->header.online).load() != 0 &&
                 std::memcmp(file->header.magic, detail::kRegisterFileMagic, sizeof file->header.magic) == 0;
    if (!ready || file->header.registerBytes != IoRegisterFile::kRegisterBytes ||
        !detail::ownerHoldsLock(fd)) {
        PORT_LOG_INFO("iodriver", "the I/O board %u is not running (%s)", device, path.c_str());
        munmap(map, sizeof(RegisterFileImage));
        close(fd);
        return nullptr;
    }
    error = kIoDriverOk;
    return std::make_unique<MappedIoDriver>(file, fd, device, std::move(path), info);
}

} // namespace port
