#pragma once

#include "platform/arcade/message_queue.h"
#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace port {
class PipeEnd;
class PipeServer;
class Thread;
} // namespace port

// Moves whole messages over a message-mode pipe in both directions without blocking its users
// on pipe I/O: senders push into the send queue; per pipe end a writer thread drains it and a
// reader thread reassembles each incoming message into the receive queue, which the owner
// drains on a thread of its own.
class PipeTransport {
public:
    static constexpr u32 kQueueCapacity = 8;
    static constexpr u32 kReadChunkBytes = 4096;
    // The last error a lost peer leaves.
    static constexpr u32 kErrorBrokenPipe = 109;

    enum Mode : u32 { kServer = 0, kClient = 1 };
    enum Direction : u32 { kReaderEnded = 0, kWriterEnded = 1 };

    // Called on the end's reader or writer thread when its loop ends, without any lock held.
    using LinkCallback = void (*)(u32 direction, u32 lastError, void* user);

    PipeTransport();
    ~PipeTransport();
    PipeTransport(const PipeTransport&) = delete;
    PipeTransport& operator=(const PipeTransport&) = delete;

    // 1 when every end is set up, 0 otherwise (nothing left running). Client mode has one end
    // and connects to an existing pipe; server mode serves `endCount` clients at once.
    s32 open(u32 mode, u32 endCount, const std::string& pipeName, LinkCallback callback, void* user);
    // Stops every thread and releases every end; 1. Safe to call twice or unopened.
    s32 close();
    // 1 when queued, 0 when the queue is full. Never waits for pipe I/O.
    s32 push(MessageQueue& queue, const void* bytes, u32 size);
    // The end's connected flag; 0 for an end that does not exist.
    s32 isConnected(u32 end) const;
    // The largest message the end's pipe takes in one write; 0 for an end without a pipe.
    u32 maxMessageBytes(u32 end);

    // The owner holds the send lock while it pushes, and the receive lock while it peeks,
    // handles and takes one received message (peekBack, then takeBack).
    MessageQueue& sendQueue() { return mSendQueue; }
    MessageQueue& receiveQueue() { return mReceiveQueue; }
    port::CriticalSection& sendLock() { return mSendLock; }
    port::CriticalSection& receiveLock() { return mReceiveLock; }
    u32 lastError() const { return mLastError.load(); }
    u32 endCount() const { return mEndCount; }

private:
    struct End;
    static u32 readerMain(void* param);
    static u32 writerMain(void* param);
    bool readLoop(End& end);
    bool writeLoop(End& end);
    bool takeOldestSend(std::vector<u8>& message);
    bool writeToEnds(End& end, const std::vector<u8>& message);
    bool queueReceived(const u8* bytes, u32 size);
    bool startThreads(End& end);
    void stopEnd(End& end);

    MessageQueue mReceiveQueue;
    MessageQueue mSendQueue;
    // Held by the reader only to push one message; by the owner while it handles one.
    port::CriticalSection mReceiveLock;
    // Held by senders to push and by a writer only to take one message out.
    port::CriticalSection mSendLock;
    // Keeps the writers' messages in order: a writer holds it from taking a message out until
    // that message is written to every end. Senders never take it.
    port::CriticalSection mWriteOrderLock;
    u32 mMode = kServer;
    std::unique_ptr<End[]> mEnds;
    u32 mEndCount = 0;
    std::unique_ptr<port::PipeServer> mServer;
    LinkCallback mCallback = nullptr;
    void* mUser = nullptr;
    std::atomic<u32> mLastError{0};
    std::atomic<bool> mStop{false};
};
