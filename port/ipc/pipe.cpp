/*
 * Carries named pipes over Unix domain sockets, with a server that accepts clients and an end
 * object for each side of a connection. All sockets are non-blocking: waiting is done in one poll
 * helper that also watches an eventfd, through which another thread can interrupt a blocked call.
 * Timeouts are measured from the start of a call, so retries do not extend them. Message mode
 * keeps message boundaries and holds back the rest of a message that is larger than the reader's
 * buffer, while byte mode passes a plain stream.
 */
#include "port/ipc/pipe.h"

#include "port/ipc/runtime_folder.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace port {
namespace {

// Asks for large socket buffers so long messages fit (the kernel caps the request).
constexpr int kSocketBufferBytes = 4 << 20;

// Both sides must choose the same mode, since connecting a socket of one type to a listener of the
// other fails with EPROTOTYPE.
int socketType(PipeMode mode) {
    return mode == PipeMode::Message ? SOCK_SEQPACKET : SOCK_STREAM;
}

// A socket address for `path`. A path too long for sun_path is reached through the folder's
// descriptor under /proc, which `folderFd` then holds open; -1 when even that does not fit.
bool socketAddress(const std::string& path, sockaddr_un* address, int* folderFd) {
    *folderFd = -1;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::string target = path;
    // The comparison includes equality because the terminating zero needs a byte too: with a
    // 108-byte sun_path, 107 characters fit and 108 do not.
    if (target.size() >= sizeof(address->sun_path)) {
        size_t slash = path.rfind('/');
        std::string folder = path.substr(0, slash);
        *folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*folderFd < 0)
            return false;
        // For a folder opened as descriptor 7, a path ending in "/pipe.x" becomes
        // "/proc/self/fd/7/pipe.x". The name is resolved by connect or bind, so the caller may
        // close the descriptor only after that call.
        target = "/proc/self/fd/" + std::to_string(*folderFd) + path.substr(slash);
        if (target.size() >= sizeof(address->sun_path)) {
            ::close(*folderFd);
            *folderFd = -1;
            return false;
        }
    }
    std::memcpy(address->sun_path, target.c_str(), target.size() + 1);
    return true;
}

// Waits for `events` on `fd` or for the interrupt descriptor. 1 ready, 0 timed out, -1
// interrupted, -2 failed (errno set).
int waitFor(int fd, short events, int interruptFd, u32 timeoutMs, short* revents) {
    u32 start = millisecondTime();
    for (;;) {
        int waitMs = -1;
        if (timeoutMs != kWaitInfinite) {
            // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives
            // 32 ms. It is worked out again on each pass, so signals that break off the poll do
            // not restart the timeout.
            u32 spent = millisecondTime() - start;
            waitMs = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        pollfd fds[2] = {{fd, events, 0}, {interruptFd, POLLIN, 0}};
        int n = poll(fds, 2, waitMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -2;
        // Tested before the other descriptor, so an interrupt wins even when data is ready at the
        // same moment.
        if (fds[1].revents != 0)
            return -1;
        if (n == 0)
            return 0;
        *revents = fds[0].revents;
        return 1;
    }
}

PipeResult result(PipeStatus status, u32 bytes = 0, int error = 0) {
    return PipeResult{status, bytes, error};
}

// Separates a peer that has gone from other failures, so callers can treat the first as a normal
// end of the connection; the errno value is kept in both cases.
PipeResult fromErrno(int error) {
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
        return result(PipeStatus::Broken, 0, error);
    return result(PipeStatus::Failed, 0, error);
}

class SocketPipeEnd final : public PipeEnd {
public:
    // Takes ownership of the socket at once, so it is closed by the destructor even when the
    // eventfd could not be made. The buffer request is best effort, and maxMessageBytes asks what
    // was really granted.
    SocketPipeEnd(int fd, PipeMode mode) : mFd(fd), mMode(mode), mInterruptFd(eventfd(0, EFD_CLOEXEC)) {
        setsockopt(mFd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof(kSocketBufferBytes));
    }
    ~SocketPipeEnd() override {
        ::close(mFd);
        if (mInterruptFd >= 0)
            ::close(mInterruptFd);
    }

    // A constructor cannot return failure, so whoever creates an end must test this before handing
    // it out.
    bool valid() const { return mInterruptFd >= 0; }

    // Returns at most one message, or part of one, per call. An interrupt is tested first, so
    // held-back bytes are not delivered after it; otherwise they are served before anything new is
    // taken from the socket, which keeps the order.
    PipeResult read(void* buffer, u32 capacity, u32 timeoutMs) override {
        if (mInterrupted)
            return result(PipeStatus::Interrupted);
        // A zero-length receive on a stream returns 0, which would be mistaken below for the peer
        // closing.
        if (capacity == 0)
            return result(PipeStatus::Failed, 0, EINVAL);
        // The rest of a message handed out in parts (reader thread only).
        if (mPendingOffset < mPending.size())
            return takePending(buffer, capacity);

        short revents = 0;
        int ready = waitFor(mFd, POLLIN, mInterruptFd, timeoutMs, &revents);
        if (ready == 0)
            return result(PipeStatus::TimedOut);
        if (ready == -1)
            return result(PipeStatus::Interrupted);
        if (ready == -2)
            return fromErrno(errno);

        if (mMode == PipeMode::Byte) {
            ssize_t n = recv(mFd, buffer, capacity, MSG_DONTWAIT);
            if (n > 0)
                return result(PipeStatus::Ok, static_cast<u32>(n));
            if (n == 0)
                return result(PipeStatus::Broken);
            return errno == EAGAIN ? result(PipeStatus::TimedOut) : fromErrno(errno);
        }

        // The kernel tells the whole message's length; a message longer than the buffer is
        // taken whole and handed out in parts, as a message-mode pipe does.
        ssize_t length = recv(mFd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0)
            return errno == EAGAIN ? result(PipeStatus::TimedOut) : fromErrno(errno);
        // The length alone cannot tell the two cases apart, which is why the wait passes back its
        // event bits.
        if (length == 0) {
            // End of stream, or an empty message, which is taken out and given as 0 bytes.
            if ((revents & POLLHUP) != 0)
                return result(PipeStatus::Broken);
            recv(mFd, buffer, capacity, MSG_DONTWAIT);
            return result(PipeStatus::Ok, 0);
        }
        // A message that exactly fills the buffer is complete and gives Ok, not MoreData.
        if (static_cast<size_t>(length) <= capacity) {
            ssize_t n = recv(mFd, buffer, capacity, MSG_DONTWAIT);
            if (n < 0)
                return fromErrno(errno);
            return result(PipeStatus::Ok, static_cast<u32>(n));
        }
        // A single receive consumes the whole message and drops what does not fit, so the buffer
        // must be grown to the full length before receiving.
        mPending.resize(static_cast<size_t>(length));
        ssize_t n = recv(mFd, mPending.data(), mPending.size(), MSG_DONTWAIT);
        if (n < 0) {
            mPending.clear();
            return fromErrno(errno);
        }
        mPending.resize(static_cast<size_t>(n));
        mPendingOffset = 0;
        return takePending(buffer, capacity);
    }

    // Tries to send first and waits only when the socket is full, so a timeout of 0 still makes an
    // attempt. In byte mode a timeout or interrupt can leave part of the data sent: if 60 of 100
    // bytes were accepted, the result is TimedOut with 60, and the caller should continue from
    // there.
    PipeResult write(const void* data, u32 size, u32 timeoutMs) override {
        if (mInterrupted)
            return result(PipeStatus::Interrupted);
        const u8* bytes = static_cast<const u8*>(data);
        u32 done = 0;
        u32 start = millisecondTime();
        // An empty write means nothing in a stream, but in message mode it goes on to send a real
        // message of 0 bytes.
        if (size == 0 && mMode == PipeMode::Byte)
            return result(PipeStatus::Ok);
        for (;;) {
            // A message goes whole or not at all; a byte stream may take it in pieces.
            ssize_t n = send(mFd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                done += static_cast<u32>(n);
                if (done >= size)
                    break;
                continue;
            }
            // Besides retrying, this relies on MSG_NOSIGNAL above: a closed peer shows up as EPIPE
            // and becomes Broken, where the default SIGPIPE would end the process.
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return fromErrno(errno);
            u32 left = kWaitInfinite;
            if (timeoutMs != kWaitInfinite) {
                u32 spent = millisecondTime() - start;
                // The time left counts from the start of the whole write, so a slow reader that
                // frees a little room at a time cannot stretch it.
                left = spent >= timeoutMs ? 0 : timeoutMs - spent;
            }
            short revents = 0;
            int ready = waitFor(mFd, POLLOUT, mInterruptFd, left, &revents);
            if (ready == 0)
                return result(PipeStatus::TimedOut, done);
            if (ready == -1)
                return result(PipeStatus::Interrupted, done);
            if (ready == -2)
                return fromErrno(errno);
        }
        return result(PipeStatus::Ok, done);
    }

    u32 maxMessageBytes() const override {
        if (mMode == PipeMode::Byte)
            return ~0u;
        // The kernel refuses a datagram longer than its send buffer less a small reserve, and one
        // whose linear part it cannot allocate: past a mebibyte that depends on free memory.
        constexpr int kKernelReserve = 32;
        constexpr u32 kReliableMessageBytes = 1 << 20;
        int buffer = 0;
        socklen_t length = sizeof(buffer);
        if (getsockopt(mFd, SOL_SOCKET, SO_SNDBUF, &buffer, &length) != 0 || buffer <= kKernelReserve)
            return 0;
        // A reported buffer of 212992 bytes gives 212960, while one of 4 MiB is capped at 1048576.
        return std::min(static_cast<u32>(buffer - kKernelReserve), kReliableMessageBytes);
    }

    void interrupt() override {
        // The flag stops later reads and writes at their start, and the eventfd wakes those
        // already waiting. The eventfd is never read, so it stays ready for every waiter and the
        // interrupt is permanent for this end.
        mInterrupted = true;
        u64 one = 1;
        ssize_t ignored = ::write(mInterruptFd, &one, sizeof(one));
        (void)ignored;
    }

    PipeMode mode() const override { return mMode; }

private:
    // Expects unread bytes to exist. With 10 bytes pending and a capacity of 4, successive calls
    // give MoreData with 4, MoreData with 4, then Ok with 2.
    PipeResult takePending(void* buffer, u32 capacity) {
        size_t left = mPending.size() - mPendingOffset;
        u32 n = left < capacity ? static_cast<u32>(left) : capacity;
        std::memcpy(buffer, mPending.data() + mPendingOffset, n);
        mPendingOffset += n;
        if (mPendingOffset < mPending.size())
            return result(PipeStatus::MoreData, n);
        mPending.clear();
        // Clearing keeps the allocation, so this asks for the memory of a large message to be
        // given back rather than held for the life of the connection.
        mPending.shrink_to_fit();
        mPendingOffset = 0;
        return result(PipeStatus::Ok, n);
    }

    int mFd;
    PipeMode mMode;
    int mInterruptFd;
    std::atomic<bool> mInterrupted{false};
    std::vector<u8> mPending;
    size_t mPendingOffset = 0;
};

// Connects a non-blocking socket of `mode` to `path`; the socket, or -1 with errno set.
int connectSocket(const std::string& path, PipeMode mode) {
    sockaddr_un address{};
    int folderFd = -1;
    if (!socketAddress(path, &address, &folderFd)) {
        // Any failure to build the address is reported this way, and neither caller takes it for a
        // busy server or a leftover socket file.
        errno = ENAMETOOLONG;
        return -1;
    }
    // On a non-blocking Unix socket connect does not wait: it succeeds, or fails with EAGAIN when
    // the server's backlog is full. Both callers depend on seeing that error.
    int fd = socket(AF_UNIX, socketType(mode) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int error = 0;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
    } else if (fd < 0) {
        error = errno;
    }
    if (folderFd >= 0)
        ::close(folderFd);
    // Restored last, because the close calls above may overwrite errno and the callers choose
    // their next step by it.
    errno = error;
    return fd;
}

// Owns the listening socket and, by inode number, the socket file it was bound to.
class SocketPipeServer final : public PipeServer {
public:
    SocketPipeServer(int fd, PipeMode mode, std::string path, ino_t inode)
        : mFd(fd), mMode(mode), mPath(std::move(path)), mInode(inode), mInterruptFd(eventfd(0, EFD_CLOEXEC)) {
    }
    ~SocketPipeServer() override {
        ::close(mFd);
        if (mInterruptFd >= 0)
            ::close(mInterruptFd);
        // Remove the name only while it is still ours.
        struct stat info {};
        // If the file was removed and another server has bound the same path, the inode normally
        // differs and the newcomer's name is left alone.
        if (lstat(mPath.c_str(), &info) == 0 && info.st_ino == mInode)
            unlink(mPath.c_str());
    }

    bool valid() const { return mInterruptFd >= 0; }

    // Gives one connected end per call, or null with the reason in status, which may itself be
    // null. The timeout covers the whole call, including clients that vanish before they are
    // accepted.
    std::unique_ptr<PipeEnd> accept(u32 timeoutMs, PipeStatus* status) override {
        PipeStatus ignored;
        PipeStatus& outcome = status ? *status : ignored;
        u32 start = millisecondTime();
        for (;;) {
            u32 left = kWaitInfinite;
            if (timeoutMs != kWaitInfinite) {
                u32 spent = millisecondTime() - start;
                left = spent >= timeoutMs ? 0 : timeoutMs - spent;
            }
            short revents = 0;
            int ready = waitFor(mFd, POLLIN, mInterruptFd, left, &revents);
            if (ready <= 0) {
                outcome = ready == 0    ? PipeStatus::TimedOut
                          : ready == -1 ? PipeStatus::Interrupted
                                        : PipeStatus::Failed;
                return nullptr;
            }
            // The listener is non-blocking, so losing a client to another thread returns EAGAIN
            // here instead of blocking past the timeout and out of reach of an interrupt. Accepted
            // sockets do not inherit that setting and need the flag of their own.
            int client = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                // Another thread took this client first, or it gave up: wait for the next.
                if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR)
                    continue;
                outcome = PipeStatus::Failed;
                return nullptr;
            }
            auto end = std::make_unique<SocketPipeEnd>(client, mMode);
            // Dropping the rejected end also closes the client's socket, since the end already
            // owns it.
            if (!end->valid()) {
                outcome = PipeStatus::Failed;
                return nullptr;
            }
            outcome = PipeStatus::Ok;
            return end;
        }
    }

    void interrupt() override {
        // No separate flag is needed: nobody reads the eventfd, so it stays ready and later
        // accepts are interrupted as well, even with clients waiting.
        u64 one = 1;
        ssize_t ignored = ::write(mInterruptFd, &one, sizeof(one));
        (void)ignored;
    }

private:
    int mFd;
    PipeMode mMode;
    std::string mPath;
    ino_t mInode;
    int mInterruptFd;
};

} // namespace

std::unique_ptr<PipeServer> createPipeServer(const std::string& name, PipeMode mode, u32 backlog) {
    std::string path = runtimeObjectPath("pipe", name);
    if (path.empty())
        return nullptr;

    // A socket file nobody listens on is left from a process that has gone.
    int probe = connectSocket(path, mode);
    if (probe >= 0) {
        ::close(probe);
        PORT_LOG_ERROR("ipc", "the pipe \"%s\" is already served", name.c_str());
        return nullptr;
    }
    if (errno == ECONNREFUSED || errno == EPROTOTYPE) {
        struct stat info {};
        // Connecting to an ordinary file is refused too, so the type is checked and only a socket
        // is removed. The leftover has to go because bind fails when the path already exists.
        if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            unlink(path.c_str());
    } else if (errno == EAGAIN) {
        // A full backlog proves that someone is listening, so the name must not be taken over.
        PORT_LOG_ERROR("ipc", "the pipe \"%s\" is already served", name.c_str());
        return nullptr;
    }

    sockaddr_un address{};
    int folderFd = -1;
    if (!socketAddress(path, &address, &folderFd)) {
        PORT_LOG_ERROR("ipc", "the pipe path %s is too long", path.c_str());
        return nullptr;
    }
    int fd = socket(AF_UNIX, socketType(mode) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // bind creates the socket file and listen makes it connectable, in that order. A backlog of 0
    // is raised to 1.
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(fd, static_cast<int>(backlog == 0 ? 1 : backlog)) == 0;
    // Saved before closing the folder descriptor can change errno.
    int error = errno;
    if (folderFd >= 0)
        ::close(folderFd);
    struct stat info {};
    // Records which file was just created, so the server can recognise it at destruction. The full
    // path is fine here, as the sun_path limit applies only to socket addresses.
    if (ok)
        ok = lstat(path.c_str(), &info) == 0;
    if (!ok) {
        PORT_LOG_ERROR("ipc", "cannot serve the pipe \"%s\": %s", name.c_str(), std::strerror(error));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    auto server = std::make_unique<SocketPipeServer>(fd, mode, path, info.st_ino);
    // The server already owns the socket and its file, so discarding it here closes the one and
    // removes the other.
    if (!server->valid())
        return nullptr;
    return server;
}

// Waits only for a busy server, not for one to appear: a name nobody serves gives null at once,
// whatever the timeout.
std::unique_ptr<PipeEnd> connectPipe(const std::string& name, PipeMode mode, u32 timeoutMs) {
    std::string path = runtimeObjectPath("pipe", name);
    if (path.empty())
        return nullptr;
    u32 start = millisecondTime();
    for (;;) {
        int fd = connectSocket(path, mode);
        if (fd >= 0) {
            auto end = std::make_unique<SocketPipeEnd>(fd, mode);
            if (!end->valid())
                return nullptr;
            return end;
        }
        // Only a full backlog is worth waiting for: the server exists and is busy.
        if (errno != EAGAIN)
            return nullptr;
        // Checked after an attempt, so a timeout of 0 still tries once.
        if (timeoutMs != kWaitInfinite && millisecondTime() - start >= timeoutMs)
            return nullptr;
        // A failed connect leaves no descriptor that could signal room in the backlog, so the
        // attempt is repeated with a new socket after a short pause.
        sleepMs(1);
    }
}

} // namespace port
