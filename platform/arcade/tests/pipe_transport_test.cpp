/*
 * Checks PipeTransport against a real pipe from the port layer, as a client of one service and as
 * a server for two clients. Outgoing messages go through send() into the send queue, and the
 * transport's writer loop puts them on the pipe; incoming ones are queued by its reader loop and
 * fetched with takeReceived(). Both queues are shared with those loops, so the helpers take the
 * matching lock around each push or take. The loops work in their own time, so the tests poll with
 * a time limit where they wait for a result.
 */
#include "platform/arcade/pipe_transport.h"

#include "port/ipc/pipe.h"
#include "port/sys/clock.h"

#include "port/ipc/tests/runtime_folder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace {

constexpr u32 kWait = 10000; // generous: only a hang reaches it

// A service frame of `size` bytes whose length field tells the truth unless `announced` is given.
std::vector<u8> frame(u32 size, u32 seed, long long announced = -1) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i * 31 + seed);
    u32 length = announced >= 0 ? static_cast<u32>(announced) : size - 8;
    for (int i = 0; i < 4 && size >= 8; ++i)
        bytes[4 + i] = static_cast<u8>(length >> (8 * i));
    return bytes;
}

// Takes the oldest received message as the owner does; empty when none came in time.
std::vector<u8> takeReceived(PipeTransport& transport, u32 timeoutMs = kWait) {
    u32 start = port::millisecondTime();
    // Unsigned subtraction gives the right elapsed time even if the millisecond counter wraps
    // around between the two readings.
    while (port::millisecondTime() - start < timeoutMs) {
        {
            // The lock covers peek, copy and take together, and ends before the sleep so the
            // reader loop can queue something meanwhile. The bytes are copied out before
            // takeBack() gives up the message they belong to.
            port::ScopedLock lock(transport.receiveLock());
            u32 size = 0;
            const u8* bytes = transport.receiveQueue().peekBack(&size);
            if (bytes) {
                std::vector<u8> message(bytes, bytes + size);
                transport.receiveQueue().takeBack();
                return message;
            }
        }
        port::sleepMs(1);
    }
    return {};
}

// Gives push()'s result: 1 when the message was queued. The tests treat other values as a refusal.
s32 send(PipeTransport& transport, const std::vector<u8>& bytes) {
    port::ScopedLock lock(transport.sendLock());
    return transport.push(transport.sendQueue(), bytes.data(), static_cast<u32>(bytes.size()));
}

// MoreData means the chunk was full and the same message goes on; Ok marks its last piece. A
// timeout or a broken pipe gives an empty vector and discards what was gathered, so callers can
// use empty as the sign to stop.
std::vector<u8> readMessage(port::PipeEnd& end) {
    std::vector<u8> message;
    for (;;) {
        u8 chunk[4096];
        port::PipeResult r = end.read(chunk, sizeof(chunk), kWait);
        if (r.status != port::PipeStatus::Ok && r.status != port::PipeStatus::MoreData)
            return {};
        message.insert(message.end(), chunk, chunk + r.bytes);
        if (r.status == port::PipeStatus::Ok)
            return message;
    }
}

// Collects the transport's reports. record() is static so that it can be passed as a plain
// function pointer, with the object itself coming back through `user`. The mutex is there because
// the reader and writer loops each report their own end.
struct LinkEvents {
    std::mutex mutex;
    std::vector<std::pair<u32, u32>> calls; // (direction, last error)

    static void record(u32 direction, u32 lastError, void* user) {
        auto* self = static_cast<LinkEvents*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.emplace_back(direction, lastError);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
};

// A service on the pipe and a client transport connected to it.
struct ClientFixture {
    // Members are built in this order and destroyed in reverse. The server is therefore created
    // after the folder, and the transport goes before the events whose address it was given.
    ScopedRuntimeFolder folder;
    std::unique_ptr<port::PipeServer> server =
        port::createPipeServer("kivra_games", port::PipeMode::Message, 1);
    LinkEvents events;
    PipeTransport transport;
    std::unique_ptr<port::PipeEnd> service;

    bool connect() {
        if (!server ||
            transport.open(PipeTransport::kClient, 5, "kivra_games", &LinkEvents::record, &events) != 1)
            return false;
        service = server->accept(kWait);
        return service != nullptr;
    }
};

TEST(PipeTransport, MessagesArriveWholeAndMismatchedOnesAreDropped) {
    ClientFixture f;
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.transport.endCount(), 1u); // client mode has one end whatever is asked
    EXPECT_EQ(f.transport.isConnected(0), 1);

    struct Case {
        u32 size;
        long long announced;
        bool arrives;
    };
    const Case cases[] = {
        {10000, -1, true},
        {4096, -1, true},
        {4097, -1, true},
        {1, -1, true},
        {10000, 5000, false},         // longer than its length says
        {10000, 20000, false},        // shorter
        {10000, 0xFFFFFFFFLL, false}, // would wrap
        {12, 4, true},                // fits one read: its length field is not used
    };
    u32 seed = 0;
    std::vector<std::vector<u8>> expected;
    for (const Case& c : cases) {
        // Each frame gets its own seed, and a dropped frame is not waited for. Had one been
        // queued, the next takeReceived() would return it and fail the comparison; the last case,
        // coming after three drops, depends on this.
        std::vector<u8> bytes = frame(c.size, ++seed, c.announced);
        ASSERT_EQ(f.service->write(bytes.data(), c.size, kWait).status, port::PipeStatus::Ok);
        if (c.arrives)
            expected.push_back(bytes);
        // Keep the receive queue from filling: this test is about the bytes.
        if (c.arrives) {
            std::vector<u8> got = takeReceived(f.transport);
            EXPECT_EQ(got.size(), c.size);
            EXPECT_TRUE(got == bytes) << c.size;
        }
    }
    EXPECT_TRUE(takeReceived(f.transport, 50).empty());
}

TEST(PipeTransport, AFullReceiveQueueHoldsTheReaderBackWithoutLosingMessages) {
    ClientFixture f;
    ASSERT_TRUE(f.connect());
    std::vector<std::vector<u8>> sent;
    for (u32 i = 0; i < 12; ++i) {
        sent.push_back(frame(100 + i * 700, i));
        // All twelve writes must succeed although seven messages fill the receive queue. The other
        // five wait behind it and have to come out in order once the loop below makes room.
        ASSERT_EQ(f.service->write(sent.back().data(), static_cast<u32>(sent.back().size()), kWait).status,
                  port::PipeStatus::Ok);
    }
    u32 start = port::millisecondTime();
    while (f.transport.receiveQueue().count() < 7 && port::millisecondTime() - start < kWait)
        port::sleepMs(1);
    ASSERT_EQ(f.transport.receiveQueue().count(), 7u);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_TRUE(takeReceived(f.transport) == sent[i]) << i;
}

TEST(PipeTransport, SentMessagesReachTheServiceInOrder) {
    ClientFixture f;
    ASSERT_TRUE(f.connect());
    std::vector<std::vector<u8>> sent;
    for (u32 i = 0; i < 5; ++i) {
        // Sizes run from 8, a bare head without payload, to 12008, which readMessage() puts
        // together from three reads.
        sent.push_back(frame(8 + i * 3000, 40 + i));
        ASSERT_EQ(send(f.transport, sent.back()), 1);
    }
    for (u32 i = 0; i < 5; ++i)
        EXPECT_TRUE(readMessage(*f.service) == sent[i]) << i;
}

TEST(PipeTransport, SendersNeverWaitForThePipe) {
    ClientFixture f;
    ASSERT_TRUE(f.connect());
    // The service reads nothing, so the pipe fills and the writer waits in its write.
    auto pusher = std::async(std::launch::async, [&] {
        std::vector<std::vector<u8>> accepted;
        u32 fullSince = 0;
        for (u32 i = 0; accepted.size() < 10000; ++i) {
            // A refused message is not tried again; the next turn makes a new one from the next
            // seed. What the service should get is therefore the `accepted` list, not an unbroken
            // run of seeds.
            std::vector<u8> message = frame(100000, i);
            if (send(f.transport, message) == 1) {
                accepted.push_back(std::move(message));
                fullSince = 0;
            } else if (fullSince == 0) {
                // Zero means the last push went in. The first refusal stores the time, a later
                // success clears it, and more than 300 ms of refusals without a break ends the
                // loop.
                fullSince = port::millisecondTime();
            } else if (port::millisecondTime() - fullSince > 300) {
                break; // full and staying full: the writer is stuck on the pipe
            } else {
                port::sleepMs(1);
            }
        }
        return accepted;
    });
    bool returned = pusher.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // An EXPECT, so the test goes on to the reading below. Returning here would block in the
    // destructor of the async future if the pusher were still waiting.
    EXPECT_TRUE(returned) << "a push waited for the pipe";
    // Reading now lets everything through (and frees a stuck pusher).
    std::vector<std::vector<u8>> received;
    // The main thread polls this counter because `received` belongs to the reader until
    // reader.get() returns.
    std::atomic<size_t> receivedCount{0};
    auto reader = std::async(std::launch::async, [&] {
        for (;;) {
            std::vector<u8> m = readMessage(*f.service);
            if (m.empty())
                return;
            received.push_back(std::move(m));
            ++receivedCount;
        }
    });
    std::vector<std::vector<u8>> accepted = pusher.get();
    EXPECT_GE(accepted.size(), 7u);
    u32 start = port::millisecondTime();
    while (receivedCount < accepted.size() && port::millisecondTime() - start < kWait)
        port::sleepMs(1);
    // Closed after the polling above, as the reader ends when readMessage() comes back empty. Then
    // `received` can be compared without a lock.
    f.transport.close(); // the service then sees the pipe go and the reader ends
    reader.get();
    ASSERT_EQ(received.size(), accepted.size());
    for (size_t i = 0; i < accepted.size(); ++i)
        ASSERT_TRUE(received[i] == accepted[i]) << i;
}

TEST(PipeTransport, ALostServiceEndsBothLoopsWithBrokenPipe) {
    ClientFixture f;
    ASSERT_TRUE(f.connect());
    f.service.reset();
    u32 start = port::millisecondTime();
    while (f.events.count() < 2 && port::millisecondTime() - start < kWait)
        port::sleepMs(1);
    ASSERT_EQ(f.events.count(), 2u);
    std::vector<std::pair<u32, u32>> calls = f.events.calls;
    // The two loops may end in either order, so the reports are sorted by direction before they
    // are compared.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls[0], std::make_pair(u32{PipeTransport::kReaderEnded}, PipeTransport::kErrorBrokenPipe));
    EXPECT_EQ(calls[1], std::make_pair(u32{PipeTransport::kWriterEnded}, PipeTransport::kErrorBrokenPipe));
    EXPECT_EQ(f.transport.isConnected(0), 0);
    EXPECT_EQ(f.transport.lastError(), PipeTransport::kErrorBrokenPipe);
    // No reconnection in client mode: nothing more happens until the owner opens again.
    port::sleepMs(20);
    EXPECT_EQ(f.events.count(), 2u);
}

TEST(PipeTransport, OpeningAndClosing) {
    ScopedRuntimeFolder folder;
    PipeTransport never;
    // Closing a transport that was never opened counts as success, and so does closing it twice.
    EXPECT_EQ(never.close(), 1);
    EXPECT_EQ(never.close(), 1);
    EXPECT_EQ(never.isConnected(0), 0);

    PipeTransport noService;
    EXPECT_EQ(noService.open(PipeTransport::kClient, 1, "nobody", nullptr, nullptr), 0);
    EXPECT_EQ(noService.isConnected(0), 0);

    ClientFixture f;
    ASSERT_TRUE(f.connect());
    // Traffic both ways, so both loops are known to run when the transport closes.
    std::vector<u8> out = frame(64, 1), in = frame(32, 2);
    ASSERT_EQ(send(f.transport, out), 1);
    // The message reaching the service proves the writer loop is running; the one taken from the
    // receive queue below proves the same for the reader loop.
    EXPECT_TRUE(readMessage(*f.service) == out);
    ASSERT_EQ(f.service->write(in.data(), 32, kWait).status, port::PipeStatus::Ok);
    EXPECT_TRUE(takeReceived(f.transport) == in);
    EXPECT_EQ(f.transport.close(), 1);
    EXPECT_EQ(f.transport.isConnected(0), 0);
    // Checked without polling: close() must not return before both loops have made their report.
    EXPECT_EQ(f.events.count(), 2u); // each loop reported its end
    EXPECT_EQ(f.transport.close(), 1);
    // It can be opened again.
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.transport.isConnected(0), 1);
}

TEST(PipeTransport, ServerModeServesSeveralClientsAndTakesNewOnes) {
    ScopedRuntimeFolder folder;
    PipeTransport server;
    ASSERT_EQ(server.open(PipeTransport::kServer, 2, "cards", nullptr, nullptr), 1);
    EXPECT_EQ(server.isConnected(0), 0);
    auto a = port::connectPipe("cards", port::PipeMode::Message, kWait);
    auto b = port::connectPipe("cards", port::PipeMode::Message, kWait);
    ASSERT_TRUE(a && b);
    u32 start = port::millisecondTime();
    // connectPipe() can return before the transport has noted the client, so both ends are polled.
    // Which client gets which end is not fixed, and the test does not depend on it.
    while ((server.isConnected(0) == 0 || server.isConnected(1) == 0) &&
           port::millisecondTime() - start < kWait)
        port::sleepMs(1);
    ASSERT_EQ(server.isConnected(0) + server.isConnected(1), 2);

    std::vector<u8> fromA = frame(5000, 1), fromB = frame(20, 2);
    ASSERT_EQ(a->write(fromA.data(), 5000, kWait).status, port::PipeStatus::Ok);
    ASSERT_EQ(b->write(fromB.data(), 20, kWait).status, port::PipeStatus::Ok);
    // The two clients are read independently, so either message may be queued first. The 5000-byte
    // one takes two reads, and the short one from the other client must not get mixed into it.
    std::vector<u8> first = takeReceived(server), second = takeReceived(server);
    EXPECT_TRUE((first == fromA && second == fromB) || (first == fromB && second == fromA));

    // A message of the server goes to every connected client.
    std::vector<u8> notice = frame(300, 3);
    ASSERT_EQ(send(server, notice), 1);
    EXPECT_TRUE(readMessage(*a) == notice);
    EXPECT_TRUE(readMessage(*b) == notice);

    // A client that goes frees its end for the next one.
    a.reset();
    // Both ends were in use, so this client can be served only on the end that `a` gave up. Its
    // 9000 bytes need three reads, which also shows that the freed end starts on a new message
    // correctly.
    auto c = port::connectPipe("cards", port::PipeMode::Message, kWait);
    ASSERT_TRUE(c);
    std::vector<u8> fromC = frame(9000, 4);
    ASSERT_EQ(c->write(fromC.data(), 9000, kWait).status, port::PipeStatus::Ok);
    EXPECT_TRUE(takeReceived(server) == fromC);
    EXPECT_EQ(server.close(), 1);
}

} // namespace
