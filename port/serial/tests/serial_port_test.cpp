/*
 * Runs the serial port against real pseudo-terminals, with the test playing the device at the far
 * end. Settings in the environment lead the port name TEST to the terminal, directly or through a
 * link that has a line file beside it. The cases cover name mapping, byte transfer, refused opens,
 * modem lines, and the count of unsent bytes together with the line file's two layouts.
 */
#include "port/serial/serial_lines.h"
#include "port/serial/serial_port.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A pseudo-terminal whose far end the test holds; the port under test opens its near end.
struct Terminal {
    // Stays -1 when no terminal could be had, which the destructor checks before closing.
    int master = -1;
    std::string slave;
    // A failure is recorded but does not stop the test; `slave` then stays empty.
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        // ptsname() may reuse its buffer at the next call, so the name is kept as a string.
        slave = ptsname(master);
    }
    ~Terminal() {
        if (master >= 0)
            close(master);
    }
};

// A pseudo-terminal behind a link with its line file beside it, as the bus simulator makes them;
// the test holds the far end and the peer's side of the line file.
struct LinedTerminal {
    // The order of the members matters: `link` is built from `folder`, and the constructor body
    // needs the terminal's name. On the way out the peer's mapping goes first and the terminal
    // last.
    Terminal terminal;
    TempFolder folder{"serial"};
    std::string link = folder.path("bus");
    std::unique_ptr<port::SerialLineSideband> peer;
    LinedTerminal() {
        // The link gives the line file a folder to live in, since ordinary files cannot be created
        // next to the terminal under /dev/pts.
        if (symlink(terminal.slave.c_str(), link.c_str()) != 0)
            ADD_FAILURE() << "no link to the terminal";
        peer = port::SerialLineSideband::create(link + ".lines");
        if (!peer)
            ADD_FAILURE() << "no line file";
    }
};

} // namespace

TEST(SerialPort, PortNamesMapToDevicePaths) {
    // The COM2 row below holds only while SERIAL_PORT_COM2 is unset or empty.
    ScopedEnv com2("SERIAL_PORT_COM2");
    ScopedEnv com9("SERIAL_PORT_COM9");
    struct Case {
        const char* name;
        const char* path;
    };
    // COM0 is outside the range of 1 to 256 and COM2x has a character left after its number, so
    // both come back unchanged.
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"com10", "/dev/ttyS9"},
        {"COM0", "COM0"},
        {"COM2x", "COM2x"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port::serialDevicePath(c.name), c.path) << c.name;
    // A setting wins over the COM rule, which would have given /dev/ttyS8.
    com9.set("/tmp/bus");
    EXPECT_EQ(port::serialDevicePath("COM9"), "/tmp/bus");
    // Characters a variable name cannot hold become '_'.
    ScopedEnv devX("SERIAL_PORT__dev_x", "/tmp/other");
    EXPECT_EQ(port::serialDevicePath("/dev/x"), "/tmp/other");
}

TEST(SerialPort, MovesBytesBothWaysAndTimesOut) {
    Terminal terminal;
    ScopedEnv device("SERIAL_PORT_TEST", terminal.slave);
    std::unique_ptr<port::SerialPort> serial = port::openSerialPort("TEST", 115200);
    ASSERT_TRUE(serial);

    u8 buffer[16];
    // First without waiting, then with a wait that runs out: both are time-outs and must give 0,
    // not the -1 of a failed port.
    EXPECT_EQ(serial->read(buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(serial->read(buffer, sizeof buffer, 20), 0);

    // Raw: no byte is translated or eaten (CR, NL, XON, XOFF, 0xFF, NUL).
    const std::vector<u8> out = {0xE0, 0x0D, 0x0A, 0x11, 0x13, 0xFF, 0x00, 0x03};
    ASSERT_TRUE(serial->write(out.data(), static_cast<u32>(out.size())));
    std::vector<u8> seen(out.size());
    size_t got = 0;
    // The terminal may hand the bytes over in pieces, so they are collected until all 8 are there.
    while (got < seen.size()) {
        ssize_t n = read(terminal.master, seen.data() + got, seen.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(seen, out);

    // The same bytes the other way, to check the input side of the raw mode, where XON and XOFF
    // would otherwise be swallowed and CR could become NL.
    ASSERT_EQ(write(terminal.master, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    std::vector<u8> in;
    while (in.size() < out.size()) {
        s32 n = serial->read(buffer, sizeof buffer, 500);
        ASSERT_GT(n, 0);
        in.insert(in.end(), buffer, buffer + n);
    }
    EXPECT_EQ(in, out);
}

TEST(SerialPort, OpenRefusesAMissingDeviceASecondOpenAndABadSpeed) {
    TempFolder folder("serial");
    // The setting names a path inside the fresh folder at which nothing was created.
    ScopedEnv device("SERIAL_PORT_TEST", folder.path("none"));
    EXPECT_FALSE(port::openSerialPort("TEST", 115200));

    Terminal terminal;
    device.set(terminal.slave);
    // The speed is refused before the device is opened, so this attempt leaves no lock behind to
    // disturb the next one.
    EXPECT_FALSE(port::openSerialPort("TEST", 12345));
    std::unique_ptr<port::SerialPort> first = port::openSerialPort("TEST", 115200);
    ASSERT_TRUE(first);
    // The lock belongs to the open file and not to the process, so a second open conflicts even
    // from within the same program.
    EXPECT_FALSE(port::openSerialPort("TEST", 115200));
    // Destroying the port gives up the lock, and the device can be opened again.
    first.reset();
    EXPECT_TRUE(port::openSerialPort("TEST", 115200));
}

TEST(SerialPort, LinesTravelOnTheSidebandBesideTheDevice) {
    LinedTerminal bus;
    ASSERT_TRUE(bus.peer);
    const std::string& link = bus.link;
    port::SerialLineSideband* peer = bus.peer.get();
    ScopedEnv device("SERIAL_PORT_TEST", link);
    ScopedEnv lines("SERIAL_LINES_TEST");
    // No setting names the line file here; it is found because it exists beside the link.
    EXPECT_EQ(port::serialLinesPath("TEST"), link + ".lines");

    std::unique_ptr<port::SerialPort> serial = port::openSerialPort("TEST", 115200);
    ASSERT_TRUE(serial);
    // A dropped line also proves that the line file is in use: a port without any lines would read
    // as raised.
    EXPECT_FALSE(serial->clearToSend());
    peer->setClearToSend(true);
    EXPECT_TRUE(serial->clearToSend());
    peer->setClearToSend(false);
    EXPECT_FALSE(serial->clearToSend());

    // The opposite direction: the port drives this line and the peer sees it through its own
    // mapping of the file.
    EXPECT_FALSE(peer->requestToSend());
    serial->setRequestToSend(true);
    EXPECT_TRUE(peer->requestToSend());
    serial->setRequestToSend(false);
    EXPECT_FALSE(peer->requestToSend());
}

TEST(SerialPort, SidebandRefusesFilesOfOtherKinds) {
    TempFolder folder("serial");
    const std::string path = folder.path("lines");
    // A missing file is refused, and opening does not create it.
    EXPECT_FALSE(port::SerialLineSideband::open(path));
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Exactly 16 characters, the smallest size open() accepts, so the refusal must come from
        // the magic and not from the size.
        const char text[] = "not a line file!";
        ASSERT_EQ(write(fd, text, 16), 16);
        close(fd);
    }
    EXPECT_FALSE(port::SerialLineSideband::open(path));
    // Refused as it was found: not grown to the line file's size, not written.
    {
        // Larger than the 24 bytes of a line file, so growth would show in the count read. The
        // zeros also end the string for the comparison below.
        char back[32] = {};
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read(fd, back, sizeof back), 16);
        close(fd);
        EXPECT_EQ(std::string(back), "not a line file!");
    }
    // Now too short even for the lines, so the size check refuses it before the magic is read.
    truncate(path.c_str(), 4);
    EXPECT_FALSE(port::SerialLineSideband::open(path));
    // Unlike open(), create() takes over whatever file is there, resizes it and writes a fresh
    // header.
    ASSERT_TRUE(port::SerialLineSideband::create(path));
    EXPECT_TRUE(port::SerialLineSideband::open(path));
}

TEST(SerialPort, UnsentBytesAreWhatACountingPeerHasNotReadYet) {
    struct Case {
        const char* name;
        bool peerCounts;
        u32 takenBeforeOpen; // the peer's count when the port opens
        u32 afterWrite;      // unsent once 10 bytes are written
        u32 afterFourRead;
    };
    // In the wrapping row the port's base is 0xFFFFFFFE. Four bytes more bring the peer's count to
    // 2, which is still 4 past the base, and 10 - 4 leaves 6.
    const Case cases[] = {
        {"a counting peer", true, 0, 10, 6},
        {"a peer that read an earlier user's bytes", true, 7, 10, 6},
        {"a count about to wrap", true, 0xFFFFFFFEu, 10, 6},
        // A pseudo-terminal keeps no output queue of its own to show.
        {"a peer that counts nothing", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinedTerminal bus;
        ASSERT_TRUE(bus.peer);
        port::SerialLineSideband* peer = bus.peer.get();
        if (c.peerCounts) {
            // Starting sets the count to 0, so the earlier bytes are added after it. Both come
            // before the open, because the port looks at the peer's count and takes its base
            // there.
            peer->startCountingTaken();
            peer->addTaken(c.takenBeforeOpen);
        }
        ScopedEnv device("SERIAL_PORT_TEST", bus.link);
        std::unique_ptr<port::SerialPort> serial = port::openSerialPort("TEST", 115200);
        ASSERT_TRUE(serial);
        // Whatever the peer counted before the open is in the base, so a new port owes nothing.
        EXPECT_EQ(serial->unsentBytes(), 0u);

        const u8 out[10] = {0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_TRUE(serial->write(out, sizeof out));
        EXPECT_EQ(serial->unsentBytes(), c.afterWrite);
        u8 seen[10];
        ASSERT_EQ(read(bus.terminal.master, seen, 4), 4);
        // Reading from the terminal does not move the count by itself; the peer has to report it.
        if (c.peerCounts)
            peer->addTaken(4);
        EXPECT_EQ(serial->unsentBytes(), c.afterFourRead);
        size_t got = 4;
        while (got < sizeof seen) {
            ssize_t n = read(bus.terminal.master, seen + got, sizeof seen - got);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        // 4 + 6 matches the 10 written, so the balance is 0.
        if (c.peerCounts)
            peer->addTaken(6);
        EXPECT_EQ(serial->unsentBytes(), 0u);
        // Bytes of an earlier user read after the open never show as a debt of this port's.
        if (c.peerCounts)
            peer->addTaken(3);
        // The peer is now 13 past the base against 10 written. The difference of -3 must show as 0
        // and not as a huge unsigned number.
        EXPECT_EQ(serial->unsentBytes(), 0u);
    }
}

TEST(SerialPort, ALineFileOfTheEarlierLayoutKeepsItsLinesAndCountsNothing) {
    TempFolder folder("serial");
    const std::string path = folder.path("lines");
    {
        // The magic, clear-to-send raised, request-to-send dropped: the lines alone.
        const u8 earlier[16] = {'S', 'E', 'R', 'L', 'I', 'N', 'E', '1', 1, 0, 0, 0, 0, 0, 0, 0};
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, earlier, sizeof earlier), 16);
        close(fd);
    }
    std::unique_ptr<port::SerialLineSideband> lines = port::SerialLineSideband::open(path);
    // Opening grows the file from 16 to 24 bytes. The added bytes read as zero, so the peer
    // appears as not counting while the lines keep their values.
    ASSERT_TRUE(lines);
    // The bytes 1, 0, 0, 0 make a nonzero word in either byte order, so the line reads raised on
    // any machine.
    EXPECT_TRUE(lines->clearToSend());
    EXPECT_FALSE(lines->requestToSend());
    EXPECT_FALSE(lines->countsTaken());
    lines->startCountingTaken();
    lines->addTaken(5);
    // Each call maps the file anew while `lines` is still mapped, so the values must come through
    // the shared file and not from the first object.
    EXPECT_TRUE(port::SerialLineSideband::open(path)->countsTaken());
    EXPECT_EQ(port::SerialLineSideband::open(path)->taken(), 5u);
}
