/*
 * Creates, serves and removes the shared file through which a board's owner and its drivers see
 * the same registers. Creation claims the name, clears away a file whose owner is dead, takes the
 * lock, sizes and maps the file, fills the header and only then sets the online word. From there
 * the accessors work straight on the mapping with atomics, and the destructor undoes the steps,
 * online word first. The lock is held through the open descriptor, so it also ends with the
 * process.
 */
#include "port/iodriver/register_file.h"

#include "port/iodriver/register_file_layout.h"
#include "port/sys/log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace port {

namespace {

using detail::RegisterFileImage;

// A live owner must pass every test, as each covers a gap: a killed owner leaves the online word
// set, and its pid may since have gone to another process, but its lock is gone.
bool ownerIsAlive(const RegisterFileImage& image, int fd) {
    // Online first: once it reads set, the rest of the header is there.
    if (detail::sharedWord(const_cast<u32&>(image.header.online)).load() == 0)
        return false;
    if (std::memcmp(image.header.magic, detail::kRegisterFileMagic, sizeof image.header.magic) != 0)
        return false;
    pid_t pid = static_cast<pid_t>(image.header.ownerPid);
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
    // another user. The pid must be above 0 because kill takes 0 and negative numbers as process
    // groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM) && detail::ownerHoldsLock(fd);
}

// True when the file at `path` belongs to a live owner; false when it is missing or left behind.
bool heldByLiveOwner(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool alive = false;
    struct stat info {};
    // The size is checked before mapping because touching a mapped page beyond the end of the file
    // raises SIGBUS.
    if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= sizeof(RegisterFileImage)) {
        void* map = mmap(nullptr, sizeof(RegisterFileImage), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            alive = ownerIsAlive(*static_cast<RegisterFileImage*>(map), fd);
            munmap(map, sizeof(RegisterFileImage));
        }
    }
    close(fd);
    return alive;
}

RegisterFileImage& image(void* map) {
    return *static_cast<RegisterFileImage*>(map);
}

} // namespace

// A shared lock is refused only while someone holds an exclusive one, so drivers testing at the
// same time do not mistake each other for the owner. `fd` must come from its own open: on the
// owner's descriptor the test would convert the owner's lock and then drop it.
bool detail::ownerHoldsLock(int fd) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

std::unique_ptr<IoRegisterFile> IoRegisterFile::create(u32 device) {
    std::string path = detail::registerFilePath(device);
    if (path.empty())
        return nullptr;

    int fd = -1;
    // The second round is for the name that the first one freed by removing a dead owner's file.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // O_EXCL lets just one of several would-be owners create the name; the others get EEXIST.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            break;
        if (heldByLiveOwner(path)) {
            PORT_LOG_ERROR("iodriver", "the register file %s is held by a running board", path.c_str());
            return nullptr;
        }
        // Left behind by an owner that died: drivers still mapping it keep the old file.
        unlink(path.c_str());
    }
    if (fd < 0) {
        PORT_LOG_ERROR("iodriver", "cannot make the register file %s: %s", path.c_str(),
                       std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    fstat(fd, &info);
    void* map = MAP_FAILED;
    // ftruncate fills the new file with zeros, which gives registers of 0, write mode Store (0)
    // and an online word of 0 until the header is written.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, sizeof(RegisterFileImage)) == 0)
        map = mmap(nullptr, sizeof(RegisterFileImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved at once, since close and unlink may change errno before it is logged.
    int error = errno;
    if (map == MAP_FAILED) {
        close(fd);
        PORT_LOG_ERROR("iodriver", "cannot map the register file %s: %s", path.c_str(), std::strerror(error));
        unlink(path.c_str());
        return nullptr;
    }

    RegisterFileImage& file = image(map);
    file.header.registerBytes = kRegisterBytes;
    file.header.ownerPid = static_cast<u32>(getpid());
    std::memcpy(file.header.magic, detail::kRegisterFileMagic, sizeof file.header.magic);
    // Online goes last, by an atomic store: a driver that reads it set sees the finished header.
    detail::sharedWord(file.header.online).store(1);

    std::unique_ptr<IoRegisterFile> result(new IoRegisterFile);
    result->mMap = map;
    // Closing this descriptor would drop the lock, and drivers would then take the board for dead.
    result->mLockFd = fd;
    result->mPath = std::move(path);
    // Device and inode tell this file from a later one under the same path.
    result->mFileDevice = static_cast<u64>(info.st_dev);
    result->mFileInode = static_cast<u64>(info.st_ino);
    return result;
}

IoRegisterFile::~IoRegisterFile() {
    RegisterFileImage& file = image(mMap);
    // Drivers must see the board offline before the name and the lock go.
    detail::sharedWord(file.header.online).store(0);
    // Remove the name only while it is still ours (a later owner may have replaced it).
    struct stat named {};
    if (stat(mPath.c_str(), &named) == 0 && static_cast<u64>(named.st_dev) == mFileDevice &&
        static_cast<u64>(named.st_ino) == mFileInode)
        unlink(mPath.c_str());
    munmap(mMap, sizeof(RegisterFileImage));
    close(mLockFd);
}

// Offsets count bytes and the array counts words: the last register, 0x7FFC, is index 0x1FFF. The
// assert vanishes in NDEBUG builds, so the caller has to keep to valid offsets.
u32 IoRegisterFile::peek(u32 offset) const {
    assert(isRegister(offset));
    return detail::sharedWord(image(mMap).registers[offset / 4]).load();
}

void IoRegisterFile::poke(u32 offset, u32 value) {
    assert(isRegister(offset));
    detail::sharedWord(image(mMap).registers[offset / 4]).store(value);
}

// Lets update() retry: if it read 5 and a driver then made it 6, the exchange fails, `expected`
// becomes 6 and the change is worked out again from 6.
bool IoRegisterFile::compareExchange(u32 offset, u32& expected, u32 desired) {
    assert(isRegister(offset));
    return detail::sharedWord(image(mMap).registers[offset / 4]).compare_exchange_strong(expected, desired);
}

// Drivers load the mode on each write, so a change also reaches handles that are already open.
void IoRegisterFile::setWriteMode(u32 offset, IoRegisterWriteMode mode) {
    assert(isRegister(offset));
    std::atomic_ref<u8>(image(mMap).writeModes[offset / 4]).store(static_cast<u8>(mode));
}

// Stops drivers only; peek and poke do not look at this word.
void IoRegisterFile::setFailAccesses(bool fail) {
    detail::sharedWord(image(mMap).header.failAccesses).store(fail ? 1 : 0);
}

bool IoRegisterFile::failAccesses() const {
    return detail::sharedWord(image(mMap).header.failAccesses).load() != 0;
}

} // namespace port
