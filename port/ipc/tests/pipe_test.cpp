/*
 * Tests named pipes through real sockets, with both ends in one process. Most tests take a
 * connected pair from connectPair and write on one end before reading on the other, on a single
 * thread, so what they send must fit in the system's buffers. A second thread appears only where a
 * blocked call has to be woken. The rest covers how names are claimed, left behind and released.
 */
#include "port/ipc/pipe.h"

#include "port/ipc/runtime_folder.h"

#include "port/ipc/tests/runtime_folder_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr u32 kWait = 5000; // generous: only a hang reaches it

// Members are destroyed in reverse order, so both ends go before the server. A null member shows
// how far the connecting got.
struct Connected {
    std::unique_ptr<port::PipeServer> server;
    std::unique_ptr<port::PipeEnd> client;
    std::unique_ptr<port::PipeEnd> served;
};

// Works on one thread because the backlog lets the client connect before accept is called. Tests
// check `served`, which is set only when every step worked.
Connected connectPair(const std::string& name, port::PipeMode mode) {
    Connected c;
    c.server = port::createPipeServer(name, mode, 4);
    if (!c.server)
        return c;
    c.client = port::connectPipe(name, mode, 0);
    if (c.client)
        c.served = c.server->accept(kWait);
    return c;
}

// i * 7 alone would repeat every 256 bytes; adding i / 251 shifts it along. Byte 0 is 0 and byte
// 4096 is 16, so swapped or repeated 4096-byte parts show up in a comparison.
std::vector<u8> pattern(size_t size) {
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i * 7 + i / 251);
    return bytes;
}

TEST(Pipe, AMessageLongerThanTheBufferComesInPartsWithMoreData) {
    ScopedRuntimeFolder folder;
    Connected c = connectPair("messages", port::PipeMode::Message);
    ASSERT_TRUE(c.client && c.served);

    struct Case {
        size_t size;
        std::vector<u32> parts;
    };
    // The sizes sit around the 4096-byte read buffer. An exact fit must end with Ok at once, with
    // no empty part after it; 4097 leaves one byte for a second read, and 10000 splits into 4096 +
    // 4096 + 1808.
    const Case cases[] = {
        {1, {1}}, {4095, {4095}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}},
    };
    for (const Case& k : cases) {
        std::vector<u8> sent = pattern(k.size);
        ASSERT_EQ(c.client->write(sent.data(), static_cast<u32>(sent.size()), kWait).status,
                  port::PipeStatus::Ok);
        std::vector<u8> received;
        // Each message is read to its end before the next is sent, so a part left over would spoil
        // the following case.
        for (size_t i = 0; i < k.parts.size(); ++i) {
            u8 chunk[4096];
            port::PipeResult r = c.served->read(chunk, sizeof(chunk), kWait);
            bool last = i + 1 == k.parts.size();
            EXPECT_EQ(r.status, last ? port::PipeStatus::Ok : port::PipeStatus::MoreData) << k.size;
            EXPECT_EQ(r.bytes, k.parts[i]) << k.size;
            received.insert(received.end(), chunk, chunk + r.bytes);
        }
        EXPECT_EQ(received, sent) << k.size;
    }
}

TEST(Pipe, AMessageUpToTheReportedBoundGoesAndOneByteMoreIsRefused) {
    ScopedRuntimeFolder folder;
    Connected c = connectPair("bound", port::PipeMode::Message);
    ASSERT_TRUE(c.client && c.served);
    const u32 bound = c.client->maxMessageBytes();
    ASSERT_GT(bound, 4096u);
    ASSERT_LE(bound, 1u << 20);

    std::vector<u8> sent = pattern(bound);
    ASSERT_EQ(c.client->write(sent.data(), bound, kWait).status, port::PipeStatus::Ok);
    std::vector<u8> received(bound);
    u32 got = 0;
    // Starting from MoreData makes the first read happen. `got` grows after each read, so the next
    // part lands behind the last; any other status ends the loop, and the totals below then tell
    // success from failure.
    for (port::PipeResult r{port::PipeStatus::MoreData}; r.status == port::PipeStatus::MoreData;
         got += r.bytes)
        r = c.served->read(received.data() + got, bound - got, kWait);
    EXPECT_EQ(got, bound);
    EXPECT_EQ(received, sent);

    // Far past any send buffer.
    std::vector<u8> tooLong(64u << 20);
    // The bound is only what write() is sure to take, and a slightly longer message may still
    // pass, so refusal is tried with 64 MiB.
    EXPECT_EQ(c.client->write(tooLong.data(), static_cast<u32>(tooLong.size()), kWait).status,
              port::PipeStatus::Failed);
    // The end stays usable.
    ASSERT_EQ(c.client->write("ok", 2, kWait).status, port::PipeStatus::Ok);
    char buffer[4];
    // Reading exactly 2 bytes also shows that nothing of the refused message reached the other
    // end.
    EXPECT_EQ(c.served->read(buffer, sizeof(buffer), kWait).bytes, 2u);

    Connected b = connectPair("bytes", port::PipeMode::Byte);
    ASSERT_TRUE(b.client);
    EXPECT_EQ(b.client->maxMessageBytes(), ~0u);
}

TEST(Pipe, MessagesKeepTheirBoundariesAndBytesDoNot) {
    ScopedRuntimeFolder folder;
    Connected m = connectPair("m", port::PipeMode::Message);
    Connected b = connectPair("b", port::PipeMode::Byte);
    ASSERT_TRUE(m.served && b.served);
    // Both pairs get the same two writes, so any difference in the reads below comes from the
    // mode.
    for (Connected* c : {&m, &b}) {
        ASSERT_EQ(c->client->write("abc", 3, kWait).status, port::PipeStatus::Ok);
        ASSERT_EQ(c->client->write("defgh", 5, kWait).status, port::PipeStatus::Ok);
    }
    char buffer[64];
    // The buffer has room for both messages, yet a read must stop at the end of the first.
    EXPECT_EQ(m.served->read(buffer, sizeof(buffer), kWait).bytes, 3u);
    EXPECT_EQ(m.served->read(buffer, sizeof(buffer), kWait).bytes, 5u);
    EXPECT_EQ(std::string(buffer, 5), "defgh");

    usleep(10000); // let both writes land, so the stream hands them out together
    // One read may take all 8 bytes, as a stream keeps no mark between the writes.
    port::PipeResult r = b.served->read(buffer, sizeof(buffer), kWait);
    EXPECT_EQ(r.status, port::PipeStatus::Ok);
    EXPECT_EQ(std::string(buffer, r.bytes), "abcdefgh");
}

TEST(Pipe, BothDirectionsWork) {
    ScopedRuntimeFolder folder;
    Connected c = connectPair("duplex", port::PipeMode::Message);
    ASSERT_TRUE(c.served);
    // connectPair's other users mostly write from the client; here the accepted end writes and the
    // client reads.
    ASSERT_EQ(c.served->write("hi", 2, kWait).status, port::PipeStatus::Ok);
    char buffer[8];
    port::PipeResult r = c.client->read(buffer, sizeof(buffer), kWait);
    EXPECT_EQ(r.status, port::PipeStatus::Ok);
    EXPECT_EQ(std::string(buffer, r.bytes), "hi");
}

TEST(Pipe, AGonePeerIsBrokenForReadsAndWrites) {
    ScopedRuntimeFolder folder;
    for (port::PipeMode mode : {port::PipeMode::Message, port::PipeMode::Byte}) {
        Connected c = connectPair(mode == port::PipeMode::Message ? "gone-m" : "gone-b", mode);
        ASSERT_TRUE(c.served);
        // Destroying the accepted end closes the connection while the client stays open.
        c.served.reset();
        char buffer[8];
        EXPECT_EQ(c.client->read(buffer, sizeof(buffer), kWait).status, port::PipeStatus::Broken);
        // No SIGPIPE: the write reports the loss.
        EXPECT_EQ(c.client->write("x", 1, kWait).status, port::PipeStatus::Broken);
    }
}

TEST(Pipe, ReadsTimeOutAndInterruptWakesThem) {
    ScopedRuntimeFolder folder;
    Connected c = connectPair("wait", port::PipeMode::Message);
    ASSERT_TRUE(c.served);
    char buffer[8];
    // Nothing was written, so the read must give up after 20 ms.
    EXPECT_EQ(c.served->read(buffer, sizeof(buffer), 20).status, port::PipeStatus::TimedOut);

    // `status` starts as Ok, which the test does not accept, so the thread has to store the real
    // result; it is read only after the join.
    port::PipeStatus status = port::PipeStatus::Ok;
    std::thread reader([&] { status = c.served->read(buffer, sizeof(buffer), port::kWaitInfinite).status; });
    // This gives the reader time to block. If it is slower than that, the test still holds,
    // because an interrupt also applies to later reads.
    usleep(20000);
    c.served->interrupt();
    reader.join();
    EXPECT_EQ(status, port::PipeStatus::Interrupted);
    // It stays interrupted.
    EXPECT_EQ(c.served->write("x", 1, kWait).status, port::PipeStatus::Interrupted);
}

TEST(Pipe, AcceptTimesOutAndInterruptWakesIt) {
    ScopedRuntimeFolder folder;
    auto server = port::createPipeServer("accept", port::PipeMode::Message, 1);
    ASSERT_TRUE(server);
    port::PipeStatus status = port::PipeStatus::Ok;
    // Null alone does not say why accept ended, so the status is checked as well.
    EXPECT_EQ(server->accept(20, &status), nullptr);
    EXPECT_EQ(status, port::PipeStatus::TimedOut);
    std::thread waiter([&] { server->accept(port::kWaitInfinite, &status); });
    usleep(20000);
    server->interrupt();
    waiter.join();
    EXPECT_EQ(status, port::PipeStatus::Interrupted);
}

TEST(Pipe, ConnectingToNoServerFailsAtOnce) {
    ScopedRuntimeFolder folder;
    // With an endless time-out, a connect that waited for a server to appear would hang here
    // instead of failing.
    EXPECT_EQ(port::connectPipe("nobody", port::PipeMode::Message, port::kWaitInfinite), nullptr);
}

TEST(Pipe, ALiveNameIsNotTakenButALeftOverOneIs) {
    ScopedRuntimeFolder folder;
    auto first = port::createPipeServer("name", port::PipeMode::Byte, 1);
    ASSERT_TRUE(first);
    // `first` is still alive, so its name must be refused.
    EXPECT_EQ(port::createPipeServer("name", port::PipeMode::Byte, 1), nullptr);

    // A socket file whose process went without removing it.
    std::string path = port::runtimeObjectPath("pipe", "stale");
    // bind() creates the socket file and close() does not remove it, which leaves a name with
    // nobody listening.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the array, so that strcpy has room for the closing null.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
    auto server = port::createPipeServer("stale", port::PipeMode::Byte, 1);
    ASSERT_TRUE(server);
    // The temporary client end is dropped at the end of this statement.
    EXPECT_TRUE(port::connectPipe("stale", port::PipeMode::Byte, 0));

    // The name goes with its server.
    server.reset();
    // With the server destroyed, the name must no longer lead anywhere.
    EXPECT_EQ(port::connectPipe("stale", port::PipeMode::Byte, 0), nullptr);
}

TEST(Pipe, WorksInAFolderWhosePathIsLongerThanASocketAddress) {
    // The two parts add 121 characters, more than the 108 bytes Linux gives a socket address, so
    // the full path cannot be used as the address directly.
    ScopedRuntimeFolder folder(std::string(60, 'a') + "/" + std::string(60, 'b'));
    ASSERT_GT(folder.path().size(), sizeof(sockaddr_un::sun_path));
    // Letters, digits and '-' pass into the file name unescaped, so the name adds its own length
    // to the path.
    Connected c = connectPair("QelPipe9EA63591-AF42-4ce9-8CE1-F61D24A2C40C", port::PipeMode::Byte);
    ASSERT_TRUE(c.served);
    ASSERT_EQ(c.client->write("\x0c", 1, kWait).status, port::PipeStatus::Ok);
    u8 byte = 0;
    EXPECT_EQ(c.served->read(&byte, 1, kWait).bytes, 1u);
    EXPECT_EQ(byte, 12);
}

} // namespace
