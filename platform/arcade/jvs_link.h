#pragma once

// The JVS master: owns the serial port of the card-reader bus, resets it, gives the devices their
// addresses, reads what each device is, then runs request cycles on demand. Callers queue command
// bytes per address while the link is ready, start a cycle, and the reply handler given at open
// sees each command's reply on the link thread.

#include "platform/arcade/jvs_frame.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"
#include "port/sys/types.h"

#include <atomic>
#include <memory>
#include <string>

namespace port {
class SerialPort;
}

// Link states; the negative ones are final until the link is closed.
enum JvsStatus : s32 {
    kJvsNotOpen = -1,       // given by the status call only
    kJvsInitialising = 0,   // reset, addressing, node queries
    kJvsReady = 1,          // idle, waiting for a cycle
    kJvsCycleRequested = 2, // a caller asked for a cycle
    kJvsCycleRunning = 3,   // a reply is awaited
    kJvsTooManyNodes = -2,  // a 31st device asked for an address
    kJvsBusFailure = -3,    // the link thread has stopped working the bus
};

// Takes one command's reply on the link thread. `reply` is the command's report byte and
// `remaining` counts the reply's bytes from there to the end of the frame. Gives the bytes this
// command used (report byte included, at most `remaining`), or a negative value when the reply
// cannot be this command's. Replies carry no sender, so each is walked twice: first with `commit`
// false, only to see that every queued command finds its bytes and nothing is left over; then,
// once the reply is known to be the device's, with `commit` true to keep what it says.
using JvsReplyHandler = s32 (*)(void* user, u8 address, const u8* command, u32 commandLength, const u8* reply,
                                u32 remaining, bool commit);

// The command bytes queued for one address (516 bytes as the bus library lays it out).
struct JvsRequestQueue {
    u8 data[256];
    u8 offsets[256]; // offsets[k] = start of command k, offsets[count] = total length
    s32 count;

    void clear() {
        count = 0;
        offsets[0] = 0;
    }
    // False when 256 commands are queued, the data would reach 256 bytes, or `length` is 0.
    bool append(const u8* bytes, u32 length);
    u32 size() const { return offsets[count]; }
};
static_assert(sizeof(JvsRequestQueue) == 516);

// Walks a reply (`length` bytes, the status byte first) over the commands queued in `request`,
// handing each command its part through `handler`. True when each command took its bytes and the
// reply held no more; only then, with `commit`, has the handler kept anything.
bool jvsWalkReplies(JvsReplyHandler handler, void* user, u8 address, const JvsRequestQueue& request,
                    const u8* reply, u32 length, bool commit);

// What the node queries found out about one device.
struct JvsNodeInfo {
    char idText[256];   // NUL-ended
    u8 commandRevision; // BCD, as the device reports it
    u8 jvsRevision;
    u8 commVersion;
    u8 functions[32][4]; // {code, three parameters}, indexed by function code 1-31; code 0 = absent
};

// Stores the four-byte entries of a function-table reply (`length` bytes after the report byte)
// in `table` at their codes. Entries with a code outside 1-31 are skipped, not ends of the table;
// a cut last entry is dropped.
void jvsStoreFunctions(const u8* entries, u32 length, u8 table[32][4]);

// Time limits of the link, in ms. The defaults are the cabinet's; tests shorten them.
struct JvsTimings {
    u32 resetWaitMs = 1500;  // after each bus reset
    u32 resetAttempts = 10;  // resets while the sense line says nobody waits
    u32 addressRestarts = 5; // restarts of reset and addressing after a failed reply
    u32 readTimeoutMs = 20;  // one blocking read of the port
    u32 readErrorLimit = 5;  // errors one reply may cost before it fails
    // How long a frame may sit in the port, not yet gone out, before the reads waiting for its
    // reply count as errors: a device cannot answer what it has not received. A real line sends a
    // request in about a millisecond; a pseudo-terminal on a loaded machine may hold it far longer.
    // Each resend is a frame of its own, so a device that never reads fails the bus after about
    // (readErrorLimit + 1) times this.
    u32 deliveryLimitMs = 1000;
    u32 idlePollMs = 1;         // between looks at the state while ready
    u32 settingSettleMs = 1000; // after each step of jvsSendSettingToAddress0
};

// The part of the link a card reader needs; the reader is handed one so a test can stand in.
class JvsMaster {
public:
    virtual ~JvsMaster() = default;
    virtual s32 status() = 0;
    // Addressed devices (their addresses are 1 .. deviceCount()).
    virtual s32 deviceCount() = 0;
    // Null `bytes` clears the address's queue; else appends one command. Call only while ready.
    virtual bool queue(u32 address, const u8* bytes, u32 length) = 0;
};

class JvsLink final : public JvsMaster {
public:
    JvsLink();
    ~JvsLink() override;
    JvsLink(const JvsLink&) = delete;
    JvsLink& operator=(const JvsLink&) = delete;

    // Opens the port ("COM2") and starts the link thread. False when already open or when the
    // port or the thread cannot be had (nothing is left open then).
    bool open(const std::string& portName, JvsReplyHandler handler, void* user,
              const JvsTimings& timings = JvsTimings());
    // Stops the thread and closes the port. Always true.
    bool close();

    // kJvsNotOpen when closed, else the state.
    s32 status() override;
    s32 deviceCount() override;
    // Addressed devices + 1; 0 until addressing has ended with a device.
    s32 nodeCount();
    bool queue(u32 address, const u8* bytes, u32 length) override;
    // The start of the k-th command queued for the address; null past the end.
    const u8* queuedCommand(u32 address, u32 k);
    // Ready -> cycle requested. False (nothing changes) in any other state.
    bool startCycle();
    // The device's identification text ("" for an address without a device or of 32 and above).
    const char* nodeIdText(u32 address);
    // What the node queries read of a device; null for an address without one.
    const JvsNodeInfo* nodeInfo(u32 address);
    // Timeouts, bad sums and resends so far (grows without limit).
    u32 errorCount() const { return mErrorCount.load(); }

    // Sends 0x05 value to address 0, then 0x04, each in a cycle of its own and each followed by
    // the settling pause. Blocks the caller; false when the link fails on the way.
    bool sendSettingToAddress0(u16 value);
    // Queues 0x01 0x02 for address 0 and starts a cycle.
    bool refresh();

private:
    static u32 threadEntry(void* self);
    void run();
    bool resetAndAddress();
    bool queryNodes();
    bool queryNode(u8 address);
    void runCycles();
    // Sends a new request, after the replies still owed and whatever else the port holds.
    bool sendFrame(u8 address, const u8* payload, u32 length);
    bool sendRetransmitRequest();
    // The reply to the frame just sent: its payload (status first) and length, or -1. With
    // `request`, a reply with status 1 that does not fit the request's commands is not taken.
    s32 readReply(u8* data, bool resendRequests, const JvsRequestQueue* request = nullptr);
    bool countReadError(u32& errors, bool resendRequests);
    // True while part of what was sent is still in the port and the last frame went out less than
    // the delivery limit ago (`lastSentAtMs`, port::millisecondTime()).
    bool stillOnItsWay(u32 lastSentAtMs);
    bool exchange(u8 address, const u8* payload, u32 length, u8* reply, s32& replyLength);
    // Walks a reply over the queued commands. True when each command took its bytes and the
    // reply held no more; only then, with `commit`, has the handler kept anything.
    bool walkReplies(u8 address, const JvsRequestQueue& queue, const u8* reply, u32 length, bool commit);
    // Waits out the frames a device still owes for time-outs and resends, then drops what the
    // port holds, so no late reply is taken for the next request's.
    void settleLine();
    // Counts the frames to the master in `bytes` off the owed replies.
    void takeOwedReplies(const u8* bytes, u32 count);
    void setState(s32 state);
    s32 state();
    // Ends the thread's work in a final state; it then only waits for the close.
    void fail(s32 state);
    bool waitForState(s32 wanted);
    static u32 queueIndex(u32 address) { return address < 32 ? address : 32; }

    std::unique_ptr<port::SerialPort> mPort;
    std::unique_ptr<port::Event> mWake;
    std::unique_ptr<port::Event> mCycleWake; // auto-reset: set by startCycle and close
    std::unique_ptr<port::Thread> mThread;
    JvsReplyHandler mHandler = nullptr;
    void* mHandlerUser = nullptr;
    JvsTimings mTimings;
    bool mOpen = false;
    std::atomic<bool> mStop{false};

    // Guards mState and the request queues.
    port::CriticalSection mLock;
    s32 mState = kJvsInitialising;
    JvsRequestQueue mQueues[33] = {};

    // Written by the link thread before it first reports ready, read by callers after.
    s32 mNodeCount = 0; // devices + 1
    JvsNodeInfo mNodes[32] = {};
    u8 mLastFrame[kJvsMaxEncodedFrame] = {};
    u32 mLastFrameLength = 0;
    u8 mLastAddress = 0;
    std::atomic<u32> mErrorCount{0};
    // Link thread only: frames the last device answered fewer times than they were sent, until
    // when (port::millisecondTime()) its replies to them are waited for, and the decoder of
    // replies, which that wait goes on with.
    u32 mOwedReplies = 0;
    u32 mOwedUntilMs = 0;
    JvsFrameDecoder mReplyDecoder;
};

// The process's one link, as the I/O board library uses it.
JvsLink& jvsLink();

bool jvsOpen(const char* portName, JvsReplyHandler handler, void* user = nullptr,
             const JvsTimings& timings = JvsTimings());
bool jvsClose();
s32 jvsStatus();
bool jvsQueue(u32 address, const u8* bytes, u32 length);
const u8* jvsQueuedCommand(u32 address, u32 k);
bool jvsStartCycle();
// Node count - 1: the addressed devices, or -1 while none is.
s32 jvsNodeCount();
const char* jvsNodeIdText(u32 node);
bool jvsSendSettingToAddress0(u16 value);
bool jvsRefresh();
