/*
 * Runs a reader and a writer thread for each pipe end and connects them to the two queues. The
 * reader accepts clients in server mode, reassembles what arrives and queues it; the writer takes
 * the oldest outgoing message and writes it to the connected ends. An end's connected flag is how
 * the two threads tell each other that the peer is gone: whichever notices first clears it, and
 * the other leaves its loop. Shutdown sets mStop, interrupts the pipe waits and joins the threads
 * before anything they use is freed.
 */
#include "platform/arcade/pipe_transport.h"

#include "platform/arcade/message_assembler.h"
#include "port/ipc/pipe.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/thread.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// How long one wait on the pipe lasts before the loop looks at the stop flag again; close
// interrupts the waits, so this only bounds a missed wake-up.
constexpr u32 kPollMs = 100;
// A pending connect is given this long before the reader starts over.
constexpr u32 kConnectWaitMs = 500;

// A broken pipe, and a failure that carries no error code, both become kErrorBrokenPipe, so a lost
// connection does not leave 0 as the last error.
u32 errorOf(const port::PipeResult& result) {
    if (result.status == port::PipeStatus::Broken)
        return PipeTransport::kErrorBrokenPipe;
    return result.error != 0 ? static_cast<u32>(result.error) : PipeTransport::kErrorBrokenPipe;
}

} // namespace

// State shared by one end's two threads. The owner and index are set before the threads start and
// do not change while they run.
struct PipeTransport::End {
    PipeTransport* owner = nullptr;
    u32 index = 0;
    // The connection; replaced only by the reader, while no writer uses it.
    std::unique_ptr<port::PipeEnd> pipe;
    // Guards `pipe` between the reader that replaces it and the writers that write to it.
    std::mutex pipeLock;
    // Set by open for a client and by the reader for an accepted one; either thread may clear it,
    // and in server mode another end's writer may too.
    std::atomic<bool> connected{false};
    std::unique_ptr<port::Thread> reader;
    std::unique_ptr<port::Thread> writer;
};

// One slot of each ring stays free, so each queue holds 7 messages at a capacity of 8.
PipeTransport::PipeTransport() : mReceiveQueue(kQueueCapacity), mSendQueue(kQueueCapacity) {}

PipeTransport::~PipeTransport() {
    close();
}

s32 PipeTransport::open(u32 mode, u32 endCount, const std::string& pipeName, LinkCallback callback,
                        void* user) {
    // Ends an earlier session first. This also sets mStop, which is why the flag is cleared only
    // afterwards. The queues are not emptied, so messages left in them carry over into the new
    // session.
    close();
    mStop = false;
    mMode = mode == kClient ? kClient : kServer;
    mEndCount = mMode == kClient ? 1 : endCount;
    if (mEndCount == 0)
        return 0;
    mEnds.reset(new End[mEndCount]);
    mCallback = callback;
    mUser = user;
    for (u32 i = 0; i < mEndCount; ++i) {
        mEnds[i].owner = this;
        mEnds[i].index = i;
    }

    if (mMode == kClient) {
        // With an infinite wait given here, open may block its caller until the pipe can be
        // connected.
        mEnds[0].pipe = port::connectPipe(pipeName, port::PipeMode::Message, port::kWaitInfinite);
        if (!mEnds[0].pipe) {
            PORT_LOG_WARNING("arcade", "cannot open the pipe \"%s\"", pipeName.c_str());
            close();
            return 0;
        }
        // Must be set before the threads start, because a writer that finds the flag clear ends at
        // once, and a client's threads do not reconnect.
        mEnds[0].connected = true;
    } else {
        mServer = port::createPipeServer(pipeName, port::PipeMode::Message, mEndCount);
        if (!mServer) {
            close();
            return 0;
        }
    }
    for (u32 i = 0; i < mEndCount; ++i) {
        if (!startThreads(mEnds[i])) {
            close();
            return 0;
        }
    }
    return 1;
}

// Both threads are created suspended, so neither touches the end until both exist and have their
// priority.
bool PipeTransport::startThreads(End& end) {
    end.reader = port::createSuspendedThread(&PipeTransport::readerMain, &end, 0, "PipeReader");
    end.writer = port::createSuspendedThread(&PipeTransport::writerMain, &end, 0, "PipeWriter");
    if (!end.reader || !end.writer)
        return false;
    end.reader->setPriority(port::ThreadPriority::BelowNormal);
    end.writer->setPriority(port::ThreadPriority::BelowNormal);
    end.reader->resume();
    end.writer->resume();
    return true;
}

// Needs mStop to be set already; otherwise the loops would carry on and the joins would not
// return. The lock keeps the reader from replacing the pipe during the interrupt. A writer in the
// middle of a write holds that lock, but gives up after its current wait of kPollMs.
void PipeTransport::stopEnd(End& end) {
    {
        std::lock_guard<std::mutex> lock(end.pipeLock);
        if (end.pipe)
            end.pipe->interrupt();
    }
    if (end.reader)
        end.reader->join();
    if (end.writer)
        end.writer->join();
    end.reader.reset();
    end.writer.reset();
    end.pipe.reset();
    end.connected = false;
}

// Must not be called from the LinkCallback, which runs on a thread that is joined here. The caller
// must not hold the send or receive lock either: a thread waiting for one of them could not
// finish.
s32 PipeTransport::close() {
    mStop = true;
    if (mServer)
        mServer->interrupt();
    for (u32 i = 0; mEnds && i < mEndCount; ++i)
        stopEnd(mEnds[i]);
    // Freed only after the threads of all ends are joined, since a server's writer walks the whole
    // array and each reader calls accept on mServer.
    mEnds.reset();
    mServer.reset();
    mEndCount = 0;
    mMode = kServer;
    return 1;
}

s32 PipeTransport::push(MessageQueue& queue, const void* bytes, u32 size) {
    return queue.pushFront(bytes, size) ? 1 : 0;
}

s32 PipeTransport::isConnected(u32 end) const {
    if (!mEnds || end >= mEndCount)
        return 0;
    return mEnds[end].connected ? 1 : 0;
}

// Waits for a write in progress on this end, because the writer keeps pipeLock for the whole
// write, retries included.
u32 PipeTransport::maxMessageBytes(u32 end) {
    if (!mEnds || end >= mEndCount)
        return 0;
    std::lock_guard<std::mutex> lock(mEnds[end].pipeLock);
    return mEnds[end].pipe ? mEnds[end].pipe->maxMessageBytes() : 0;
}

u32 PipeTransport::readerMain(void* param) {
    End& end = *static_cast<End*>(param);
    PipeTransport& self = *end.owner;
    if (self.mMode == kClient) {
        // Connected since open; no reconnection once the loop ends.
        self.mLastError = 0;
        self.readLoop(end);
        end.connected = false;
        return 0;
    }
    while (!self.mStop) {
        if (end.connected) {
            self.mLastError = 0;
            // The return value is false when the connection was lost and true when the loop ended
            // for a stop; in the latter case the pipe is left for stopEnd to release.
            if (!self.readLoop(end)) {
                // Let this instance go and wait for the next client.
                std::lock_guard<std::mutex> lock(end.pipeLock);
                end.pipe.reset();
            }
            port::sleepMs(1);
            continue;
        }
        port::PipeStatus status = port::PipeStatus::Failed;
        std::unique_ptr<port::PipeEnd> client = self.mServer->accept(kConnectWaitMs, &status);
        if (client) {
            std::lock_guard<std::mutex> lock(end.pipeLock);
            end.pipe = std::move(client);
            // stopEnd may have looked at this end before the pipe was stored and found nothing to
            // interrupt. mStop was set before that, so the check under the same lock catches it.
            if (self.mStop)
                end.pipe->interrupt();
            // Set after the pipe is in place, so that a writer that sees the flag finds a pipe to
            // write to.
            end.connected = true;
        } else if (status == port::PipeStatus::Failed) {
            port::sleepMs(1);
        }
    }
    end.connected = false;
    return 0;
}

// The lock is released between attempts so that the owner can drain the queue. Meanwhile this
// reader reads nothing more from its pipe. False means that the transport is stopping and the
// message was not queued.
bool PipeTransport::queueReceived(const u8* bytes, u32 size) {
    // A full receive queue waits for the owner instead of losing a whole message.
    while (!mStop) {
        {
            port::ScopedLock lock(mReceiveLock);
            if (mReceiveQueue.pushFront(bytes, size))
                return true;
        }
        port::sleepMs(1);
    }
    return false;
}

bool PipeTransport::readLoop(End& end) {
    MessageAssembler assembler;
    bool failed = false;
    // The extra byte stays 0 even after a full 4096-byte read.
    u8 chunk[kReadChunkBytes + 1];
    while (!mStop) {
        std::memset(chunk, 0, sizeof(chunk));
        // The writer found the connection broken.
        if (!end.connected) {
            failed = true;
            break;
        }
        // Read without pipeLock: only this thread replaces the pipe while it runs, and holding the
        // lock would keep writers out for up to kPollMs at a time.
        port::PipeResult result = end.pipe->read(chunk, kReadChunkBytes, kPollMs);
        if (result.status == port::PipeStatus::TimedOut)
            continue;
        // An interrupt without a stop comes from a writer whose write failed, so it counts as a
        // lost connection.
        if (result.status == port::PipeStatus::Interrupted) {
            failed = !mStop;
            break;
        }
        bool more = result.status == port::PipeStatus::MoreData;
        // A successful read of zero bytes is also treated as the end of the connection.
        if ((result.status != port::PipeStatus::Ok && !more) || result.bytes == 0) {
            mLastError = errorOf(result);
            failed = true;
            break;
        }
        MessageAssembler::Outcome outcome = assembler.addChunk(chunk, result.bytes, more);
        if (outcome == MessageAssembler::Outcome::Complete) {
            // A message that came in one read still points into chunk, so it has to be queued
            // before the next pass clears that buffer.
            if (!queueReceived(assembler.message(), assembler.size()))
                break;
            port::sleepMs(1);
        } else if (outcome == MessageAssembler::Outcome::Dropped) {
            PORT_LOG_WARNING("arcade", "pipe end %u: a message that does not match its length is dropped",
                             end.index);
        }
    }
    // Cleared before the callback, so isConnected already reports 0 for this end when the callback
    // runs.
    end.connected = false;
    if (mCallback)
        mCallback(kReaderEnded, mLastError, mUser);
    return !failed;
}

u32 PipeTransport::writerMain(void* param) {
    End& end = *static_cast<End*>(param);
    PipeTransport& self = *end.owner;
    if (self.mMode == kClient) {
        // Runs even when the reader has already seen the peer go, so both loops report.
        self.writeLoop(end);
        end.connected = false;
        return 0;
    }
    // The server's writer outlives its clients: it idles while the end is unconnected and enters
    // writeLoop again after the next accept.
    while (!self.mStop) {
        if (end.connected)
            self.writeLoop(end);
        port::sleepMs(1);
    }
    end.connected = false;
    return 0;
}

bool PipeTransport::takeOldestSend(std::vector<u8>& message) {
    port::ScopedLock lock(mSendLock);
    u32 size = 0;
    const u8* bytes = mSendQueue.peekBack(&size);
    if (!bytes)
        return false;
    // Copied so that the send lock is free during the pipe write and senders do not wait for a
    // slow peer.
    message.assign(bytes, bytes + size);
    // Out of the queue whether or not it is written.
    mSendQueue.takeBack();
    return true;
}

bool PipeTransport::writeToEnds(End& end, const std::vector<u8>& message) {
    for (u32 i = 0; i < mEndCount; ++i) {
        End& target = mEnds[i];
        // A client writes to its own end only. In a server, whichever writer took the message
        // delivers it to the connected ends: with ends 0 and 2 connected, writer 0 writes to both.
        if (mMode == kClient ? &target != &end : !target.connected)
            continue;
        std::lock_guard<std::mutex> lock(target.pipeLock);
        if (!target.pipe)
            continue;
        port::PipeResult result;
        // A timeout is not a failure, so the write is repeated until it finishes or the transport
        // stops. The caller holds mWriteOrderLock meanwhile, so one stalled client also holds up
        // messages to the others.
        do {
            result = target.pipe->write(message.data(), static_cast<u32>(message.size()), kPollMs);
        } while (result.status == port::PipeStatus::TimedOut && !mStop);
        if (result.status == port::PipeStatus::Ok || mStop)
            continue;
        if (&target != &end) {
            // Another client of the server went: its own reader takes it down.
            target.connected = false;
            target.pipe->interrupt();
            continue;
        }
        mLastError = errorOf(result);
        // Wakes this connection's reader, which lets it go.
        end.connected = false;
        target.pipe->interrupt();
        return false;
    }
    return true;
}

bool PipeTransport::writeLoop(End& end) {
    bool failed = false;
    std::vector<u8> message;
    while (!mStop) {
        // The reader saw the peer go: the connection is over for the writer too.
        if (!end.connected) {
            failed = true;
            break;
        }
        {
            // Without this lock, writer 0 could take message A, writer 1 message B, and B could
            // reach a client first. The scope ends before the failure check, so the callback runs
            // with the lock released.
            port::ScopedLock order(mWriteOrderLock);
            if (takeOldestSend(message))
                failed = !writeToEnds(end, message);
        }
        if (failed)
            break;
        port::sleepMs(1);
    }
    end.connected = false;
    if (mCallback)
        mCallback(kWriterEnded, mLastError, mUser);
    return !failed;
}
