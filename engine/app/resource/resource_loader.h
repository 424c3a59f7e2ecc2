#pragma once

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_stream.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <zlib.h>

// The stream through which one archive member's load reads its uncompressed bytes: it inflates
// the member's compressed data straight out of the archive ring, waiting for each chunk to arrive.
// On the archive worker that took the job.
class sResource::DecompressStream : public DvStream {
    DV_DECLARE_CLASS(DecompressStream)
public:
    // Without a job: a stream of size 0 that reads nothing.
    DecompressStream();
    DecompressStream(sResource* owner, u32 job);
    ~DecompressStream() override;

    bool isReadable() override { return true; }
    bool isWritable() override { return false; }
    bool isSeekable() override { return false; }
    bool isAsync() override { return false; }
    u32 tell() override { return mPosition; }
    void close() override {}
    void flush() override {}
    // The bytes inflated into `buffer`: at most `size` and the member's remaining bytes; 0 once the
    // member is read, and 0 on corrupt data or data that will never arrive.
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void*, u32) override { return 0; }
    void waitAsync() override {}
    u32 write(const void*, u32) override { return 0; }
    void reserve(u32) override {}
    u32 getSize() override { return mSize; }
    u32 seek(s32, u32) override { return 0; }
    bool isValid() override { return true; }

    // The compressed bytes being inflated now: stream position (from the archive's first member)
    // and length; never crosses the ring's end.
    u32 chunkStart() const { return mChunkStart; }
    u32 chunkLength() const { return mChunkLength; }

    // Once the member's bytes are read: true when its zlib stream ends there with a right
    // checksum.
    bool endsCleanly();
    // What went wrong in the member's compressed data; null while nothing has.
    const char* fault() const { return mFault.text(); }

private:
    // Retires the chunk just used and makes the next one the input once it is in the ring.
    bool nextChunk();

    sResource* mpOwner = nullptr;
    u32 mJob = 0;
    u32 mPosition = 0;
    u32 mSize = 0;
    u32 mChunkStart = 0;
    u32 mChunkLength = 0;
    bool mInflateReady = false;
    bool mEnded = false;   // the member's zlib stream is over
    bool mStarved = false; // its bytes will never arrive
    z_stream mInflate = {};
    MemberFault mFault;
};

// One archive worker: its thread and the events that start it for a run and tell the run it is
// done.
struct sResource::ArchiveWorker {
    sResource* mpOwner = nullptr;
    u32 mIndex = 0;
    std::unique_ptr<port::Thread> mpThread;
    std::unique_ptr<port::Event> mpStart; // auto-reset
    std::unique_ptr<port::Event> mpDone;  // auto-reset
};
