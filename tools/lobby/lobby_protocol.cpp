/*
 * Translates lobby messages to and from frames: a two-byte big-endian length, a type byte and the
 * body. appendFrame() writes a message through Writer and the matching writeBody(); decodeFrame()
 * reads it through Reader and readBody(), and FrameBuffer cuts a received stream into such frames.
 * The field order in writeBody() and readBody() is the format, so a change to one needs the same
 * change in the other. Both sides record a bad value in a flag and carry on, and the flag is
 * tested once at the end.
 */
#include "tools/lobby/lobby_protocol.h"

#include <cstring>
#include <type_traits>

namespace lobby {

namespace protocol_detail {

// The length counts the type byte and the body but not these two bytes.
constexpr size_t kLengthSize = 2;

// Appends values in big-endian order to a buffer it does not own. After a bad value it may go on
// writing, so the buffer is of use only if bad() is still false at the end.
class Writer {
public:
    explicit Writer(std::vector<u8>* out) : mOut(out) {}

    void u8v(u8 value) { mOut->push_back(value); }
    void boolean(bool value) { u8v(value ? 1 : 0); }
    // 0x1234 goes out as 0x12, 0x34. The wider writers split their value in halves and end up
    // here, so they share this order.
    void u16v(u16 value) {
        u8v(static_cast<u8>(value >> 8));
        u8v(static_cast<u8>(value));
    }
    void u32v(u32 value) {
        u16v(static_cast<u16>(value >> 16));
        u16v(static_cast<u16>(value));
    }
    void s32v(s32 value) { u32v(static_cast<u32>(value)); }
    void u64v(u64 value) {
        u32v(static_cast<u32>(value >> 32));
        u32v(static_cast<u32>(value));
    }
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const u8*>(data);
        mOut->insert(mOut->end(), p, p + size);
    }
    // Written as a size byte and the characters, without a terminator: "abc" takes four bytes. A
    // zero byte inside is refused because the receiver copies names into zero-terminated fields,
    // where the rest would be lost.
    void name(const std::string& text) {
        if (text.size() > kNameMax || text.find('\0') != std::string::npos) {
            mBad = true;
            return;
        }
        u8v(static_cast<u8>(text.size()));
        bytes(text.data(), text.size());
    }
    void binary(const std::vector<u8>& data) {
        if (data.size() > kBinaryMax) {
            mBad = true;
            return;
        }
        u16v(static_cast<u16>(data.size()));
        bytes(data.data(), data.size());
    }
    // Three words, a count byte and eight bytes for each key: two keys take 12 + 1 + 16 = 29
    // bytes.
    void keyList(const KeyList& list) {
        u32v(list.attribute);
        u32v(list.gameType);
        u32v(list.gameMode);
        if (list.keys.size() > kKeyMax) {
            mBad = true;
            return;
        }
        u8v(static_cast<u8>(list.keys.size()));
        for (const Key& key : list.keys) {
            s32v(key.type);
            u32v(key.value);
        }
    }
    void summary(const Summary& s) {
        u32v(s.session);
        keyList(s.keys);
        binary(s.binary);
        // The limit is exclusive, so the + 1 lets a full session through: with 16 slots a count of
        // 16 passes and 17 is refused. Slot numbers use kMemberMax itself and end at 15.
        index(s.members, kMemberMax + 1);
        index(s.memberLimit, kMemberMax + 1);
        boolean(s.open);
        name(s.hostName);
        u64v(s.hostId);
        bytes(s.hostAddress.data(), s.hostAddress.size());
    }
    // A value that must stay below `limit`.
    void index(u32 value, u32 limit) {
        // The byte is still written, cut to its low eight bits, but the flag keeps the frame from
        // being sent.
        if (value >= limit)
            mBad = true;
        u8v(static_cast<u8>(value));
    }
    void refuse() { mBad = true; }
    bool bad() const { return mBad; }

private:
    std::vector<u8>* mOut;
    bool mBad = false;
};

// Every read checks the bytes left; the first that does not fit marks the reader bad and every later
// read gives zeros, so a decoder runs to its end and looks once.
class Reader {
public:
    explicit Reader(std::span<const u8> bytes) : mBytes(bytes) {}

    u8 u8v() {
        if (!take(1))
            return 0;
        return mBytes[mPos - 1];
    }
    // Only 0 and 1 are accepted. A byte of 2 reads as false and marks the reader bad.
    bool boolean() {
        const u8 value = u8v();
        if (value > 1)
            mBad = true;
        return value == 1;
    }
    u16 u16v() {
        // The high byte is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated; two reads in one expression could swap the
        // bytes. u32v() and u64v() do the same.
        const u16 high = u8v();
        return static_cast<u16>((high << 8) | u8v());
    }
    u32 u32v() {
        const u32 high = u16v();
        return (high << 16) | u16v();
    }
    s32 s32v() { return static_cast<s32>(u32v()); }
    u64 u64v() {
        const u64 high = u32v();
        return (high << 32) | u32v();
    }
    void bytes(void* out, size_t size) {
        // An empty vector may give a null data pointer, which must not reach memset or memcpy even
        // for zero bytes.
        if (size == 0)
            return;
        if (!take(size)) {
            std::memset(out, 0, size);
            return;
        }
        std::memcpy(out, mBytes.data() + mPos - size, size);
    }
    std::string name() {
        const u8 size = u8v();
        // Tested before the string is made, so an oversized name is not read at all. The empty
        // string returned is no valid result: the reader is marked bad.
        if (size > kNameMax) {
            mBad = true;
            return {};
        }
        std::string text(size, '\0');
        bytes(text.data(), size);
        if (text.find('\0') != std::string::npos)
            mBad = true;
        return text;
    }
    std::vector<u8> binary() {
        const u16 size = u16v();
        if (size > kBinaryMax) {
            mBad = true;
            return {};
        }
        std::vector<u8> data(size);
        bytes(data.data(), size);
        return data;
    }
    KeyList keyList() {
        KeyList list;
        list.attribute = u32v();
        list.gameType = u32v();
        list.gameMode = u32v();
        const u8 count = u8v();
        // The count is checked before the resize, so at most kKeyMax keys are made whatever the
        // byte says.
        if (count > kKeyMax) {
            mBad = true;
            return list;
        }
        list.keys.resize(count);
        for (Key& key : list.keys) {
            key.type = s32v();
            key.value = u32v();
        }
        return list;
    }
    Summary summary() {
        Summary s;
        s.session = u32v();
        s.keys = keyList();
        s.binary = binary();
        s.members = index(kMemberMax + 1);
        s.memberLimit = index(kMemberMax + 1);
        s.open = boolean();
        s.hostName = name();
        s.hostId = u64v();
        bytes(s.hostAddress.data(), s.hostAddress.size());
        return s;
    }
    // A byte that must stay below `limit`.
    u8 index(u32 limit) {
        // An out-of-range value is returned as it was read, with the reader marked bad. Callers
        // may store it, but must not use the message until whole() has been tested.
        const u8 value = u8v();
        if (value >= limit)
            mBad = true;
        return value;
    }
    // A byte in [low, high].
    u8 ranged(u32 low, u32 high) {
        const u8 value = u8v();
        if (value < low || value > high)
            mBad = true;
        return value;
    }
    void refuse() { mBad = true; }
    // Every byte read, none missing.
    bool whole() const { return !mBad && mPos == mBytes.size(); }

private:
    // Moves past the bytes on success, so callers find their data just behind mPos. After a
    // failure mPos stays where it is and later calls fail too.
    bool take(size_t size) {
        // Comparing with the bytes left avoids the overflow that mPos + size could have. The
        // subtraction cannot wrap, since mPos only moves by sizes that passed this test.
        if (mBad || size > mBytes.size() - mPos) {
            mBad = true;
            return false;
        }
        mPos += size;
        return true;
    }

    std::span<const u8> mBytes;
    size_t mPos = 0;
    bool mBad = false;
};

// Created and Joined share this body; only the type byte in front tells them apart.
void writeEntered(Writer& w, const Entered& m) {
    w.index(m.member, kMemberMax);
    w.u32v(m.sessionKey);
    w.index(m.host, kMemberMax);
    w.bytes(m.keyText.data(), m.keyText.size());
    w.u32v(m.seed);
    w.summary(m.summary);
}

void readEntered(Reader& r, Entered& m) {
    m.member = r.index(kMemberMax);
    m.sessionKey = r.u32v();
    m.host = r.index(kMemberMax);
    r.bytes(m.keyText.data(), m.keyText.size());
    m.seed = r.u32v();
    m.summary = r.summary();
    // 0 marks an empty member slot in the session layer: never a key.
    if (m.sessionKey == 0)
        r.refuse();
}

// These overloads are chosen by message type in appendFrame(). A message without one does not
// compile there, while a missing case in readBody() shows only at run time as a refused frame.
void writeBody(Writer& w, const Hello& m) {
    w.u16v(m.version);
    w.name(m.name);
    w.bytes(m.address.data(), m.address.size());
    w.boolean(m.canHost);
}
void writeBody(Writer& w, const Create& m) {
    w.keyList(m.keys);
    w.binary(m.binary);
    // The same range as the reader's ranged() call, so a Create that this side sends is not
    // refused for its limit on the other.
    if (m.memberLimit < 2 || m.memberLimit > kMemberMax)
        w.refuse();
    w.u8v(m.memberLimit);
}
void writeBody(Writer& w, const Search& m) {
    w.u32v(m.attribute);
    w.u32v(m.gameType);
    w.u32v(m.gameMode);
    w.s32v(m.freeSlots);
    w.index(static_cast<u32>(m.filters.size()), kFilterMax + 1);
    for (const Filter& f : m.filters) {
        w.s32v(f.target);
        w.s32v(f.op);
        w.s32v(f.key.type);
        w.u32v(f.key.value);
    }
    if (m.maxResults < 1)
        w.refuse();
    w.index(m.maxResults, kResultMax + 1);
}
void writeBody(Writer& w, const Join& m) {
    w.u32v(m.session);
}
void writeBody(Writer&, const Leave&) {}
void writeBody(Writer& w, const SetLock& m) {
    w.boolean(m.locked);
}
void writeBody(Writer& w, const SetOpen& m) {
    w.boolean(m.open);
}
void writeBody(Writer& w, const SetCanHost& m) {
    w.boolean(m.canHost);
}
void writeBody(Writer&, const Refresh&) {}
void writeBody(Writer& w, const Welcome& m) {
    w.u64v(m.id);
}
void writeBody(Writer& w, const Created& m) {
    writeEntered(w, m);
}
void writeBody(Writer& w, const Joined& m) {
    writeEntered(w, m);
}
void writeBody(Writer& w, const Failed& m) {
    // The type number of the refused request, which lets the receiver match the refusal to what it
    // asked.
    w.u8v(static_cast<u8>(m.request));
    w.u32v(m.reason);
}
void writeBody(Writer& w, const Result& m) {
    w.index(m.index, kResultMax);
    w.summary(m.summary);
}
void writeBody(Writer& w, const SearchEnd& m) {
    w.index(m.count, kResultMax + 1);
}
void writeBody(Writer& w, const MemberJoined& m) {
    w.index(m.member, kMemberMax);
    w.u64v(m.id);
    w.name(m.name);
    w.boolean(m.host);
    w.bytes(m.address.data(), m.address.size());
}
void writeBody(Writer& w, const MemberLeft& m) {
    w.index(m.member, kMemberMax);
}
void writeBody(Writer& w, const HostChanged& m) {
    w.index(m.member, kMemberMax);
}
void writeBody(Writer&, const Left&) {}
void writeBody(Writer& w, const LockDone& m) {
    w.boolean(m.locked);
}
void writeBody(Writer& w, const OpenDone& m) {
    w.boolean(m.open);
}
void writeBody(Writer& w, const Flags& m) {
    w.boolean(m.open);
    w.boolean(m.locked);
}
void writeBody(Writer& w, const Info& m) {
    w.summary(m.summary);
}

// Relies on the requests having consecutive type numbers from Hello to Refresh. A request added
// outside that range could not be named in a Failed message.
bool isRequest(u8 type) {
    return type >= static_cast<u8>(MessageType::Hello) && type <= static_cast<u8>(MessageType::Refresh);
}

// Reads the body of `type`; false for a type this protocol does not have.
bool readBody(Reader& r, u8 type, Message* out) {
    // True means only that the type is known. The message is stored even when its fields were bad
    // or short, so the caller must also test whole().
    switch (static_cast<MessageType>(type)) {
    case MessageType::Hello: {
        Hello m;
        m.version = r.u16v();
        m.name = r.name();
        r.bytes(m.address.data(), m.address.size());
        m.canHost = r.boolean();
        *out = m;
        return true;
    }
    case MessageType::Create: {
        Create m;
        m.keys = r.keyList();
        m.binary = r.binary();
        m.memberLimit = r.ranged(2, kMemberMax);
        *out = m;
        return true;
    }
    case MessageType::Search: {
        Search m;
        m.attribute = r.u32v();
        m.gameType = r.u32v();
        m.gameMode = r.u32v();
        m.freeSlots = r.s32v();
        // A count that is too high still sizes the list, but it comes from one byte and so is at
        // most 255. The reader is bad by then, the filters read as zeros and the frame is refused.
        m.filters.resize(r.index(kFilterMax + 1));
        for (Filter& f : m.filters) {
            f.target = r.s32v();
            f.op = r.s32v();
            f.key.type = r.s32v();
            f.key.value = r.u32v();
        }
        m.maxResults = r.ranged(1, kResultMax);
        *out = m;
        return true;
    }
    case MessageType::Join:
        *out = Join{r.u32v()};
        return true;
    case MessageType::Leave:
        *out = Leave{};
        return true;
    case MessageType::SetLock:
        *out = SetLock{r.boolean()};
        return true;
    case MessageType::SetOpen:
        *out = SetOpen{r.boolean()};
        return true;
    case MessageType::SetCanHost:
        *out = SetCanHost{r.boolean()};
        return true;
    case MessageType::Refresh:
        *out = Refresh{};
        return true;
    case MessageType::Welcome: {
        Welcome m{r.u64v()};
        // The driver takes an id of 0 to mean that it has not been welcomed, so 0 cannot be given
        // out.
        if (m.id == 0)
            r.refuse();
        *out = m;
        return true;
    }
    case MessageType::Created: {
        Created m;
        readEntered(r, m);
        *out = m;
        return true;
    }
    case MessageType::Joined: {
        Joined m;
        readEntered(r, m);
        *out = m;
        return true;
    }
    case MessageType::Failed: {
        Failed m;
        const u8 request = r.u8v();
        // Checked as a raw byte before the cast, so the field of an accepted message names one of
        // the requests. The reason is passed on unchecked.
        if (!isRequest(request))
            r.refuse();
        m.request = static_cast<MessageType>(request);
        m.reason = r.u32v();
        *out = m;
        return true;
    }
    case MessageType::Result: {
        Result m;
        m.index = r.index(kResultMax);
        m.summary = r.summary();
        *out = m;
        return true;
    }
    case MessageType::SearchEnd:
        *out = SearchEnd{r.index(kResultMax + 1)};
        return true;
    case MessageType::MemberJoined: {
        MemberJoined m;
        m.member = r.index(kMemberMax);
        m.id = r.u64v();
        m.name = r.name();
        m.host = r.boolean();
        r.bytes(m.address.data(), m.address.size());
        if (m.id == 0)
            r.refuse();
        *out = m;
        return true;
    }
    case MessageType::MemberLeft:
        *out = MemberLeft{r.index(kMemberMax)};
        return true;
    case MessageType::HostChanged:
        *out = HostChanged{r.index(kMemberMax)};
        return true;
    case MessageType::Left:
        *out = Left{};
        return true;
    case MessageType::LockDone:
        *out = LockDone{r.boolean()};
        return true;
    case MessageType::OpenDone:
        *out = OpenDone{r.boolean()};
        return true;
    case MessageType::Flags: {
        Flags m;
        m.open = r.boolean();
        m.locked = r.boolean();
        *out = m;
        return true;
    }
    case MessageType::Info:
        *out = Info{r.summary()};
        return true;
    }
    return false;
}

} // namespace protocol_detail

using namespace protocol_detail;

// Takes the constant kType from the type the variant holds. decay_t strips the const reference,
// through which the static member could not be named.
MessageType messageType(const Message& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kType; }, message);
}

// The result is a string literal, so it is not null and need not be freed. A value that is no
// message type gives "?".
const char* messageName(MessageType type) {
    switch (type) {
    case MessageType::Hello:
        return "Hello";
    case MessageType::Create:
        return "Create";
    case MessageType::Search:
        return "Search";
    case MessageType::Join:
        return "Join";
    case MessageType::Leave:
        return "Leave";
    case MessageType::SetLock:
        return "SetLock";
    case MessageType::SetOpen:
        return "SetOpen";
    case MessageType::SetCanHost:
        return "SetCanHost";
    case MessageType::Refresh:
        return "Refresh";
    case MessageType::Welcome:
        return "Welcome";
    case MessageType::Created:
        return "Created";
    case MessageType::Joined:
        return "Joined";
    case MessageType::Failed:
        return "Failed";
    case MessageType::Result:
        return "Result";
    case MessageType::SearchEnd:
        return "SearchEnd";
    case MessageType::MemberJoined:
        return "MemberJoined";
    case MessageType::MemberLeft:
        return "MemberLeft";
    case MessageType::HostChanged:
        return "HostChanged";
    case MessageType::Left:
        return "Left";
    case MessageType::LockDone:
        return "LockDone";
    case MessageType::OpenDone:
        return "OpenDone";
    case MessageType::Flags:
        return "Flags";
    case MessageType::Info:
        return "Info";
    }
    return "?";
}

// Builds the frame in a buffer of its own and appends it only when it is good, so a refused
// message leaves no partial frame among those already in out.
bool appendFrame(std::vector<u8>* out, const Message& message) {
    std::vector<u8> frame(kLengthSize, 0);
    Writer w(&frame);
    w.u8v(static_cast<u8>(messageType(message)));
    std::visit([&w](const auto& m) { writeBody(w, m); }, message);
    // The size is known only now, so the two zero bytes at the front are filled in last. A Join
    // has a type byte and four bytes of session: the length is 5, written as 00 05, and the frame
    // takes 7 bytes.
    const size_t body = frame.size() - kLengthSize;
    if (w.bad() || body > kFrameMax)
        return false;
    frame[0] = static_cast<u8>(body >> 8);
    frame[1] = static_cast<u8>(body);
    out->insert(out->end(), frame.begin(), frame.end());
    return true;
}

// Decodes the first frame in bytes and ignores what follows it. used is set only on Ok; after
// Refused, out may already hold a message that must not be used.
FrameStatus decodeFrame(std::span<const u8> bytes, Message* out, size_t* used) {
    if (bytes.size() < kLengthSize)
        return FrameStatus::Incomplete;
    // Refusing a length of 0 also ensures that there is a type byte to read at body[0].
    const size_t length = (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
    // The length is judged before any wait for the rest, so a peer cannot hold the buffer open.
    if (length == 0 || length > kFrameMax)
        return FrameStatus::Refused;
    // With 00 05 at the front, 7 bytes are needed; 6 give Incomplete, and the caller tries again
    // with more.
    if (bytes.size() - kLengthSize < length)
        return FrameStatus::Incomplete;
    const std::span<const u8> body = bytes.subspan(kLengthSize, length);
    Reader r(body.subspan(1));
    // whole() also refuses bytes left over after the last field, so a body must have exactly the
    // length its type calls for.
    if (!readBody(r, body[0], out) || !r.whole())
        return FrameStatus::Refused;
    *used = kLengthSize + length;
    return FrameStatus::Ok;
}

FrameStatus FrameBuffer::next(Message* out) {
    // A refusal is final. Where the next frame starts can no longer be relied on, so bytes
    // appended later are not decoded either.
    if (mRefused)
        return FrameStatus::Refused;
    size_t used = 0;
    const FrameStatus status =
        decodeFrame(std::span<const u8>(mBytes.data() + mStart, mBytes.size() - mStart), out, &used);
    if (status == FrameStatus::Refused) {
        mRefused = true;
    } else if (status == FrameStatus::Ok) {
        // Taking a frame only moves an offset, which saves shifting the buffer for each small
        // frame. With 100 bytes and frames of 30, the offset is 30 after the first; after the
        // second it is 60, above half, and the last 40 bytes move to the front.
        mStart += used;
        // Moves the rest down once the taken part outweighs it.
        if (mStart > mBytes.size() / 2) {
            // The decoded message holds its own copies of the data, so it stays valid when the
            // bytes are removed.
            mBytes.erase(mBytes.begin(), mBytes.begin() + static_cast<std::ptrdiff_t>(mStart));
            mStart = 0;
        }
    }
    return status;
}

} // namespace lobby
