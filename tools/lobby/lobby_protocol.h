#pragma once

// The lobby's wire format, between tools/lobby and the LobbyDriver of each peer, over one TCP
// connection on 127.0.0.1.
//
// Frame: u16 length (big-endian, the bytes after it, 1 to kFrameMax), u8 type, then the type's
// fields in the order its struct lists them. Integers are big-endian; a bool is one byte, 0 or 1; a
// name is a u8 length (0 to 31) and that many bytes, none of them 0; a binary is a u16 length (0 to
// 256) and its bytes; a key list is attribute, game type and game mode (u32 each), a u8 count (0 to
// 8) and that many keys (s32 type, u32 value); an address record is 20 bytes as the peer gave it.
// A frame is refused when its length is 0 or past kFrameMax, its type is unknown, its fields run
// past its end or stop short of it, or a count, index or bool is out of range. Whoever receives a
// refused frame closes the connection: nothing after it can be trusted to be a frame boundary.
//
// A conversation: the peer says Hello and is given its id (Welcome). Create answers Created;
// Search answers one Result per session found and SearchEnd; Join answers Joined followed by one
// MemberJoined for each member already there, and every other member hears MemberJoined of the
// newcomer. Leave answers Left; the others hear MemberLeft and, when the host went, HostChanged
// (the lowest member index that may host, else the lowest). SetLock and SetOpen answer LockDone and
// OpenDone, the others hear Flags. Refresh answers Info. A request that cannot be served answers
// Failed with the request's type and a reason.
//
// The packet key text and seed of a session travel only in Created and Joined, to its members.

#include "port/sys/types.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lobby {

inline constexpr u16 kProtocolVersion = 1;
inline constexpr u32 kFrameMax = 1024;
inline constexpr u32 kNameMax = 31;
inline constexpr u32 kBinaryMax = 256;
inline constexpr u32 kKeyMax = 8;
inline constexpr u32 kFilterMax = 8;
inline constexpr u32 kMemberMax = 16;
inline constexpr u32 kResultMax = 32;
inline constexpr u32 kAddressSize = 20;
inline constexpr u32 kKeyTextSize = 9;

enum class MessageType : u8 {
    Hello = 1,
    Create = 2,
    Search = 3,
    Join = 4,
    Leave = 5,
    SetLock = 6,
    SetOpen = 7,
    SetCanHost = 8,
    Refresh = 9,
    Welcome = 32,
    Created = 33,
    Joined = 34,
    Failed = 35,
    Result = 36,
    SearchEnd = 37,
    MemberJoined = 38,
    MemberLeft = 39,
    HostChanged = 40,
    Left = 41,
    LockDone = 42,
    OpenDone = 43,
    Flags = 44,
    Info = 45,
};

// Why a request failed (Failed::reason).
enum class Reason : u32 {
    BadVersion = 1,
    NotFound = 2, // no such session, or it is locked
    Full = 3,
    Closed = 4,    // its open flag is clear
    InSession = 5, // the peer is in a session already
    NotInSession = 6,
    BadFilter = 7, // a search filter's target or operator is unknown
};

// Search filter targets and operators.
enum class FilterTarget : s32 { Key = 0, Members = 1, FreeSlots = 2 };
enum class FilterOperator : s32 {
    Equal = 0,
    NotEqual = 1,
    Less = 2,
    LessEqual = 3,
    Greater = 4,
    GreaterEqual = 5
};

using Address = std::array<u8, kAddressSize>;
using KeyText = std::array<char, kKeyTextSize>;

struct Key {
    s32 type = 0;
    u32 value = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

struct KeyList {
    u32 attribute = 0;
    u32 gameType = 0;
    u32 gameMode = 0;
    std::vector<Key> keys; // at most kKeyMax
    friend bool operator==(const KeyList&, const KeyList&) = default;
};

struct Filter {
    s32 target = 0;
    s32 op = 0;
    Key key;
    friend bool operator==(const Filter&, const Filter&) = default;
};

// A session as search results and Info describe it.
struct Summary {
    u32 session = 0;
    KeyList keys;
    std::vector<u8> binary; // at most kBinaryMax
    u8 members = 0;
    u8 memberLimit = 0;
    bool open = false;
    std::string hostName;
    u64 hostId = 0;
    Address hostAddress{};
    friend bool operator==(const Summary&, const Summary&) = default;
};

struct Hello {
    static constexpr MessageType kType = MessageType::Hello;
    u16 version = kProtocolVersion;
    std::string name;
    Address address{};
    bool canHost = true;
    friend bool operator==(const Hello&, const Hello&) = default;
};

struct Create {
    static constexpr MessageType kType = MessageType::Create;
    KeyList keys;
    std::vector<u8> binary;
    u8 memberLimit = kMemberMax; // 2 to 16
    friend bool operator==(const Create&, const Create&) = default;
};

// Matches sessions that are not locked, whose attribute holds every bit asked for, whose game
// type and mode equal the ones asked for (0: any), with at least `freeSlots` free, and that pass
// every filter.
struct Search {
    static constexpr MessageType kType = MessageType::Search;
    u32 attribute = 0;
    u32 gameType = 0;
    u32 gameMode = 0;
    s32 freeSlots = 0;
    std::vector<Filter> filters; // at most kFilterMax
    u8 maxResults = kResultMax;  // 1 to 32
    friend bool operator==(const Search&, const Search&) = default;
};

struct Join {
    static constexpr MessageType kType = MessageType::Join;
    u32 session = 0;
    friend bool operator==(const Join&, const Join&) = default;
};

struct Leave {
    static constexpr MessageType kType = MessageType::Leave;
    friend bool operator==(const Leave&, const Leave&) = default;
};

struct SetLock {
    static constexpr MessageType kType = MessageType::SetLock;
    bool locked = false;
    friend bool operator==(const SetLock&, const SetLock&) = default;
};

struct SetOpen {
    static constexpr MessageType kType = MessageType::SetOpen;
    bool open = false;
    friend bool operator==(const SetOpen&, const SetOpen&) = default;
};

struct SetCanHost {
    static constexpr MessageType kType = MessageType::SetCanHost;
    bool canHost = false;
    friend bool operator==(const SetCanHost&, const SetCanHost&) = default;
};

struct Refresh {
    static constexpr MessageType kType = MessageType::Refresh;
    friend bool operator==(const Refresh&, const Refresh&) = default;
};

// The peer's id for the lobby's life: never 0, never given twice.
struct Welcome {
    static constexpr MessageType kType = MessageType::Welcome;
    u64 id = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};

// Created and Joined: the session entered, this peer's member index and session key, the host's
// member index, the session's packet key text and seed, and the session as it stands.
struct Entered {
    u8 member = 0;
    u32 sessionKey = 0;
    u8 host = 0;
    KeyText keyText{};
    u32 seed = 0;
    Summary summary;
    friend bool operator==(const Entered&, const Entered&) = default;
};
struct Created : Entered {
    static constexpr MessageType kType = MessageType::Created;
};
struct Joined : Entered {
    static constexpr MessageType kType = MessageType::Joined;
};

struct Failed {
    static constexpr MessageType kType = MessageType::Failed;
    MessageType request = MessageType::Hello;
    u32 reason = 0;
    friend bool operator==(const Failed&, const Failed&) = default;
};

struct Result {
    static constexpr MessageType kType = MessageType::Result;
    u8 index = 0; // 0 to 31
    Summary summary;
    friend bool operator==(const Result&, const Result&) = default;
};

struct SearchEnd {
    static constexpr MessageType kType = MessageType::SearchEnd;
    u8 count = 0; // 0 to 32
    friend bool operator==(const SearchEnd&, const SearchEnd&) = default;
};

struct MemberJoined {
    static constexpr MessageType kType = MessageType::MemberJoined;
    u8 member = 0;
    u64 id = 0;
    std::string name;
    bool host = false;
    Address address{};
    friend bool operator==(const MemberJoined&, const MemberJoined&) = default;
};

struct MemberLeft {
    static constexpr MessageType kType = MessageType::MemberLeft;
    u8 member = 0;
    friend bool operator==(const MemberLeft&, const MemberLeft&) = default;
};

struct HostChanged {
    static constexpr MessageType kType = MessageType::HostChanged;
    u8 member = 0;
    friend bool operator==(const HostChanged&, const HostChanged&) = default;
};

struct Left {
    static constexpr MessageType kType = MessageType::Left;
    friend bool operator==(const Left&, const Left&) = default;
};

struct LockDone {
    static constexpr MessageType kType = MessageType::LockDone;
    bool locked = false;
    friend bool operator==(const LockDone&, const LockDone&) = default;
};

struct OpenDone {
    static constexpr MessageType kType = MessageType::OpenDone;
    bool open = false;
    friend bool operator==(const OpenDone&, const OpenDone&) = default;
};

struct Flags {
    static constexpr MessageType kType = MessageType::Flags;
    bool open = false;
    bool locked = false;
    friend bool operator==(const Flags&, const Flags&) = default;
};

struct Info {
    static constexpr MessageType kType = MessageType::Info;
    Summary summary;
    friend bool operator==(const Info&, const Info&) = default;
};

using Message = std::variant<Hello, Create, Search, Join, Leave, SetLock, SetOpen, SetCanHost, Refresh,
                             Welcome, Created, Joined, Failed, Result, SearchEnd, MemberJoined, MemberLeft,
                             HostChanged, Left, LockDone, OpenDone, Flags, Info>;

MessageType messageType(const Message& message);
// For log lines: "Hello", "Created", ...
const char* messageName(MessageType type);

// Appends one frame. False (nothing appended) when a field breaks its bound (a name past 31 bytes
// or holding a 0, more than 8 keys, ...) or the frame would pass kFrameMax.
bool appendFrame(std::vector<u8>* out, const Message& message);

enum class FrameStatus { Ok, Incomplete, Refused };

// Reads the frame at the start of `bytes`. Ok: *out holds it and *used its size with the length
// field. Incomplete: more bytes are needed (never past a length it has not yet checked). Refused:
// the bytes are no frame of this protocol. Never reads past `bytes`.
FrameStatus decodeFrame(std::span<const u8> bytes, Message* out, size_t* used);

// The bytes of one connection, taken as they come, given back as frames.
class FrameBuffer {
public:
    void append(const u8* data, size_t size) { mBytes.insert(mBytes.end(), data, data + size); }
    // The next frame, as decodeFrame answers. After Refused it answers Refused for good.
    FrameStatus next(Message* out);
    size_t pending() const { return mBytes.size() - mStart; }

private:
    std::vector<u8> mBytes;
    size_t mStart = 0;
    bool mRefused = false;
};

} // namespace lobby
