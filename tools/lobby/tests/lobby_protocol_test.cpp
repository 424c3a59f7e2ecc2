/*
 * Checks the lobby's wire format from both directions. Messages from everyMessage go through
 * appendFrame and come back through decodeFrame and FrameBuffer, which alone would miss a mistake
 * that both directions share. Raw and frame therefore lay out bytes by hand, to be compared with
 * the encoder's output or given straight to the decoder. Bounds are tried on both sides: values at
 * the edge are taken, values past it are refused, and a refusal leaves the caller's size or output
 * bytes as they were.
 */
#include "tools/lobby/lobby_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

using namespace lobby;

namespace lobby_protocol_test {

using Bytes = std::vector<u8>;

// Raw bytes built by hand, so the refused cases do not go through the encoder they test.
struct Raw {
    Bytes bytes;
    // Keeps only the low eight bits, which the wider writers rely on: they shift the wanted byte
    // down and leave the higher bits for this cast to drop.
    Raw& u8v(u32 v) {
        bytes.push_back(static_cast<u8>(v));
        return *this;
    }
    Raw& u16v(u32 v) { return u8v(v >> 8).u8v(v); }
    // High half first: 0x01020304 goes out as 01 02 from the first call and 03 04 from the second,
    // whose upper bits fall away in u8v.
    Raw& u32v(u32 v) { return u16v(v >> 16).u16v(v); }
    Raw& u64v(u64 v) { return u32v(static_cast<u32>(v >> 32)).u32v(static_cast<u32>(v)); }
    Raw& fill(size_t n, u8 v = 0) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    Raw& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A summary whose fields are all within their bounds.
    Raw& summary() { return u32v(1).keys(0, 0).u16v(0).u8v(1).u8v(2).u8v(1).u8v(0).u64v(1).fill(20); }
    // A key list with `count` in its count field and `present` keys after it.
    Raw& keys(u32 count, u32 present) {
        // The count is not derived from `present`, so a case can promise more than follows:
        // keys(8, 2) claims eight keys and ends after two, each of them eight bytes.
        u32v(1).u32v(2).u32v(3).u8v(count);
        for (u32 i = 0; i < present; ++i)
            u32v(i).u32v(i * 10);
        return *this;
    }
};

// A frame around `body`, its length field as given or, by default, the body's.
Bytes frame(MessageType type, const Bytes& body, int length = -1) {
    // The length counts the type byte and the body but not its own two bytes: a four-byte Join
    // body gives 5, in a frame of 7 bytes.
    const u32 n = length >= 0 ? static_cast<u32>(length) : static_cast<u32>(body.size() + 1);
    // Sized once and copied: GCC 12 at -O2 sees a write out of bounds in the range insert.
    Bytes out(3 + body.size());
    out[0] = static_cast<u8>(n >> 8);
    out[1] = static_cast<u8>(n);
    out[2] = static_cast<u8>(type);
    std::copy(body.begin(), body.end(), out.begin() + 3);
    return out;
}

Address sampleAddress() {
    Address a{};
    for (u32 i = 0; i < a.size(); ++i)
        a[i] = static_cast<u8>(0xA0 + i);
    return a;
}

Summary sampleSummary() {
    Summary s;
    s.session = 0x01020304;
    // The negative key type and the value with all bits set would show a sign or a width lost on
    // the way, as the 0 and 255 below would show binary handled as text.
    s.keys = KeyList{0x10, 7, 3, {{1, 100}, {-2, 0xFFFFFFFF}}};
    s.binary = {1, 2, 3, 0, 255};
    s.members = 3;
    s.memberLimit = 16;
    s.open = true;
    s.hostName = "host-a";
    s.hostId = 0x1122334455667788ull;
    s.hostAddress = sampleAddress();
    return s;
}

// The round-trip test covers only what this list holds, so a new message type needs an entry here.
// Several values sit at the edge of their range, such as member 15 and result index 31.
std::vector<Message> everyMessage() {
    Entered entered;
    entered.member = 15;
    entered.sessionKey = 0xDEADBEEF;
    entered.host = 2;
    entered.keyText = {'k', 'e', 'y', 'T', 'e', 'x', 't', '0', '9'};
    entered.seed = 0x5A5A0001;
    entered.summary = sampleSummary();
    Summary full = sampleSummary();
    full.binary.assign(kBinaryMax, 0xEE);
    full.hostName = std::string(kNameMax, 'n');
    full.keys.keys.assign(kKeyMax, Key{5, 6});
    return {
        Hello{kProtocolVersion, "peer A", sampleAddress(), false},
        Hello{kProtocolVersion, "", Address{}, true},
        Create{KeyList{1, 2, 3, {{4, 5}}}, {9, 8, 7}, 2},
        Create{full.keys, full.binary, 16},
        Search{0x3, 7, 0, -1, {{0, 5, {1, 2}}, {2, 4, {0, 1}}}, 32},
        Search{0, 0, 0, 0, {}, 1},
        Join{0xFFFFFFFF},
        Leave{},
        SetLock{true},
        SetOpen{false},
        SetCanHost{true},
        Refresh{},
        Welcome{1},
        Created{entered},
        Joined{entered},
        Failed{MessageType::Join, static_cast<u32>(Reason::Full)},
        Result{31, full},
        SearchEnd{32},
        MemberJoined{7, 0x8000000000000001ull, "b", true, sampleAddress()},
        MemberLeft{15},
        HostChanged{0},
        Left{},
        LockDone{false},
        OpenDone{true},
        Flags{true, false},
        Info{sampleSummary()},
    };
}

} // namespace lobby_protocol_test

using namespace lobby_protocol_test;

TEST(LobbyProtocol, EveryMessageComesBackAsItWentWholeOrFedByteByByte) {
    const std::vector<Message> messages = everyMessage();
    Bytes stream;
    for (const Message& m : messages) {
        SCOPED_TRACE(messageName(messageType(m)));
        Bytes one;
        ASSERT_TRUE(appendFrame(&one, m));
        // kFrameMax bounds what the length field counts; the two bytes of the field itself come on
        // top.
        ASSERT_LE(one.size(), 2 + kFrameMax);
        EXPECT_EQ((one[0] << 8 | one[1]) + 2u, one.size());
        EXPECT_EQ(one[2], static_cast<u8>(messageType(m)));
        Message back;
        size_t used = 0;
        ASSERT_EQ(decodeFrame(one, &back, &used), FrameStatus::Ok);
        EXPECT_EQ(used, one.size());
        EXPECT_TRUE(back == m);
        // Every cut short of the whole frame waits for more.
        for (size_t cut = 0; cut < one.size(); ++cut)
            EXPECT_EQ(decodeFrame(std::span<const u8>(one.data(), cut), &back, &used),
                      FrameStatus::Incomplete)
                << cut;
        stream.insert(stream.end(), one.begin(), one.end());
    }

    FrameBuffer buffer;
    std::vector<Message> got;
    Message m;
    // Single-byte appends put a break at every possible place, inside the length field too. A byte
    // in the middle of a frame yields nothing, and the frame's last byte yields its message.
    for (const u8 byte : stream) {
        buffer.append(&byte, 1);
        while (buffer.next(&m) == FrameStatus::Ok)
            got.push_back(m);
    }
    ASSERT_EQ(got.size(), messages.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == messages[i]) << i;
    EXPECT_EQ(buffer.pending(), 0u);
}

TEST(LobbyProtocol, FieldsAreBigEndianInTheirListedOrder) {
    Bytes out;
    // The frame comes to 36 bytes: 2 of length, 1 of type, 1 for the member, 8 for the id, 1 + 2
    // for the name, 1 for the bool and 20 for the address. Two fields swapped in both encoder and
    // decoder would show here.
    ASSERT_TRUE(appendFrame(&out, MemberJoined{3, 0x0102030405060708ull, "ab", true, Address{}}));
    const Bytes expected =
        frame(MessageType::MemberJoined,
              Raw().u8v(3).u64v(0x0102030405060708ull).u8v(2).text("ab").u8v(1).fill(20).bytes);
    EXPECT_EQ(out, expected);
}

TEST(LobbyProtocol, BadFramesAreRefusedWithoutReadingPastThem) {
    const Bytes hello = Raw().u16v(kProtocolVersion).bytes;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Refused has to be told apart from Incomplete. An oversized length is refused on its two
    // bytes alone, with no wait for the body. The short Join has a length field that matches its
    // three body bytes, so it is complete and wrong, not still arriving.
    const Case cases[] = {
        {"length 0", {0, 0}},
        {"length past the maximum, before its body came", Raw().u16v(kFrameMax + 1).bytes},
        {"type 0", frame(static_cast<MessageType>(0), {})},
        {"unknown type", frame(static_cast<MessageType>(99), Raw().u32v(1).bytes)},
        {"join cut short inside its length", frame(MessageType::Join, Raw().u8v(0).u8v(0).u8v(1).bytes)},
        {"join with a byte left over", frame(MessageType::Join, Raw().u32v(1).u8v(0).bytes)},
        {"bool of 2", frame(MessageType::SetLock, Raw().u8v(2).bytes)},
        {"name of 32 bytes",
         frame(MessageType::Hello, Raw{hello}.u8v(32).text(std::string(32, 'x')).fill(20).u8v(1).bytes)},
        {"name holding a 0",
         frame(MessageType::Hello, Raw{hello}.u8v(3).u8v('a').u8v(0).u8v('b').fill(20).u8v(1).bytes)},
        {"name running past the frame", frame(MessageType::Hello, Raw{hello}.u8v(30).text("abc").bytes)},
        {"binary of 257 bytes",
         frame(MessageType::Create, Raw().keys(0, 0).u16v(257).fill(257).u8v(16).bytes)},
        {"binary longer than the frame",
         frame(MessageType::Create, Raw().keys(0, 0).u16v(200).fill(10).bytes)},
        {"nine keys", frame(MessageType::Create, Raw().keys(9, 9).u16v(0).u8v(16).bytes)},
        {"key count past the keys there", frame(MessageType::Create, Raw().keys(8, 2).bytes)},
        {"member limit 1", frame(MessageType::Create, Raw().keys(0, 0).u16v(0).u8v(1).bytes)},
        {"member limit 17", frame(MessageType::Create, Raw().keys(0, 0).u16v(0).u8v(17).bytes)},
        {"nine filters",
         frame(MessageType::Search, Raw().u32v(0).u32v(0).u32v(0).u32v(0).u8v(9).fill(9 * 16).u8v(1).bytes)},
        {"no results asked for",
         frame(MessageType::Search, Raw().u32v(0).u32v(0).u32v(0).u32v(0).u8v(0).u8v(0).bytes)},
        {"33 results asked for",
         frame(MessageType::Search, Raw().u32v(0).u32v(0).u32v(0).u32v(0).u8v(0).u8v(33).bytes)},
        {"member index 16", frame(MessageType::MemberLeft, Raw().u8v(16).bytes)},
        {"host index 16", frame(MessageType::HostChanged, Raw().u8v(16).bytes)},
        {"result index 32", frame(MessageType::Result, Raw().u8v(32).summary().bytes)},
        {"summary with 17 members",
         frame(MessageType::Info,
               Raw().u32v(1).keys(0, 0).u16v(0).u8v(17).u8v(16).u8v(1).u8v(0).u64v(1).fill(20).bytes)},
        {"33 results ended", frame(MessageType::SearchEnd, Raw().u8v(33).bytes)},
        {"welcome with id 0", frame(MessageType::Welcome, Raw().u64v(0).bytes)},
        {"member with id 0",
         frame(MessageType::MemberJoined, Raw().u8v(1).u64v(0).u8v(0).u8v(0).fill(20).bytes)},
        {"failure of no request",
         frame(MessageType::Failed, Raw().u8v(static_cast<u32>(MessageType::Welcome)).u32v(1).bytes)},
        {"entered with session key 0",
         frame(MessageType::Joined, Raw().u8v(1).u32v(0).u8v(0).fill(9).u32v(1).summary().bytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message m;
        // A marker value: a refused frame has no size to report, so `used` must keep what the
        // caller put there.
        size_t used = 99;
        EXPECT_EQ(decodeFrame(c.bytes, &m, &used), FrameStatus::Refused);
        EXPECT_EQ(used, 99u);
        // A buffer that met one refuses for good, also with a good frame after it.
        FrameBuffer buffer;
        buffer.append(c.bytes.data(), c.bytes.size());
        Bytes good;
        ASSERT_TRUE(appendFrame(&good, Leave{}));
        buffer.append(good.data(), good.size());
        // The second call matters: the buffer must not drop the bad frame and carry on with the
        // Leave behind it, since after a bad length nothing tells where the next frame starts.
        EXPECT_EQ(buffer.next(&m), FrameStatus::Refused);
        EXPECT_EQ(buffer.next(&m), FrameStatus::Refused);
    }
}

// Backs up the refusals: had Raw laid out a field wrongly, the decoder would refuse the bad cases
// for that reason and the test above would still pass. The values sit on the bounds, such as 8
// keys, 256 binary bytes and a 31-byte name. Joined also shows that seed 0 is taken, where session
// key 0 is not.
TEST(LobbyProtocol, HandBuiltFramesWithinEveryBoundAreTaken) {
    // The refused cases above are these with one field broken.
    const Bytes cases[] = {
        frame(MessageType::Info, Raw().summary().bytes),
        frame(MessageType::Joined, Raw().u8v(15).u32v(1).u8v(15).fill(9).u32v(0).summary().bytes),
        frame(MessageType::Create, Raw().keys(8, 8).u16v(256).fill(256).u8v(16).bytes),
        frame(MessageType::Search, Raw().u32v(0).u32v(0).u32v(0).u32v(0).u8v(8).fill(8 * 16).u8v(32).bytes),
        frame(MessageType::Hello,
              Raw().u16v(kProtocolVersion).u8v(31).text(std::string(31, 'x')).fill(20).u8v(1).bytes),
    };
    for (const Bytes& bytes : cases) {
        Message m;
        size_t used = 0;
        EXPECT_EQ(decodeFrame(bytes, &m, &used), FrameStatus::Ok) << static_cast<int>(bytes[2]);
        EXPECT_EQ(used, bytes.size());
    }
}

TEST(LobbyProtocol, TheEncoderRefusesFieldsPastTheirBounds) {
    KeyList nine{0, 0, 0, std::vector<Key>(kKeyMax + 1)};
    // The explicit length 3 keeps the zero byte inside the second name; built from the bare
    // literal, the string would end at "a" and no longer test anything.
    const Message cases[] = {
        Hello{kProtocolVersion, std::string(kNameMax + 1, 'x'), {}, true},
        Hello{kProtocolVersion, std::string("a\0b", 3), {}, true},
        Create{{}, std::vector<u8>(kBinaryMax + 1), 16},
        Create{nine, {}, 16},
        Create{{}, {}, 1},
        Create{{}, {}, 17},
        Search{0, 0, 0, 0, std::vector<Filter>(kFilterMax + 1), 32},
        Search{0, 0, 0, 0, {}, 0},
        MemberLeft{16},
        Result{32, {}},
    };
    for (const Message& m : cases) {
        SCOPED_TRACE(messageName(messageType(m)));
        // Not empty at the start, because appendFrame adds to what is there: a refusal must not
        // leave half a frame behind earlier bytes, which would garble the rest of a stream.
        Bytes out{0xAB};
        EXPECT_FALSE(appendFrame(&out, m));
        EXPECT_EQ(out, Bytes{0xAB});
    }
}
