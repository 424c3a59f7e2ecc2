#pragma once

// A member of a loopback session run the way a program runs the network layer: a main system moves
// an sNetwork once a frame, whose session 0 meets the other member at tools/lobby, and the two
// share record "r0" through the system's shared records of type 0. The writer acquires the record
// from the member that holds it, writes its contents and releases it; the reader asks for it once
// the written contents reached it, which waits until the writer released it, and reads it. Neither
// takes a record by force: that is the host's alone. One at a time in a process: the network and
// main systems are single instances.

#include "engine/network/shared_records.h"
#include "tools/p2p_node/lobby_meeting.h"
#include "tools/p2p_node/node_options.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DvStream;

namespace port {
class NetStack;
class UdpEndpoint;
} // namespace port
namespace nNetwork {
class UdpP2pEndpoint;
}

namespace p2p_node {

inline constexpr u32 kRecordBytes = 64;
static_assert(kPatternMax == kRecordBytes, "a pattern fills the contents at most once");
inline constexpr const char* kRecordName = "r0";

// The 64 bytes a pattern gives: the pattern repeated. An empty pattern gives zeros.
std::array<u8, kRecordBytes> recordContents(const std::string& pattern);
// The pattern a writer without --pattern uses.
std::string defaultPattern(const std::string& name);
// The CRC-32 of zlib and of the usual checksum tools (reflected 0xEDB88320, inverted at both ends).
u32 contentsCrc(const u8* data, u32 size);

// The requests a member sends the record's holder: the value the answer carries back (big-endian),
// the type, the name's length and bytes, then (acquire and write) the force, then (write) the
// contents. Names are at most 15 bytes.
std::vector<u8> encodeAcquire(u32 value, const std::string& name, u8 force);
std::vector<u8> encodeRelease(u32 value, const std::string& name);
std::vector<u8> encodeWrite(u32 value, const std::string& name, u8 force, const u8* contents, u32 size);

// The reader's word to the writer that it read the record, and the writer's answer that it heard
// it: the writer counts the record as handed over only on the first, and the reader leaves only
// on the second, so an orderly leave is never mistaken for a lost reader.
inline constexpr u32 kReadNoteKind = 6;
enum class ReadNote : u8 { Read = 0, Seen = 1 };
// The note's type, then the CRC-32 of the contents read (big-endian).
std::vector<u8> encodeReadNote(ReadNote type, u32 crc);
// False for anything but a 5-byte note of a known type.
bool decodeReadNote(const u8* data, u32 size, ReadNote* type, u32* crc);

// Record "r0": 64 bytes of contents.
class NodeRecord final : public nNetwork::nSharedMemory2::CRecord {
public:
    NodeRecord();
    void write(DvStream& stream) override;
    // Contents shorter than 64 bytes are no contents of this record: dropped, nothing counted.
    void read(DvStream& stream) override;

    std::array<u8, kRecordBytes> mContents{};
    u32 mReads = 0; // contents taken in from a push or a write
};

class SystemNode final : private nNetwork::nSharedMemory2::SharedRecordHandler {
public:
    enum class Phase { Starting, Searching, Entering, Gathering, Sharing, Confirming, Leaving, Done, Failed };

    // `print` takes every line the node reports, without its newline. options.system must hold.
    SystemNode(const NodeOptions& options, std::function<void(const std::string&)> print);
    ~SystemNode() override;
    SystemNode(const SystemNode&) = delete;
    SystemNode& operator=(const SystemNode&) = delete;

    // Makes the main and network systems with session 0 and its shared records, opens the UDP
    // endpoint on a free loopback port of `stack` (which must outlive the node) and starts talking
    // to the lobby. False (and Failed) when no socket could be had or the records were not made.
    bool start(port::NetStack& stack);
    // One frame: the main system's move, which moves the network system, then the node's own work.
    // The step that ends the node deletes the session and prints the pool line; a failure is
    // followed by one more step, which leaves the session first. Once finished it does nothing.
    void step();
    // Waits up to `ms` for a datagram to this node; at once without an endpoint.
    void wait(u32 ms);

    Phase phase() const { return mPhase; }
    bool isFinished() const { return mPhase == Phase::Done || mPhase == Phase::Failed; }
    const std::string& failure() const { return mFailure; }
    u16 port() const { return mPort; }
    // Blocks of the network system's pool still lent once the node ended and its session went.
    u32 poolBlocksInUse() const;

private:
    class Main;
    class Network;
    class Listener;
    class Notes;

    // Values the requests carry, so an answer names the request it answers.
    static constexpr u32 kValueAcquire = 1;
    static constexpr u32 kValueWrite = 2;

    void granted(u32 value) override;
    void refused(u32 value) override;

    void frame();
    void advance(u64 now);
    void gather();
    void share();
    bool request(const std::vector<u8>& bytes, const char* what);
    // This member's copy's owner, as far as a requester knows it; the holder's copy is left alone.
    void setKnownOwner(s32 owner);
    void finish();
    std::string memberName(s32 member) const;
    void fail(const std::string& why);
    void print(const std::string& line) { mPrint(line); }

    // The node's phase while it is meeting the others at the lobby, from the meeting's step.
    void followMeeting();
    void onLeave();
    void onMemberLeave(const std::string& name);
    void onReadNote(const u8* data, u32 size);
    bool sendReadNote(ReadNote type, u32 crc);
    // The one other member of the session, -1 when it has none.
    s32 otherMember() const;

    NodeOptions mOptions;
    std::function<void(const std::string&)> mPrint;
    Phase mPhase = Phase::Starting;
    std::string mFailure;
    u64 mStartMs = 0;
    LobbyMeeting mMeeting;
    bool mLeftAfterFailure = false;
    bool mFinished = false;
    u16 mPort = 0;
    port::UdpEndpoint* mpUdp = nullptr; // owned by the pending endpoint, then the connection
    std::unique_ptr<nNetwork::UdpP2pEndpoint> mpPendingEndpoint;

    // Sharing: what was asked and what came back.
    bool mAcquireSent = false;
    bool mWriteSent = false;
    bool mReleased = false;
    bool mGranted = false;
    bool mWriteGranted = false;
    s32 mRefused = 0;            // the value of a refused request, 0 for none
    bool mReadConfirmed = false; // writer: the reader said it read what was written
    u32 mReadCrc = 0;            // reader: the CRC-32 of what it read

    // Outlives its place among the shared records, which go with the network system.
    NodeRecord mRecord;
    std::unique_ptr<Listener> mpListener;
    std::unique_ptr<Notes> mpNotes;
    std::unique_ptr<Main> mpMain;
    Network* mpNetwork = nullptr; // owned by mpMain
};

const char* systemPhaseName(SystemNode::Phase phase);

} // namespace p2p_node
