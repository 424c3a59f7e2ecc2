#include "port/serial/serial_lines.h"

#include "port/sys/log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace port {

// The file's whole content. The lines are words so both processes may change them atomically.
struct SerialLineSideband::Block {
    char magic[8];
    u32 clearToSend;
    u32 requestToSend;
    u32 takenCounted; // 1 once the peer counts what it takes
    u32 taken;        // bytes the peer has read off the terminal
};
static_assert(sizeof(SerialLineSideband::Block) == 24);
// Files of an earlier layout end after the lines; their peer counts nothing.
constexpr off_t kLinesOnlySize = 16;

namespace {

constexpr char kMagic[8] = {'S', 'E', 'R', 'L', 'I', 'N', 'E', '1'};

void* mapFile(int fd) {
    void* memory =
        mmap(nullptr, sizeof(SerialLineSideband::Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

} // namespace

std::unique_ptr<SerialLineSideband> SerialLineSideband::create(const std::string& path) {
    // Never through a link: the file is rewritten, and a link could point at anything.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        PORT_LOG_ERROR("serial", "cannot create the line file %s: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    void* memory = nullptr;
    if (ftruncate(fd, sizeof(Block)) == 0)
        memory = mapFile(fd);
    ::close(fd);
    if (!memory) {
        PORT_LOG_ERROR("serial", "cannot map the line file %s", path.c_str());
        return nullptr;
    }
    auto* block = static_cast<Block*>(memory);
    __atomic_store_n(&block->clearToSend, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&block->requestToSend, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&block->takenCounted, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&block->taken, 0u, __ATOMIC_SEQ_CST);
    std::memcpy(block->magic, kMagic, sizeof kMagic);
    return std::unique_ptr<SerialLineSideband>(new SerialLineSideband(block));
}

std::unique_ptr<SerialLineSideband> SerialLineSideband::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    char magic[sizeof kMagic] = {};
    void* memory = nullptr;
    // The magic is checked before anything is mapped or grown: another program's file stays as it is.
    if (fstat(fd, &info) == 0 && info.st_size >= kLinesOnlySize &&
        pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
        std::memcmp(magic, kMagic, sizeof kMagic) == 0) {
        // An earlier layout grows by the count, which reads 0: not counted.
        if (info.st_size >= static_cast<off_t>(sizeof(Block)) || ftruncate(fd, sizeof(Block)) == 0)
            memory = mapFile(fd);
    }
    ::close(fd);
    if (!memory) {
        PORT_LOG_ERROR("serial", "%s is not a line file", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<SerialLineSideband>(new SerialLineSideband(static_cast<Block*>(memory)));
}

SerialLineSideband::~SerialLineSideband() {
    munmap(mBlock, sizeof(Block));
}

bool SerialLineSideband::clearToSend() const {
    return __atomic_load_n(&mBlock->clearToSend, __ATOMIC_SEQ_CST) != 0;
}

void SerialLineSideband::setClearToSend(bool raised) {
    __atomic_store_n(&mBlock->clearToSend, raised ? 1u : 0u, __ATOMIC_SEQ_CST);
}

bool SerialLineSideband::requestToSend() const {
    return __atomic_load_n(&mBlock->requestToSend, __ATOMIC_SEQ_CST) != 0;
}

void SerialLineSideband::setRequestToSend(bool raised) {
    __atomic_store_n(&mBlock->requestToSend, raised ? 1u : 0u, __ATOMIC_SEQ_CST);
}

void SerialLineSideband::startCountingTaken() {
    __atomic_store_n(&mBlock->taken, 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&mBlock->takenCounted, 1u, __ATOMIC_SEQ_CST);
}

void SerialLineSideband::addTaken(u32 bytes) {
    __atomic_fetch_add(&mBlock->taken, bytes, __ATOMIC_SEQ_CST);
}

bool SerialLineSideband::countsTaken() const {
    return __atomic_load_n(&mBlock->takenCounted, __ATOMIC_SEQ_CST) != 0;
}

u32 SerialLineSideband::taken() const {
    return __atomic_load_n(&mBlock->taken, __ATOMIC_SEQ_CST);
}

} // namespace port
