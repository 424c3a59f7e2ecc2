#include "platform/arcade/jvs_link.h"

#include "port/serial/serial_port.h"
#include "port/serial/serial_trace.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <cstring>

namespace {

constexpr u32 kBaud = 115200;
constexpr u32 kPortQueueBytes = 516;
constexpr u32 kMaxRequestPayload = 253;
constexpr u32 kMaxDeviceAddress = 30;

// Commands of the bus itself and of the node queries.
constexpr u8 kCmdReset = 0xF0;
constexpr u8 kCmdResetCheck = 0xD9;
constexpr u8 kCmdSetAddress = 0xF1;
constexpr u8 kCmdIdentify = 0x10;
constexpr u8 kCmdCommandRevision = 0x11;
constexpr u8 kCmdJvsRevision = 0x12;
constexpr u8 kCmdCommVersion = 0x13;
constexpr u8 kCmdFunctions = 0x14;
constexpr u8 kCmdRetransmit = 0x2F;
// Commands of the platform's device at address 0 whose reply is the report byte alone.
constexpr u8 kCmdAddress0Apply = 0x04;
constexpr u8 kCmdAddress0Setting = 0x05;

// Chunks the line may hold before a request; more is a babbling line, not a late reply.
constexpr u32 kDrainChunks = 8;

} // namespace

bool JvsRequestQueue::append(const u8* bytes, u32 length) {
    if (length == 0 || count >= 256 || size() + length >= 256)
        return false;
    std::memcpy(data + size(), bytes, length);
    offsets[count + 1] = static_cast<u8>(size() + length);
    ++count;
    return true;
}

void jvsStoreFunctions(const u8* entries, u32 length, u8 table[32][4]) {
    for (u32 at = 0; at + 4 <= length; at += 4) {
        const u8 code = entries[at];
        if (code >= 1 && code <= 31)
            std::memcpy(table[code], entries + at, 4);
    }
}

JvsLink::JvsLink() = default;

JvsLink::~JvsLink() {
    close();
}

bool JvsLink::open(const std::string& portName, JvsReplyHandler handler, void* user,
                   const JvsTimings& timings) {
    if (mOpen) {
        PORT_LOG_ERROR("jvs", "the link is open already");
        return false;
    }
    mPort = port::openSerialPort(portName, kBaud);
    if (!mPort)
        return false;
    mWake = std::make_unique<port::Event>(true, false);
    mCycleWake = std::make_unique<port::Event>(false, false);
    mHandler = handler;
    mHandlerUser = user;
    mTimings = timings;
    mStop = false;
    setState(kJvsInitialising);
    mThread = port::createSuspendedThread(&JvsLink::threadEntry, this, 64 << 10, "JvsLink");
    if (!mThread) {
        PORT_LOG_ERROR("jvs", "cannot start the link thread");
        mCycleWake.reset();
        mWake.reset();
        mPort.reset();
        return false;
    }
    mThread->setPriority(port::ThreadPriority::Highest);
    mOpen = true;
    mThread->resume();
    return true;
}

bool JvsLink::close() {
    if (!mOpen)
        return true;
    mStop = true;
    mWake->set();
    mCycleWake->set();
    mThread->join();
    mThread.reset();
    mCycleWake.reset();
    mWake.reset();
    mPort.reset();
    mOpen = false;
    return true;
}

s32 JvsLink::status() {
    if (!mOpen)
        return kJvsNotOpen;
    return state();
}

s32 JvsLink::deviceCount() {
    port::ScopedLock lock(mLock);
    return mNodeCount > 0 ? mNodeCount - 1 : 0;
}

s32 JvsLink::nodeCount() {
    port::ScopedLock lock(mLock);
    return mNodeCount;
}

bool JvsLink::queue(u32 address, const u8* bytes, u32 length) {
    port::ScopedLock lock(mLock);
    JvsRequestQueue& queue = mQueues[queueIndex(address)];
    if (!bytes) {
        queue.clear();
        return true;
    }
    return queue.append(bytes, length);
}

const u8* JvsLink::queuedCommand(u32 address, u32 k) {
    port::ScopedLock lock(mLock);
    JvsRequestQueue& queue = mQueues[queueIndex(address)];
    if (k >= static_cast<u32>(queue.count))
        return nullptr;
    return queue.data + queue.offsets[k];
}

bool JvsLink::startCycle() {
    if (!mOpen)
        return false;
    port::ScopedLock lock(mLock);
    if (mState != kJvsReady)
        return false;
    mState = kJvsCycleRequested;
    mCycleWake->set();
    return true;
}

const JvsNodeInfo* JvsLink::nodeInfo(u32 address) {
    port::ScopedLock lock(mLock);
    // The node table is final once the queries are over; until then it is the thread's.
    if (mState == kJvsInitialising || address == 0 || static_cast<s32>(address) >= mNodeCount)
        return nullptr;
    return &mNodes[address];
}

const char* JvsLink::nodeIdText(u32 address) {
    const JvsNodeInfo* info = nodeInfo(address);
    return info ? info->idText : "";
}

bool JvsLink::waitForState(s32 wanted) {
    for (;;) {
        s32 now = status();
        if (now == wanted)
            return true;
        if (now < 0)
            return false;
        port::sleepMs(1);
    }
}

bool JvsLink::sendSettingToAddress0(u16 value) {
    if (!waitForState(kJvsReady))
        return false;
    for (u32 address = 0; address < 32; ++address)
        queue(address, nullptr, 0);
    const u8 setting[3] = {kCmdAddress0Setting, static_cast<u8>(value >> 8), static_cast<u8>(value)};
    queue(0, setting, sizeof setting);
    startCycle();
    if (!waitForState(kJvsReady)) {
        queue(0, nullptr, 0);
        return false;
    }
    port::sleepMs(mTimings.settingSettleMs);
    queue(0, nullptr, 0);
    const u8 apply = kCmdAddress0Apply;
    queue(0, &apply, 1);
    startCycle();
    bool ready = waitForState(kJvsReady);
    port::sleepMs(mTimings.settingSettleMs);
    queue(0, nullptr, 0);
    return ready;
}

bool JvsLink::refresh() {
    const u8 request[2] = {0x01, 0x02};
    return queue(0, request, sizeof request) && startCycle();
}

void JvsLink::setState(s32 state) {
    port::ScopedLock lock(mLock);
    mState = state;
}

s32 JvsLink::state() {
    port::ScopedLock lock(mLock);
    return mState;
}

void JvsLink::fail(s32 state) {
    port::serialTrace("link", "failed", nullptr, 0, "state=%d", state);
    PORT_LOG_ERROR("jvs", "the bus failed (state %d); the link waits for its close", state);
    setState(state);
    mPort->setRequestToSend(false);
    while (!mStop)
        mWake->wait(port::kWaitInfinite);
}

u32 JvsLink::threadEntry(void* self) {
    static_cast<JvsLink*>(self)->run();
    return 0;
}

void JvsLink::run() {
    {
        port::ScopedLock lock(mLock);
        mState = kJvsInitialising;
        mNodeCount = 0;
        for (JvsRequestQueue& queue : mQueues)
            queue.clear();
    }
    mErrorCount = 0;
    mPort->setRequestToSend(true);
    if (!resetAndAddress() || !queryNodes())
        return;
    runCycles();
}

bool JvsLink::resetAndAddress() {
    const u8 reset[2] = {kCmdReset, kCmdResetCheck};
    for (u32 restarts = 0;; ++restarts) {
        for (u32 attempt = 0; attempt < mTimings.resetAttempts; ++attempt) {
            sendFrame(kJvsBroadcastAddress, reset, sizeof reset);
            if (mStop)
                return false;
            mWake->wait(mTimings.resetWaitMs);
            if (mStop)
                return false;
            if (!mPort->clearToSend())
                break;
        }
        if (mPort->clearToSend()) {
            PORT_LOG_WARNING("jvs", "no device answers the bus reset");
            fail(kJvsBusFailure);
            return false;
        }

        bool failed = false;
        for (u32 address = 1;; ++address) {
            if (address > kMaxDeviceAddress) {
                fail(kJvsTooManyNodes);
                return false;
            }
            const u8 assign[2] = {kCmdSetAddress, static_cast<u8>(address)};
            sendFrame(kJvsBroadcastAddress, assign, sizeof assign);
            u8 reply[kJvsMaxPayload];
            s32 length = readReply(reply, false);
            if (mStop)
                return false;
            if (length < 2 || reply[0] != kJvsStatusNormal || reply[1] != kJvsReportNormal) {
                failed = true;
                break;
            }
            if (mPort->clearToSend()) {
                port::ScopedLock lock(mLock);
                mNodeCount = static_cast<s32>(address) + 1;
                break;
            }
        }
        if (!failed)
            return true;
        if (restarts + 1 > mTimings.addressRestarts) {
            PORT_LOG_WARNING("jvs", "addressing failed %u times", restarts + 1);
            fail(kJvsBusFailure);
            return false;
        }
    }
}

bool JvsLink::exchange(u8 address, const u8* payload, u32 length, u8* reply, s32& replyLength) {
    if (!sendFrame(address, payload, length))
        return false;
    replyLength = readReply(reply, true);
    return replyLength >= 2 && reply[0] == kJvsStatusNormal && reply[1] == kJvsReportNormal;
}

bool JvsLink::queryNode(u8 address) {
    JvsNodeInfo& info = mNodes[address];
    std::memset(&info, 0, sizeof info);
    u8 reply[kJvsMaxPayload];
    s32 length = 0;

    const u8 identify = kCmdIdentify;
    if (!exchange(address, &identify, 1, reply, length))
        return false;
    // The text runs from after the report byte to its NUL or the frame's end.
    u32 text = 0;
    for (s32 i = 2; i < length && reply[i] != 0 && text + 1 < sizeof info.idText; ++i)
        info.idText[text++] = static_cast<char>(reply[i]);

    const u8 versionCommands[3] = {kCmdCommandRevision, kCmdJvsRevision, kCmdCommVersion};
    u8* versions[3] = {&info.commandRevision, &info.jvsRevision, &info.commVersion};
    for (u32 i = 0; i < 3; ++i) {
        if (!exchange(address, &versionCommands[i], 1, reply, length) || length < 3)
            return false;
        *versions[i] = reply[2];
    }

    const u8 functions = kCmdFunctions;
    if (!exchange(address, &functions, 1, reply, length))
        return false;
    jvsStoreFunctions(reply + 2, static_cast<u32>(length - 2), info.functions);
    return true;
}

bool JvsLink::queryNodes() {
    for (s32 node = 1; node < mNodeCount; ++node) {
        if (queryNode(static_cast<u8>(node)))
            continue;
        if (mStop)
            return false;
        PORT_LOG_WARNING("jvs", "device %d failed its queries", node);
        fail(kJvsBusFailure);
        return false;
    }
    return true;
}

void JvsLink::runCycles() {
    for (;;) {
        setState(kJvsReady);
        mPort->setRequestToSend(false);
        for (;;) {
            if (mStop)
                return;
            if (state() == kJvsCycleRequested)
                break;
            // The request wakes the thread at once; the poll is only the longest look apart.
            mCycleWake->wait(mTimings.idlePollMs);
        }
        mPort->setRequestToSend(true);
        if (!mPort->clearToSend()) {
            PORT_LOG_WARNING("jvs", "a device lost its address");
            fail(kJvsBusFailure);
            return;
        }
        for (s32 node = 0; node < mNodeCount; ++node) {
            const u8 address = static_cast<u8>(node);
            // The caller may touch the queues again once the cycle is over; work on a copy.
            JvsRequestQueue request;
            {
                port::ScopedLock lock(mLock);
                request = mQueues[address];
            }
            const u32 size = request.size();
            if (request.count == 0 || size == 0 || size > kMaxRequestPayload)
                continue;
            if (!sendFrame(address, request.data, size)) {
                fail(kJvsBusFailure);
                return;
            }
            setState(kJvsCycleRunning);
            u8 reply[kJvsMaxPayload];
            s32 length = readReply(reply, true, &request);
            if (mStop)
                return;
            if (length < 1 || reply[0] != kJvsStatusNormal) {
                PORT_LOG_WARNING("jvs", "address %u: no good reply (length %d, status %d)", address, length,
                                 length > 0 ? reply[0] : -1);
                fail(kJvsBusFailure);
                return;
            }
            if (mHandler)
                walkReplies(address, request, reply, static_cast<u32>(length), true);
        }
    }
}

bool JvsLink::walkReplies(u8 address, const JvsRequestQueue& request, const u8* reply, u32 length,
                          bool commit) {
    return jvsWalkReplies(mHandler, mHandlerUser, address, request, reply, length, commit);
}

bool jvsWalkReplies(JvsReplyHandler handler, void* user, u8 address, const JvsRequestQueue& request,
                    const u8* reply, u32 length, bool commit) {
    // The reports start after the status byte.
    u32 at = 1;
    if (length < at)
        return false;
    for (s32 k = 0; k < request.count; ++k) {
        const u8* command = request.data + request.offsets[k];
        const u32 commandLength = static_cast<u32>(request.offsets[k + 1] - request.offsets[k]);
        const u32 remaining = length - at;
        s32 used;
        if (command[0] == kCmdAddress0Apply || command[0] == kCmdAddress0Setting)
            used = remaining >= 1 ? 1 : -1;
        else
            used = handler(user, address, command, commandLength, reply + at, remaining, commit);
        if (used < 0 || static_cast<u32>(used) > remaining)
            return false;
        at += static_cast<u32>(used);
    }
    return at == length;
}

void JvsLink::takeOwedReplies(const u8* bytes, u32 count) {
    // Goes on from where the last reply's read stopped, inside a frame maybe.
    for (u32 i = 0; i < count && mOwedReplies > 0; ++i) {
        if (mReplyDecoder.feed(bytes[i]) != JvsFrameDecoder::Result::Pending &&
            mReplyDecoder.address() == kJvsMasterAddress)
            --mOwedReplies;
    }
}

void JvsLink::settleLine() {
    u8 chunk[kPortQueueBytes];
    if (mOwedReplies > 0)
        mPort->setRequestToSend(false);
    while (mOwedReplies > 0 && !mStop) {
        // The millisecond timer wraps: the difference is taken in 32 bits.
        const s32 left = static_cast<s32>(mOwedUntilMs - port::millisecondTime());
        if (left <= 0)
            break;
        s32 got = mPort->read(chunk, sizeof chunk, static_cast<u32>(left));
        if (got < 0)
            break;
        takeOwedReplies(chunk, static_cast<u32>(got));
    }
    mOwedReplies = 0;
    mPort->setRequestToSend(true);
    u32 chunks = 0;
    while (chunks++ < kDrainChunks && mPort->read(chunk, sizeof chunk, 0) > 0)
        continue;
}

bool JvsLink::sendFrame(u8 address, const u8* payload, u32 length) {
    u8 frame[kJvsMaxEncodedFrame];
    u32 size = jvsEncodeFrame(address, payload, length, frame, sizeof frame);
    if (size == 0)
        return false;
    settleLine();
    std::memcpy(mLastFrame, frame, size);
    mLastFrameLength = size;
    mLastAddress = address;
    return mPort->write(mLastFrame, size);
}

bool JvsLink::sendRetransmitRequest() {
    u8 frame[8];
    const u8 retransmit = kCmdRetransmit;
    u32 size = jvsEncodeFrame(mLastAddress, &retransmit, 1, frame, sizeof frame);
    return mPort->write(frame, size);
}

bool JvsLink::stillOnItsWay(u32 lastSentAtMs) {
    const u32 unsent = mPort->unsentBytes();
    if (unsent == 0)
        return false;
    const u32 waited = port::millisecondTime() - lastSentAtMs;
    port::serialTrace("link", "undelivered", nullptr, 0, "address=%u unsent=%u waited=%u", mLastAddress,
                      unsent, waited);
    return waited < mTimings.deliveryLimitMs;
}

bool JvsLink::countReadError(u32& errors, bool resendRequests) {
    ++mErrorCount;
    port::serialTrace("link", "error", nullptr, 0, "address=%u errors=%u", mLastAddress, errors + 1);
    if (++errors > mTimings.readErrorLimit)
        return false;
    if (resendRequests)
        sendRetransmitRequest();
    return true;
}

s32 JvsLink::readReply(u8* data, bool resendRequests, const JvsRequestQueue* request) {
    JvsFrameDecoder& decoder = mReplyDecoder;
    decoder.reset();
    u32 errors = 0;
    u8 chunk[kPortQueueBytes];
    // Frames sent to the device that no frame has answered yet: the request, then each resend.
    // What is still open when a reply is taken, the device may answer later.
    const u32 sentAt = port::millisecondTime();
    u32 lastSentAt = sentAt;
    u32 unanswered = 1;
    auto resent = [&] {
        ++unanswered;
        lastSentAt = port::millisecondTime();
    };
    while (!mStop) {
        s32 got = mPort->read(chunk, sizeof chunk, 0);
        if (got == 0) {
            mPort->setRequestToSend(false);
            got = mPort->read(chunk, 1, mTimings.readTimeoutMs);
            mPort->setRequestToSend(true);
        }
        if (got == 0 && stillOnItsWay(lastSentAt)) {
            // The device has not had the frame yet: the time waited was not its to answer in.
            continue;
        }
        if (got <= 0) {
            if (!countReadError(errors, resendRequests))
                return -1;
            if (resendRequests)
                resent();
            decoder.reset();
            continue;
        }
        for (s32 i = 0; i < got; ++i) {
            JvsFrameDecoder::Result result = decoder.feed(chunk[i]);
            if (result == JvsFrameDecoder::Result::Pending || decoder.address() != kJvsMasterAddress)
                continue;
            if (unanswered > 0)
                --unanswered;
            if (result == JvsFrameDecoder::Result::Corrupt || decoder.payloadSize() == 0) {
                if (!countReadError(errors, resendRequests))
                    return -1;
                if (resendRequests)
                    resent();
                decoder.reset();
                break;
            }
            const u8 status = decoder.payload()[0];
            if (status == kJvsStatusBadSum) {
                // The device saw our frame damaged: send it again as it was. Counted, so a
                // device that never takes it cannot hold the link for ever.
                ++mErrorCount;
                if (++errors > mTimings.readErrorLimit)
                    return -1;
                mPort->write(mLastFrame, mLastFrameLength);
                resent();
                decoder.reset();
                break;
            }
            if (status != kJvsStatusNormal && status != kJvsStatusUnknownCommand &&
                status != kJvsStatusOverflow)
                return -1;
            if (status == kJvsStatusNormal && request && mHandler &&
                !walkReplies(mLastAddress, *request, decoder.payload(), decoder.payloadSize(), false)) {
                // Another device's late reply, or a device that answers what it was not asked:
                // not this request's. Its own reply may still follow.
                PORT_LOG_WARNING("jvs", "address %u: a reply of %u bytes does not fit the request",
                                 mLastAddress, decoder.payloadSize());
                ++mErrorCount;
                if (++errors > mTimings.readErrorLimit)
                    return -1;
                continue;
            }
            const u32 size = decoder.payloadSize();
            std::memcpy(data, decoder.payload(), size);
            port::serialTrace("link", "reply", data, static_cast<s32>(size), "address=%u unanswered=%u",
                              mLastAddress, unanswered);
            if (unanswered > 0) {
                // A device answers a resend about as late as it answered this reply; on top of
                // that it gets as long as one whole read may take.
                mOwedReplies = unanswered;
                mOwedUntilMs = lastSentAt + (port::millisecondTime() - sentAt) +
                               mTimings.readTimeoutMs * (mTimings.readErrorLimit + 1);
                // Frames that came along in the same chunk are some of them.
                takeOwedReplies(chunk + i + 1, static_cast<u32>(got - i - 1));
            }
            return static_cast<s32>(size);
        }
    }
    return -1;
}

JvsLink& jvsLink() {
    static JvsLink link;
    return link;
}

bool jvsOpen(const char* portName, JvsReplyHandler handler, void* user, const JvsTimings& timings) {
    return jvsLink().open(portName ? portName : "", handler, user, timings);
}
bool jvsClose() {
    return jvsLink().close();
}
s32 jvsStatus() {
    return jvsLink().status();
}
bool jvsQueue(u32 address, const u8* bytes, u32 length) {
    return jvsLink().queue(address, bytes, length);
}
const u8* jvsQueuedCommand(u32 address, u32 k) {
    return jvsLink().queuedCommand(address, k);
}
bool jvsStartCycle() {
    return jvsLink().startCycle();
}
s32 jvsNodeCount() {
    return jvsLink().nodeCount() - 1;
}
const char* jvsNodeIdText(u32 node) {
    return jvsLink().nodeIdText(node);
}
bool jvsSendSettingToAddress0(u16 value) {
    return jvsLink().sendSettingToAddress0(value);
}
bool jvsRefresh() {
    return jvsLink().refresh();
}
