#include "port/iodriver/io_driver.h"

#include "port/iodriver/register_file.h"
#include "port/iodriver/register_file_layout.h"
#include "port/sys/log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace port {

namespace {

using detail::RegisterFileImage;

class MappedIoDriver final : public IoDriver {
public:
    explicit MappedIoDriver(RegisterFileImage* file) : mFile(file) {}
    ~MappedIoDriver() override { munmap(mFile, sizeof(RegisterFileImage)); }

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
        if (detail::sharedWord(mFile->header.online).load() == 0)
            return kIoDriverOffline;
        if (detail::sharedWord(mFile->header.failAccesses).load() != 0)
            return kIoDriverAccessFault;
        return kIoDriverOk;
    }

    RegisterFileImage* mFile;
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
    close(fd);
    if (map == MAP_FAILED) {
        PORT_LOG_ERROR("iodriver", "the register file %s cannot be mapped", path.c_str());
        return nullptr;
    }
    auto* file = static_cast<RegisterFileImage*>(map);
    bool ready = std::memcmp(file->header.magic, detail::kRegisterFileMagic, sizeof file->header.magic) == 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!ready || file->header.registerBytes != IoRegisterFile::kRegisterBytes ||
        detail::sharedWord(file->header.online).load() == 0) {
        PORT_LOG_INFO("iodriver", "the I/O board %u is not running (%s)", device, path.c_str());
        munmap(map, sizeof(RegisterFileImage));
        return nullptr;
    }
    error = kIoDriverOk;
    return std::make_unique<MappedIoDriver>(file);
}

} // namespace port
