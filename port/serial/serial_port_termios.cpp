/*
 * Opens a terminal device by port name and gives it back as a raw, exclusively held port. The name
 * is first turned into a path through environment settings, then the device is locked, switched to
 * raw mode and asked for modem lines; when it has none, a shared line file takes their place.
 * Reads and writes go through a non-blocking descriptor, with poll() doing the waiting. What the
 * port wrote, set against what the line file's peer says it took, gives the bytes still under way,
 * so the peer has to start counting before the port is opened.
 */
#include "port/serial/serial_lines.h"
#include "port/serial/serial_port.h"
#include "port/serial/serial_trace.h"

#include "port/sys/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace port {
namespace {

// Limits one wait for room, not a whole write: after progress the next wait gets the full time
// again.
constexpr int kWriteStallMs = 1000;

// Letter case is kept and the test is plain ASCII, whatever the locale. Different names can end in
// the same setting: "a-b" and "a.b" both give a_b.
std::string settingName(const char* prefix, const std::string& portName) {
    std::string name = prefix;
    for (char c : portName) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name;
}

// A variable set to nothing counts as unset. The pointer refers to the environment itself, so
// callers copy it into a string at once.
const char* setting(const char* prefix, const std::string& portName) {
    const char* value = std::getenv(settingName(prefix, portName).c_str());
    return value && *value ? value : nullptr;
}

// B0 stands for an unsupported speed, as 12345 gives. On a terminal B0 asks for a hang-up, so
// openSerialPort must refuse it before it reaches the line settings.
speed_t speedOf(u32 baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

class TermiosSerialPort final : public SerialPort {
public:
    // Takes over the descriptor, already locked and set up. Whether the peer counts is looked up
    // here once; a peer that starts counting later is not noticed by this object.
    TermiosSerialPort(int fd, bool modemLines, std::unique_ptr<SerialLineSideband> sideband)
        : mFd(fd), mModemLines(modemLines), mSideband(std::move(sideband)) {
        // The peer's count runs from its start; what this port sent is measured from here.
        mPeerCounts = mSideband && mSideband->countsTaken();
        mTakenBase = mPeerCounts ? mSideband->taken() : 0;
    }
    ~TermiosSerialPort() override {
        // Closing alone would keep the lock while a duplicate of the descriptor, such as one
        // inherited by a forked child, stays open.
        flock(mFd, LOCK_UN);
        ::close(mFd);
    }

    // An empty buffer returns early because a zero-length read gives 0, which the code below takes
    // for a dead port.
    s32 read(u8* buffer, u32 capacity, u32 timeoutMs) override {
        if (capacity == 0)
            return 0;
        const bool traced = serialTraceOn();
        const u64 since = traced ? serialTraceMicros() : 0;
        // The run-queue delay is sampled before and after a wait, so that a time-out line can tell
        // a silent device from a thread that was ready but got no processor.
        const u64 delayed = traced && timeoutMs > 0 ? serialTraceRunDelayMicros() : 0;
        for (;;) {
            pollfd entry{mFd, POLLIN, 0};
            int ready = poll(&entry, 1, static_cast<int>(timeoutMs));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return -1;
            if (ready == 0) {
                if (traced && timeoutMs > 0)
                    serialTrace("port", "timeout", nullptr, 0, "wait=%u took=%llu runq=%llu", timeoutMs,
                                static_cast<unsigned long long>(serialTraceMicros() - since),
                                static_cast<unsigned long long>(serialTraceRunDelayMicros() - delayed));
                return 0;
            }
            ssize_t got = ::read(mFd, buffer, capacity);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // A pseudo-terminal whose other end has gone reads as an error or an end.
            if (got <= 0)
                return -1;
            if (traced)
                serialTrace("port", "read", buffer, static_cast<s32>(got), "wait=%u took=%llu", timeoutMs,
                            static_cast<unsigned long long>(serialTraceMicros() - since));
            return static_cast<s32>(got);
        }
    }

    // The trace line is written before the first attempt, so a write that fails later still shows
    // up.
    bool write(const u8* data, u32 length) override {
        serialTrace("port", "write", data, static_cast<s32>(length), nullptr);
        u32 done = 0;
        while (done < length) {
            ssize_t put = ::write(mFd, data + done, length - done);
            if (put > 0) {
                done += static_cast<u32>(put);
                // Counted per piece and not at the end: if a later piece fails, the bytes that did
                // go out are still part of the balance in unsentBytes().
                mWritten += static_cast<u32>(put);
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno != EAGAIN)
                return false;
            // Reached when the driver took nothing. An interrupted wait goes back to the write; a
            // wait that runs out gives up, possibly with part of the data already sent.
            pollfd entry{mFd, POLLOUT, 0};
            int ready = poll(&entry, 1, kWriteStallMs);
            if (ready == 0 || (ready < 0 && errno != EINTR))
                return false;
        }
        return true;
    }

    // The line file, when there is one, outranks the device. A failed ioctl falls through to the
    // answer for a port without lines.
    bool clearToSend() override {
        if (mSideband)
            return mSideband->clearToSend();
        int lines = 0;
        if (mModemLines && ioctl(mFd, TIOCMGET, &lines) == 0)
            return (lines & TIOCM_CTS) != 0;
        // Without lines the bus looks terminated: nothing waits for an address.
        return true;
    }

    void setRequestToSend(bool raised) override {
        if (mSideband) {
            mSideband->setRequestToSend(raised);
            return;
        }
        if (mModemLines) {
            int line = TIOCM_RTS;
            ioctl(mFd, raised ? TIOCMBIS : TIOCMBIC, &line);
        }
    }

    // The flushed bytes will not be counted by the peer, so the balance is closed by hand. With a
    // base of 7 and a count of 11, mWritten becomes 4 and unsentBytes() gives 0.
    void purge() override {
        tcflush(mFd, TCIOFLUSH);
        if (mPeerCounts)
            mWritten = mSideband->taken() - mTakenBase;
    }

    // Unsigned differences survive the wrap: with a base of 0xFFFFFFFE and a count of 2 the peer
    // took 4, so 10 written leave 6. Read as signed, 10 written against 13 taken is -3 and gives 0
    // instead of a huge number.
    u32 unsentBytes() override {
        if (mPeerCounts) {
            // Both counts wrap; the peer may also read bytes an earlier user of the port left.
            const s32 left = static_cast<s32>(mWritten - (mSideband->taken() - mTakenBase));
            return left > 0 ? static_cast<u32>(left) : 0;
        }
        int queued = 0;
        return ioctl(mFd, TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<u32>(queued) : 0;
    }

private:
    int mFd;
    bool mModemLines;
    // Null when the device has modem lines of its own, or when no line file could be opened.
    std::unique_ptr<SerialLineSideband> mSideband;
    bool mPeerCounts = false;
    // The peer's count when this port was opened. It may already include bytes of an earlier user.
    u32 mTakenBase = 0;
    u32 mWritten = 0; // bytes this port wrote, wrapping
};

} // namespace

std::string serialDevicePath(const std::string& portName) {
    if (portName.empty())
        return {};
    if (const char* mapped = setting("SERIAL_PORT_", portName))
        return mapped;
    // COM1 gives /dev/ttyS0 and COM256 gives /dev/ttyS255. COM0, COM257, COM2x and a number too
    // large to parse stay as they are and are used as a path.
    if (portName.size() > 3 && (portName.compare(0, 3, "COM") == 0 || portName.compare(0, 3, "com") == 0)) {
        unsigned number = 0;
        const char* first = portName.data() + 3;
        const char* last = portName.data() + portName.size();
        auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc() && end == last && number >= 1 && number <= 256)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return portName;
}

// A path from the setting is returned without checking that it exists. The default is built from
// the device path as named, so for a link the file is looked for beside the link, not beside its
// target.
std::string serialLinesPath(const std::string& portName) {
    if (const char* mapped = setting("SERIAL_LINES_", portName))
        return mapped;
    std::string beside = serialDevicePath(portName) + ".lines";
    return access(beside.c_str(), F_OK) == 0 ? beside : std::string();
}

std::unique_ptr<SerialPort> openSerialPort(const std::string& portName, u32 baud) {
    std::string path = serialDevicePath(portName);
    speed_t speed = speedOf(baud);
    if (path.empty() || speed == B0) {
        PORT_LOG_ERROR("serial", "cannot open \"%s\": no device or an unsupported speed %u", portName.c_str(),
                       baud);
        return nullptr;
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK keeps
    // the open from waiting for a carrier and makes a full driver answer EAGAIN, which write()
    // turns into a limited wait.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        PORT_LOG_ERROR("serial", "cannot open \"%s\" (%s): %s", portName.c_str(), path.c_str(),
                       std::strerror(errno));
        return nullptr;
    }
    // Logs before closing, since close() may change errno. Usable until the port object below
    // takes over the descriptor.
    auto fail = [&](const char* step) -> std::unique_ptr<SerialPort> {
        PORT_LOG_ERROR("serial", "cannot set up \"%s\" (%s): %s: %s", portName.c_str(), path.c_str(), step,
                       std::strerror(errno));
        ::close(fd);
        return nullptr;
    };
    // Not shared: the advisory lock keeps out other programs of ours, TIOCEXCL everyone else.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail("the device is in use");
    ioctl(fd, TIOCEXCL);

    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return fail("not a terminal");
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    mode.c_iflag &= ~(IXON | IXOFF | IXANY);
    // A read returns at once with what is there; waiting is left to poll().
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (cfsetispeed(&mode, speed) != 0 || cfsetospeed(&mode, speed) != 0 ||
        tcsetattr(fd, TCSANOW, &mode) != 0)
        return fail("line settings");
    // Drops what arrived before the raw settings took effect.
    tcflush(fd, TCIOFLUSH);

    int lines = 0;
    // A pseudo-terminal refuses this request, which is how a device without modem lines is
    // recognised.
    bool modemLines = ioctl(fd, TIOCMGET, &lines) == 0;
    std::unique_ptr<SerialLineSideband> sideband;
    if (!modemLines) {
        std::string linesPath = serialLinesPath(portName);
        if (!linesPath.empty())
            sideband = SerialLineSideband::open(linesPath);
        if (!sideband)
            PORT_LOG_WARNING("serial", "\"%s\" (%s) has no modem lines; clear-to-send reads raised",
                             portName.c_str(), path.c_str());
    }
    return std::make_unique<TermiosSerialPort>(fd, modemLines, std::move(sideband));
}

} // namespace port
