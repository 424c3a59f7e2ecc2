// jvsbus run as a child, as the link tests run it: what it refuses to start on, and replies too
// long for a frame's length byte.

#include "platform/arcade/jvs_frame.h"
#include "port/serial/serial_lines.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tools/common/tests/control_help_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

bool isLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string linkTarget(const std::string& path) {
    char target[512];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

struct StartCase {
    const char* what;
    // Puts what is found at the link path "bus" or at its line file "bus.lines".
    std::function<void(const TempFolder&)> prepare;
    bool withLink; // --link FOLDER/bus
    std::vector<std::string> moreArgs;
    int status; // the exit status; -1: the bus runs
    // What must hold once the program has ended.
    std::function<void(const TempFolder&)> check;
};

} // namespace

TEST(JvsBusStart, RefusesToReplaceWhatIsNotItsOwn) {
    const std::string kept = "keep me";
    auto keptAt = [kept](const char* name) {
        return [kept, name](const TempFolder& f) { EXPECT_EQ(f.read(name), kept) << name; };
    };
    // Someone else's file at `at`, or a link at `at` to one; they must stay.
    auto fileAt = [kept](const char* at) { return [kept, at](const TempFolder& f) { f.write(at, kept); }; };
    auto victimLinkAt = [kept](const char* at) {
        return [kept, at](const TempFolder& f) {
            f.write("victim", kept);
            ASSERT_EQ(symlink(f.path("victim").c_str(), f.path(at).c_str()), 0);
        };
    };
    auto victimLinkKept = [keptAt](const char* at) {
        return [keptAt, at](const TempFolder& f) {
            keptAt("victim")(f);
            EXPECT_EQ(linkTarget(f.path(at)), f.path("victim"));
        };
    };
    auto nothing = [](const TempFolder&) {};
    const StartCase cases[] = {
        {"a regular file at the link", fileAt("bus"), true, {}, 1, keptAt("bus")},
        {"a link to a regular file at the link", victimLinkAt("bus"), true, {}, 1, victimLinkKept("bus")},
        {"a folder at the link",
         [](const TempFolder& f) { f.makeFolder("bus"); },
         true,
         {},
         1,
         [](const TempFolder& f) { EXPECT_TRUE(std::filesystem::is_directory(f.path("bus"))); }},
        {"a link at the line file", victimLinkAt("bus.lines"), true, {}, 1, victimLinkKept("bus.lines")},
        {"another program's file at the line file", fileAt("bus.lines"), true, {}, 1, keptAt("bus.lines")},
        {"too many readers",
         nothing,
         true,
         {"--readers", "41"},
         2,
         [](const TempFolder& f) { EXPECT_FALSE(f.exists("bus.lines")); }},
        {"no link", nothing, false, {"--readers", "1"}, 2, nothing},
        // What an earlier run that was killed leaves behind is taken over.
        {"a terminal link of an earlier run",
         [](const TempFolder& f) { ASSERT_EQ(symlink("/dev/pts/999999", f.path("bus").c_str()), 0); },
         true,
         {},
         -1,
         [](const TempFolder& f) { EXPECT_FALSE(isLink(f.path("bus"))); }},
        {"a line file of an earlier run",
         [](const TempFolder& f) { ASSERT_TRUE(port::SerialLineSideband::create(f.path("bus.lines"))); },
         true,
         {},
         -1,
         [](const TempFolder& f) { EXPECT_FALSE(f.exists("bus.lines")); }},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder("jvsbus");
        c.prepare(folder);
        std::vector<std::string> args = {JVSBUS_PROGRAM};
        if (c.withLink)
            args.insert(args.end(), {"--link", folder.path("bus")});
        args.insert(args.end(), c.moreArgs.begin(), c.moreArgs.end());
        PeerProcess bus(args);
        if (c.status < 0) {
            ASSERT_GE(bus.waitForPrefix("ready"), 0);
            EXPECT_TRUE(isLink(folder.path("bus")));
            EXPECT_EQ(linkTarget(folder.path("bus")).rfind("/dev/pts/", 0), 0u);
            EXPECT_EQ(bus.command("quit"), "ok");
            EXPECT_EQ(bus.awaitExitStatus(5000), 0);
        } else {
            EXPECT_EQ(bus.awaitExitStatus(5000), c.status);
            EXPECT_LT(bus.waitForPrefix("ready", 0, 0), 0);
            EXPECT_NE(linkTarget(folder.path("bus")).rfind("/dev/pts/", 0), 0u);
        }
        c.check(folder);
    }
}

TEST(JvsBusControl, HelpListsEveryCommandOnOneLine) {
    TempFolder folder("jvsbus");
    PeerProcess bus({JVSBUS_PROGRAM, "--link", folder.path("bus"), "--readers", "1"});
    ASSERT_GE(bus.waitForPrefix("ready"), 0);
    expectHelpLists(bus, {"card", "present", "fault-reader", "output", "address", "node0", "delay", "bad-sum",
                          "status3", "silence", "unplug", "sync", "quit"});
    // The next command still gets its own answer.
    EXPECT_EQ(bus.command("sync"), "ok");
}

TEST(JvsBusControl, EveryCommandTheHelpListsIsTakenAndEveryExampleOfItsUsageAnswersOk) {
    PeerProcess usage({JVSBUS_PROGRAM, "--help"});
    ASSERT_EQ(usage.awaitExitStatus(5000), 0);
    TempFolder folder("jvsbus");
    PeerProcess bus({JVSBUS_PROGRAM, "--link", folder.path("bus"), "--readers", "1"});
    ASSERT_GE(bus.waitForPrefix("ready"), 0);
    tools_test::expectHelpMatchesParser(bus, usage.lines(), {"quit", "unplug"});
}

TEST(JvsBusControl, ADelayNamesAReaderAndAWholeNumberOfMilliseconds) {
    TempFolder folder("jvsbus");
    PeerProcess bus({JVSBUS_PROGRAM, "--link", folder.path("bus"), "--readers", "2"});
    ASSERT_GE(bus.waitForPrefix("ready"), 0);
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"delay 2 30", "ok"},
        {"delay 0 5", "ok"}, // the device at address 0
        {"delay 1 60000", "ok"},
        {"delay 3 30", "error no reader 3"},
        {"delay 1 60001", "error bad delay"},
        {"delay 1 -5", "error bad delay"},
        {"delay 1", "error bad delay"},
        {"delay x 5", "error bad delay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bus.command(c.line), c.answer) << c.line;
}

namespace {

// The master's end of the simulator's terminal, raw bytes.
class BusLine {
public:
    explicit BusLine(const std::string& path) : mFd(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~BusLine() {
        if (mFd >= 0)
            close(mFd);
    }
    bool isOpen() const { return mFd >= 0; }

    bool send(u8 address, const Bytes& payload) {
        u8 frame[kJvsMaxEncodedFrame];
        u32 size =
            jvsEncodeFrame(address, payload.data(), static_cast<u32>(payload.size()), frame, sizeof frame);
        return size > 0 && write(mFd, frame, size) == static_cast<ssize_t>(size);
    }
    // The payload of the next whole frame, waiting up to 5 s; empty on a time-out or a bad frame.
    Bytes reply() {
        JvsFrameDecoder decoder;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{mFd, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            u8 bytes[64];
            ssize_t got = read(mFd, bytes, sizeof bytes);
            for (ssize_t i = 0; i < got; ++i) {
                JvsFrameDecoder::Result result = decoder.feed(bytes[i]);
                if (result == JvsFrameDecoder::Result::Corrupt)
                    return {};
                if (result == JvsFrameDecoder::Result::Frame)
                    return Bytes(decoder.payload(), decoder.payload() + decoder.payloadSize());
            }
        }
        return {};
    }

private:
    int mFd;
};

} // namespace

TEST(JvsBusReplies, AReplyTooLongForItsLengthByteIsAnOverflow) {
    TempFolder folder("jvsbus");
    PeerProcess bus({JVSBUS_PROGRAM, "--link", folder.path("bus"), "--readers", "1"});
    ASSERT_GE(bus.waitForPrefix("ready"), 0);
    BusLine line(folder.path("bus"));
    ASSERT_TRUE(line.isOpen());
    ASSERT_TRUE(line.send(0xFF, {0xF1, 0x01}));
    ASSERT_EQ(line.reply(), (Bytes{0x01, 0x01}));

    struct Case {
        const char* what;
        Bytes request;
        u8 status;
        size_t size; // of the reply's payload
    };
    const Case cases[] = {
        // Status, report, then the switch bytes: 254 bytes, length byte 0xFF.
        {"a switch read that fills the frame", {0x26, 252}, 0x01, 254},
        {"one switch byte more", {0x26, 253}, 0x04, 1},
        {"eleven card reads", Bytes(11, 0x61), 0x04, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = bus.lineCount();
        ASSERT_TRUE(line.send(0x01, c.request));
        Bytes reply = line.reply();
        ASSERT_EQ(reply.size(), c.size);
        EXPECT_EQ(reply[0], c.status);
        EXPECT_EQ(bus.waitForPrefix("tx-overflow", from, c.status == 0x04 ? 5000 : 0) >= 0, c.status == 0x04);
    }
}

// The line file tells the port what of its output the bus has read, so a request still on its way
// is not taken for a device's silence: the count runs from the bus's start and grows by every byte
// taken off the line, answered or not.
TEST(JvsBusReplies, TheLineFileCountsEveryByteTheBusTookOffTheLine) {
    TempFolder folder("jvsbus");
    PeerProcess bus({JVSBUS_PROGRAM, "--link", folder.path("bus"), "--readers", "1"});
    ASSERT_GE(bus.waitForPrefix("ready"), 0);
    std::unique_ptr<port::SerialLineSideband> lines =
        port::SerialLineSideband::open(folder.path("bus.lines"));
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->countsTaken());
    EXPECT_EQ(lines->taken(), 0u);
    BusLine line(folder.path("bus"));
    ASSERT_TRUE(line.isOpen());
    ASSERT_TRUE(line.send(0xFF, {0xF1, 0x01})); // 6 bytes on the line
    ASSERT_EQ(line.reply(), (Bytes{0x01, 0x01}));
    EXPECT_EQ(lines->taken(), 6u);
    // A frame to an address nobody has goes unanswered and still counts.
    ASSERT_TRUE(line.send(0x07, {0x26, 0x01})); // 6 bytes
    ASSERT_TRUE(line.send(0x01, {0x26, 0x01})); // 6 bytes, answered
    ASSERT_EQ(line.reply(), (Bytes{0x01, 0x01, 0x00}));
    EXPECT_EQ(lines->taken(), 18u);
}
