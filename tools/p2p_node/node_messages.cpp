/*
 * Writes and reads the byte form of the nodes' messages and tallies the data messages that arrive.
 * A message is a type byte, a name length and the name; data adds a four-byte big-endian number
 * and the payload. No checksum is sent: PeerTally builds the expected payload again with
 * dataPayload() and compares. Both ends must therefore share the same hash, generator, constants
 * and order of draws.
 */
#include "tools/p2p_node/node_messages.h"

#include "engine/core/math/random.h"

#include <algorithm>

namespace p2p_node {

namespace messages_detail {

constexpr u32 kNameMax = 31;
// Most payloads are short, as the pacing carries about 8 KB a second on a new route; every
// kLongEvery-th is long enough to take two or three chunks.
constexpr u32 kPayloadMin = 4;
// A spread is the number of possible sizes, not the largest one: 4 plus 0 to 12 gives 4 to 16, and
// 193 plus 0 to 207 gives 193 to 400.
constexpr u32 kPayloadSpread = 13;
constexpr u32 kLongEvery = 50;
constexpr u32 kLongMin = 193;
constexpr u32 kLongSpread = 208;

// FNV-1a over the bytes.
u32 hashText(const std::string& text, u32 hash = 2166136261u) {
    // Passing an earlier result as the start continues it, so hashing "a" and then "b" equals
    // hashing "ab".
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would give another hash there.
        hash ^= static_cast<u8>(c);
        hash *= 16777619u;
    }
    return hash;
}

void appendHeader(std::vector<u8>* out, NoteType type, const std::string& sender) {
    // A longer name is cut to 31 bytes, since decodeNote() refuses more. An empty name is written
    // but does not decode.
    const size_t size = std::min<size_t>(sender.size(), kNameMax);
    out->push_back(static_cast<u8>(type));
    out->push_back(static_cast<u8>(size));
    out->insert(out->end(), sender.begin(), sender.begin() + static_cast<std::ptrdiff_t>(size));
}

} // namespace messages_detail

using namespace messages_detail;

std::vector<u8> dataPayload(const std::string& sender, const std::string& receiver, u32 sequence) {
    // The ">" keeps the pairs "ab", "c" and "a", "bc" from hashing the same text. The multiplier
    // is odd, so different numbers between the same two nodes give different values here.
    const u32 seed = hashText(receiver, hashText(sender + ">")) ^ (sequence * 0x9E3779B9u);
    // An xorshift generator started at 0 would yield nothing but zeros.
    XorShiftRandom random(seed != 0 ? seed : 1);
    // The long messages are numbers 49, 99, 149 and so on. The size is the first draw and the
    // bytes follow, an order both ends rely on.
    const u32 size = sequence % kLongEvery == kLongEvery - 1 ? kLongMin + random.next() % kLongSpread
                                                             : kPayloadMin + random.next() % kPayloadSpread;
    std::vector<u8> payload(size);
    for (u8& byte : payload)
        byte = static_cast<u8>(random.next() >> 24);
    return payload;
}

std::vector<u8> encodeData(const std::string& sender, const std::string& receiver, u32 sequence) {
    std::vector<u8> out;
    appendHeader(&out, NoteType::Data, sender);
    // Highest byte first: number 300 is written as 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<u8>(sequence >> shift));
    const std::vector<u8> payload = dataPayload(sender, receiver, sequence);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<u8> encodeNote(NoteType type, const std::string& sender) {
    std::vector<u8> out;
    appendHeader(&out, type, sender);
    return out;
}

bool decodeNote(const u8* data, u32 size, Note* out) {
    if (data == nullptr || size < 2)
        return false;
    const u8 type = data[0];
    const u32 nameSize = data[1];
    // The name length comes from the message itself, so it is checked against the real size before
    // the name is read.
    if (type < static_cast<u8>(NoteType::Data) || type > static_cast<u8>(NoteType::AllComplete) ||
        nameSize == 0 || nameSize > kNameMax || size < 2 + nameSize)
        return false;
    // Built aside, so a refused message leaves *out unchanged.
    Note note;
    note.type = static_cast<NoteType>(type);
    note.sender.assign(reinterpret_cast<const char*>(data + 2), nameSize);
    const u8* rest = data + 2 + nameSize;
    const u32 restSize = size - 2 - nameSize;
    if (note.type == NoteType::Data) {
        // Exactly four bytes pass with an empty payload, which the tally then counts as corrupt,
        // as no real payload is shorter than 4 bytes.
        if (restSize < 4)
            return false;
        note.sequence = (u32{rest[0]} << 24) | (u32{rest[1]} << 16) | (u32{rest[2]} << 8) | rest[3];
        note.payload.assign(rest + 4, rest + restSize);
    } else if (restSize != 0) {
        return false;
    }
    *out = std::move(note);
    return true;
}

PeerTally::PeerTally(std::string sender, std::string receiver, u32 expected)
    : mSender(std::move(sender)), mReceiver(std::move(receiver)), mExpected(expected),
      mSeen(expected, false) {}

void PeerTally::onData(const Note& note) {
    // Comes first because it also guards the index into mSeen below.
    if (note.sequence >= mExpected) {
        ++mUnexpected;
        return;
    }
    // A corrupt message does not mark its number as seen, so a good copy that arrives later still
    // counts as delivered.
    if (note.payload != dataPayload(mSender, mReceiver, note.sequence)) {
        ++mCorrupt;
        return;
    }
    if (mSeen[note.sequence]) {
        ++mDuplicated;
        return;
    }
    mSeen[note.sequence] = true;
    ++mDelivered;
    // For arrivals 0, 2, 1, 3 only the 1 is out of order. mHighest starts at -1, so the first
    // message never is.
    if (static_cast<s64>(note.sequence) < mHighest)
        ++mOutOfOrder;
    mHighest = std::max<s64>(mHighest, note.sequence);
}

std::string PeerTally::summary() const {
    std::string text = "from " + mSender + ": delivered " + std::to_string(mDelivered);
    // Lost is simply expected minus delivered, so before the end it includes messages still on
    // their way.
    const struct {
        const char* name;
        u32 count;
    } extras[] = {{"lost", lost()},
                  {"duplicated", mDuplicated},
                  {"out-of-order", mOutOfOrder},
                  {"corrupt", mCorrupt},
                  {"unexpected", mUnexpected}};
    for (const auto& extra : extras)
        if (extra.count != 0)
            text += " " + std::string(extra.name) + " " + std::to_string(extra.count);
    return text;
}

} // namespace p2p_node
