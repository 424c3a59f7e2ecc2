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
};
static_assert(sizeof(SerialLineSideband::Block) == 16);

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
    std::memcpy(block->magic, kMagic, sizeof kMagic);
    return std::unique_ptr<SerialLineSideband>(new SerialLineSideband(block));
}

std::unique_ptr<SerialLineSideband> SerialLineSideband::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    void* memory = nullptr;
    if (fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(sizeof(Block)))
        memory = mapFile(fd);
    ::close(fd);
    if (!memory) {
        PORT_LOG_ERROR("serial", "%s is not a line file", path.c_str());
        return nullptr;
    }
    auto* block = static_cast<Block*>(memory);
    if (std::memcmp(block->magic, kMagic, sizeof kMagic) != 0) {
        munmap(memory, sizeof(Block));
        PORT_LOG_ERROR("serial", "%s is not a line file", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<SerialLineSideband>(new SerialLineSideband(block));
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

} // namespace port
