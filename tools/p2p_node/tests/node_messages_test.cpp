/*
 * Checks the messages the nodes exchange, the tally a receiver keeps of them, and the log that
 * times their acknowledgement. Messages are encoded to bytes and decoded again, and the decoded
 * notes are then fed to a tally in chosen orders to provoke each kind of miscount. Payloads can be
 * recomputed from sender, receiver and sequence, which is what lets arrivals be checked without a
 * stored copy. Each test builds its own objects, so none depends on another having run.
 */
#include "tools/netprobe/latency_log.h"
#include "tools/p2p_node/node_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace node_messages_test {

using netprobe::LatencyLog;
using p2p_node::Note;
using p2p_node::NoteType;
using p2p_node::PeerTally;

// A failed decode marks the test as failed but does not stop it, so the caller still gets a note
// back.
Note decoded(const std::vector<u8>& bytes) {
    Note note;
    EXPECT_TRUE(p2p_node::decodeNote(bytes.data(), static_cast<u32>(bytes.size()), &note));
    return note;
}

TEST(NodeMessages, DataAndNotesComeBackAsTheyWent) {
    // The four bytes of the sequence all differ, so a decoder reading them in another order than
    // they were written would give another number.
    const Note data = decoded(p2p_node::encodeData("A", "B", 0x01020304));
    EXPECT_EQ(data.type, NoteType::Data);
    EXPECT_EQ(data.sender, "A");
    EXPECT_EQ(data.sequence, 0x01020304u);
    EXPECT_EQ(data.payload, p2p_node::dataPayload("A", "B", 0x01020304));
    for (NoteType type : {NoteType::Received, NoteType::Complete, NoteType::AllComplete}) {
        const Note note = decoded(p2p_node::encodeNote(type, "node-C"));
        EXPECT_EQ(note.type, type);
        EXPECT_EQ(note.sender, "node-C");
    }
}

TEST(NodeMessages, PayloadsDifferBySenderReceiverAndNumberAndSomeSpanSeveralChunks) {
    std::set<std::vector<u8>> seen;
    size_t shortest = 1000;
    size_t longest = 0;
    for (u32 sequence = 0; sequence < 200; ++sequence) {
        for (const auto& [from, to] : {std::pair{"A", "B"}, std::pair{"B", "A"}, std::pair{"A", "C"}}) {
            const std::vector<u8> payload = p2p_node::dataPayload(from, to, sequence);
            EXPECT_EQ(payload, p2p_node::dataPayload(from, to, sequence));
            seen.insert(payload);
            shortest = std::min(shortest, payload.size());
            longest = std::max(longest, payload.size());
        }
    }
    // 200 sequences for 3 sender and receiver pairs make 600 payloads; a smaller set means two of
    // them were equal.
    EXPECT_EQ(seen.size(), 600u);
    EXPECT_GE(shortest, 4u);
    EXPECT_LE(longest, 400u);
    // More than 384 bytes cannot fit in two chunks of 192, so 385 already needs a third.
    EXPECT_GT(longest, 2 * 192u); // some take three chunks
}

TEST(NodeMessages, BytesThatAreNoMessageAreRefused) {
    const std::vector<u8> data = p2p_node::encodeData("A", "B", 7);
    const std::vector<u8> note = p2p_node::encodeNote(NoteType::Received, "A");
    std::vector<u8> noName = note;
    noName[1] = 0;
    std::vector<u8> longName = note;
    longName[1] = 32;
    // The buffer really holds the 32 name bytes it announces, so the refusal comes from the length
    // limit and not from missing bytes.
    longName.resize(2 + 32, 'x');
    std::vector<u8> unknownType = note;
    unknownType[0] = 5;
    std::vector<u8> zeroType = note;
    zeroType[0] = 0;
    std::vector<u8> noteWithTail = note;
    noteWithTail.push_back(1);
    // Type, name length, the one-byte name and three of the sequence's four bytes.
    const std::vector<u8> shortSequence(data.begin(), data.begin() + 2 + 1 + 3);
    const std::vector<std::vector<u8>> cases = {
        {},           {1},           noName,
        longName,     unknownType,   zeroType,
        noteWithTail, shortSequence, std::vector<u8>(note.begin(), note.end() - 1)};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Note out;
        out.sender = "kept";
        EXPECT_FALSE(p2p_node::decodeNote(cases[i].data(), static_cast<u32>(cases[i].size()), &out));
        // A refused message must leave the caller's note untouched.
        EXPECT_EQ(out.sender, "kept");
    }
}

TEST(NodeMessages, TallyCountsEachWayAMessageCanGoWrong) {
    auto data = [](u32 sequence, const char* receiver = "B") {
        return decoded(p2p_node::encodeData("A", receiver, sequence));
    };
    Note changed = data(2);
    // Only the payload changes: the sequence still says 2, so the mismatch shows when the contents
    // are compared.
    changed.payload[0] ^= 1;
    struct Case {
        const char* what;
        std::vector<Note> arrivals;
        u32 delivered, duplicated, outOfOrder, corrupt, unexpected;
        const char* summary;
    };
    // Messages 0 to 3 are expected. A corrupt arrival is not delivered, so its number also counts
    // as lost; a late one is delivered and counts as out of order; number 4 is past the end and
    // changes neither delivered nor lost.
    const Case cases[] = {
        {"all in order", {data(0), data(1), data(2), data(3)}, 4, 0, 0, 0, 0, "from A: delivered 4"},
        {"one lost", {data(0), data(1), data(3)}, 3, 0, 0, 0, 0, "from A: delivered 3 lost 1"},
        {"one twice",
         {data(0), data(1), data(1), data(2), data(3)},
         4,
         1,
         0,
         0,
         0,
         "from A: delivered 4 duplicated 1"},
        {"two swapped",
         {data(0), data(2), data(1), data(3)},
         4,
         0,
         1,
         0,
         0,
         "from A: delivered 4 out-of-order 1"},
        {"changed bytes",
         {data(0), data(1), changed, data(3)},
         3,
         0,
         0,
         1,
         0,
         "from A: delivered 3 lost 1 corrupt 1"},
        {"meant for another",
         {data(0), data(1), data(2, "C"), data(3)},
         3,
         0,
         0,
         1,
         0,
         "from A: delivered 3 lost 1 corrupt 1"},
        {"past the count",
         {data(0), data(1), data(2), data(3), data(4)},
         4,
         0,
         0,
         0,
         1,
         "from A: delivered 4 unexpected 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerTally tally("A", "B", 4);
        for (const Note& note : c.arrivals)
            tally.onData(note);
        EXPECT_EQ(tally.delivered(), c.delivered);
        EXPECT_EQ(tally.lost(), 4 - c.delivered);
        EXPECT_EQ(tally.duplicated(), c.duplicated);
        EXPECT_EQ(tally.outOfOrder(), c.outOfOrder);
        EXPECT_EQ(tally.corrupt(), c.corrupt);
        EXPECT_EQ(tally.unexpected(), c.unexpected);
        // Nothing lost is not enough to be whole: the repeated, swapped and surplus rows deliver
        // all 4 and still fail.
        EXPECT_EQ(tally.isWhole(), std::string(c.what) == "all in order");
        EXPECT_EQ(tally.summary(), c.summary);
    }
}

// A message counts once the head passes the sequence its chunks end before, across the 16-bit
// wrap; one the head has not reached is not measured.
TEST(LatencyLog, TimeEachMessageToTheAcknowledgementPastItsLastChunk) {
    LatencyLog latencies;
    EXPECT_EQ(latencies.percentile(50), 0u);
    latencies.queued(0xFFFE, 100);
    latencies.queued(0x0001, 110);
    latencies.queued(0x0003, 120);
    // 0xFFFD is just before the first message's end, 0xFFFE, so nothing is measured yet.
    latencies.acknowledged(0xFFFD, 130);
    EXPECT_EQ(latencies.measured(), 0u);
    // Passes two ends at once, one on each side of the wrap: 140 - 100 = 40 and 140 - 110 = 30.
    latencies.acknowledged(0x0001, 140);
    EXPECT_EQ(latencies.measured(), 2u);
    EXPECT_EQ(latencies.percentile(50), 30u);
    EXPECT_EQ(latencies.percentile(99), 40u);
    // One short of 0x0003, and the two messages already measured are not counted again.
    latencies.acknowledged(0x0002, 150);
    EXPECT_EQ(latencies.measured(), 2u);
    latencies.acknowledged(0x0003, 220);
    EXPECT_EQ(latencies.measured(), 3u);
    // The times are now 30, 40 and 100, so the median is the second; percentile 0 gives the
    // smallest.
    EXPECT_EQ(latencies.percentile(50), 40u);
    EXPECT_EQ(latencies.percentile(99), 100u);
    EXPECT_EQ(latencies.percentile(0), 30u);
}

} // namespace node_messages_test
