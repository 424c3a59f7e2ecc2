/*
 * Loads queued resources on one background thread and decodes the members of an archive in
 * parallel on worker threads. A background load enters the resource table and the pending queue
 * together, and the loader thread takes the queue oldest first. For an archive that same thread
 * calls beginArchive, then queueArchiveEntry for its members, then runArchive, which reads the
 * file into a ring buffer while the workers inflate out of it. The pending queue is guarded by the
 * manager's system lock, the job table and ring positions by mArchiveLock. A low-water mark tells
 * the reader which ring bytes are still needed.
 */
#include "engine/app/resource/resource_loader.h"

#include "engine/app/resource/archive.h"

#include "engine/app/shell/main_services.h"
#include "engine/core/stream/dv_file.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

DV_DEFINE_CLASS(sResource::DecompressStream)

namespace {

constexpr const char* kLoaderLogCategory = "resource";
constexpr size_t kLoaderStackBytes = 0x40000;
// A seek takes a signed offset: a skip over the ring is made in steps no longer than this.
constexpr u32 kLongestSkip = 0x40000000;

} // namespace

// ---- threads ----

u32 sResource::loaderEntry(void* param) {
    static_cast<sResource*>(param)->loaderThread();
    return 0;
}

// The parameter points into the mpWorkers array, which therefore has to outlive the thread;
// stopLoader joins before it frees the array.
u32 sResource::workerEntry(void* param) {
    ArchiveWorker* worker = static_cast<ArchiveWorker*>(param);
    worker->mpOwner->archiveWorker(worker->mIndex);
    return 0;
}

void sResource::startLoader() {
    const u32 processors = mainServices().getLogicalProcessorCount();
    // Leaves one processor free for other work: 4 processors give 3 workers, subject to the
    // maximum. The test for fewer than 2 also keeps a count of 0 from wrapping in the unsigned
    // subtraction.
    mWorkerCount = processors < 2 ? 1 : std::min(processors - 1, kMaxArchiveWorkers);
    mpRing = static_cast<u8*>(allocateClassObject(&sResource::sDTI, kRingSize, 16));
    mpLoadSemaphore = std::make_unique<port::Semaphore>(0, static_cast<s32>(kPendingCapacity));
    mPendingCount = 0;
    mQuit.store(false);

    // The threads are created suspended and resumed at the end, so none of them runs before the
    // worker array, its events and mWorkersReady are in place.
    mpLoaderThread = port::createSuspendedThread(&sResource::loaderEntry, this, kLoaderStackBytes,
                                                 "sResource::loaderThread");
    if (mpLoaderThread)
        mpLoaderThread->setIdealProcessor(kLoaderIdealProcessor);
    else
        PORT_LOG_ERROR(kLoaderLogCategory, "no loader thread: background loads fail");
    mpWorkers = std::make_unique<ArchiveWorker[]>(mWorkerCount);
    mWorkersReady = true;
    for (u32 i = 0; i < mWorkerCount; ++i) {
        ArchiveWorker& worker = mpWorkers[i];
        worker.mpOwner = this;
        worker.mIndex = i;
        worker.mpStart = std::make_unique<port::Event>(false, false);
        worker.mpDone = std::make_unique<port::Event>(false, false);
        worker.mpThread = port::createSuspendedThread(&sResource::workerEntry, &worker, kLoaderStackBytes,
                                                      "sResource::archiveWorker");
        // One missing thread rules out parallel decoding altogether, because runArchive waits for
        // the done event of each worker.
        if (!worker.mpThread)
            mWorkersReady = false;
    }
    if (!mpRing || !mWorkersReady)
        PORT_LOG_ERROR(kLoaderLogCategory, "no archive ring or workers: archives decode only sequentially");
    if (mpLoaderThread)
        mpLoaderThread->resume();
    for (u32 i = 0; i < mWorkerCount; ++i)
        if (mpWorkers[i].mpThread)
            mpWorkers[i].mpThread->resume();
}

void sResource::stopLoader() {
    if (!mpLoaderThread && !mpWorkers)
        return;
    {
        // loadInBackground tests mQuit under this same lock, so nothing can join the queue once
        // this block is left. The Invalid bit makes loadQueued fail what is still queued and makes
        // a running archive stop.
        cSystemLock guard(*this);
        mQuit.store(true);
        for (cResource* resource : mpSlot)
            if (resource)
                resource->addState(ResourceState::Invalid);
        // Also those a full probe sequence kept out of the table.
        for (u32 i = 0; i < mPendingCount; ++i)
            mpPending[i]->addState(ResourceState::Invalid);
    }
    // Wakes a loader that sleeps on an empty queue; it finds no resource, loops and meets the exit
    // test.
    mpLoadSemaphore->release();
    // The loader goes first: an archive it is decoding still needs the workers, and its run ends
    // (failed, the archive being invalid) once no job is in flight.
    if (mpLoaderThread) {
        mpLoaderThread->join();
        mpLoaderThread.reset();
    }
    if (mpWorkers) {
        // With no archive active and mQuit set, a woken worker returns. All are woken before the
        // first join.
        for (u32 i = 0; i < mWorkerCount; ++i)
            mpWorkers[i].mpStart->set();
        for (u32 i = 0; i < mWorkerCount; ++i)
            if (mpWorkers[i].mpThread)
                mpWorkers[i].mpThread->join();
        mpWorkers.reset();
    }
    mWorkersReady = false;
}

// The id is stored by the loader thread itself as its first action.
bool sResource::onLoaderThread() const {
    return mpLoaderThread && port::currentThreadId() == mLoaderThreadId.load();
}

// ---- background loads ----

cResource* sResource::loadInBackground(DvDTI* dti, const char* path, u64 key, u32 flags) {
    cResource* resource = newResource(dti, path, key, resourceQualityFromFlags(flags));
    if (!resource)
        return nullptr;
    if (flags & ResourceLoadFlag::Cached)
        resource->mAttr |= ResourceAttr::Cached;
    if (flags & ResourceLoadFlag::Sequential)
        resource->mAttr |= ResourceAttr::SequentialMembers;
    cResource* live = nullptr;
    bool queued = false;
    {
        cSystemLock guard(*this);
        // The resource was created outside the lock, so another thread may have entered the same
        // key meanwhile. In that case the live one wins and the new one, never in the table, is
        // simply deleted.
        live = liveLookUpLocked(key);
        if (!live && !mQuit.load() && mpLoaderThread && mPendingCount < kPendingCapacity) {
            insertSlotLocked(resource);
            mpPending[mPendingCount++] = resource;
            // The count goes from 1 to 2: the caller may release its reference while the load is
            // still queued, and loadQueued drops this one.
            ++resource->mRefCount; // the queue's
            queued = true;
        }
    }
    if (live) {
        delete resource;
        return live;
    }
    if (queued) {
        mpLoadSemaphore->release();
    } else {
        // Never entered: the caller's reference is the only one.
        PORT_LOG_WARNING(kLoaderLogCategory, "background load of %s refused (queue full or loader stopped)",
                         resource->mPath);
        resource->addState(ResourceState::Failed);
    }
    return resource;
}

void sResource::loaderThread() {
    mLoaderThreadId.store(port::currentThreadId());
    for (;;) {
        {
            cSystemLock guard(*this);
            // Quitting alone does not end the loop: the queue is drained first, so each queued
            // resource reaches a final state and loses the queue's reference.
            if (mQuit.load() && mPendingCount == 0)
                break;
        }
        // One unit per queued load, and one from stopLoader.
        mpLoadSemaphore->wait();
        cResource* resource = nullptr;
        {
            cSystemLock guard(*this);
            if (mPendingCount > 0) {
                resource = mpPending[0];
                // Keeps arrival order. With 3 pending, the last 2 pointers move down one place and
                // the third slot is cleared.
                std::memmove(mpPending, mpPending + 1, (mPendingCount - 1) * sizeof(mpPending[0]));
                mpPending[--mPendingCount] = nullptr;
            }
        }
        if (resource)
            loadQueued(resource);
    }
}

void sResource::loadQueued(cResource* resource) {
    if (!resource->isLoaded()) {
        if (resource->getState() & ResourceState::Invalid) {
            // Failed is added to Invalid so that a thread waiting for either Loaded or Failed
            // stops waiting.
            resource->addState(ResourceState::Failed);
        } else {
            DvString fileName;
            buildResourcePath(fileName, resource);
            loadFromFile(resource, fileName, DvFile::kModeSectorRead);
        }
    }
    // When the caller has let go already, the resource goes here.
    release(resource);
}

// ---- parallel archive decoding ----

bool sResource::canRunArchive() const {
    return onLoaderThread() && mpRing && mpWorkers && mWorkersReady;
}

// Resets the job table and ring positions for a new run. The stream is kept by pointer until
// endArchive, so it must stay alive through runArchive.
void sResource::beginArchive(DvStream* stream) {
    // Another thread's archive must not clear the jobs of the run the loader may be in.
    if (!onLoaderThread())
        return;
    port::ScopedLock guard(mArchiveLock);
    mpArchiveStream = stream;
    mArchiveRefused = false;
    mLowWater = 0;
    mReadPosition = 0;
    mJobCount = 0;
    mNextJob = 0;
    mFirstUnfinished = 0;
    mStop = false;
    mReadEnded = false;
    mArchiveFaultPath[0] = '\0';
    mArchiveFaultText[0] = '\0';
    for (ArchiveJob& job : mJobs)
        job = ArchiveJob();
}

void sResource::noteArchiveFault(const cResource* member, const char* fault) {
    port::ScopedLock guard(mArchiveLock);
    // Only the first fault is kept; a non-empty path marks it as taken. Workers may report at the
    // same time, hence the lock.
    if (mArchiveFaultPath[0] != '\0')
        return;
    std::snprintf(mArchiveFaultPath, sizeof mArchiveFaultPath, "%s", member->mPath);
    if (fault)
        std::snprintf(mArchiveFaultText, sizeof mArchiveFaultText, "%s", fault);
    else if (member->mSize == 0)
        std::snprintf(mArchiveFaultText, sizeof mArchiveFaultText, "its entry gives it no bytes");
    else
        std::snprintf(mArchiveFaultText, sizeof mArchiveFaultText, "its contents were refused by %s",
                      member->getDTI()->name());
}

// Adds one member to the table before runArchive starts the workers. A single refusal sets
// mArchiveRefused, which makes runArchive fail before it reads anything.
cResource* sResource::queueArchiveEntry(const char* path, DvDTI* dti, u32 offset, u32 compressedSize,
                                        u32 size, u32 quality) {
    if (!onLoaderThread() || !mpArchiveStream)
        return nullptr;
    // The second test keeps offset plus compressed size from wrapping in 32 bits: at offset
    // 0xFFFFFF00 at most 0xFF bytes are accepted. nextChunk relies on it when it adds the two.
    bool fits = mJobCount < kJobCapacity && compressedSize <= 0xFFFFFFFFu - offset;
    // The ring holds each byte once, in order: members must follow one another.
    if (fits && mJobCount > 0)
        fits = offset >= mJobs[mJobCount - 1].mOffset + mJobs[mJobCount - 1].mCompressedSize;
    cResource* resource = fits ? createEmpty(dti, path, size, quality) : nullptr;
    if (!resource) {
        PORT_LOG_WARNING(kLoaderLogCategory, "archive member %s refused", path ? path : "");
        if (mArchiveFaultPath[0] == '\0') {
            std::snprintf(mArchiveFaultPath, sizeof mArchiveFaultPath, "%s", path ? path : "");
            std::snprintf(mArchiveFaultText, sizeof mArchiveFaultText,
                          "the archive workers refused it (out of order, or past %u members)", kJobCapacity);
        }
        mArchiveRefused = true;
        return nullptr;
    }
    port::ScopedLock guard(mArchiveLock);
    ArchiveJob& job = mJobs[mJobCount];
    job = ArchiveJob();
    job.mpResource = resource;
    job.mOffset = offset;
    job.mSize = size;
    job.mCompressedSize = compressedSize;
    // When an earlier job already has this resource, the new job is marked to be skipped, so two
    // workers never load into the same object.
    for (u32 i = 0; i < mJobCount; ++i)
        if (mJobs[i].mpResource == resource)
            job.mFlags |= ArchiveJob::kRepeat;
    ++mJobCount;
    return resource;
}

// Called with mArchiveLock held. Steps over the finished jobs at the front of the table and
// returns true when the run can end; result is only ever turned to false.
bool sResource::passFinishedJobsLocked(cResource* archive, bool* result) {
    for (; mFirstUnfinished < mJobCount; ++mFirstUnfinished) {
        const ArchiveJob& job = mJobs[mFirstUnfinished];
        // The mark is the first byte still needed. If job 0 is done and job 1, at offset 1000, has
        // consumed 300 bytes, it is 1300, even when job 2 has finished already.
        mLowWater = job.mOffset + job.mConsumed;
        if (!(job.mFlags & ArchiveJob::kDone))
            break;
        if (job.mpResource->hasFailed())
            *result = false;
    }
    // A failed member stops the run like an invalid archive: no new jobs, and reading goes on
    // until the jobs in flight are done, so no worker waits for bytes that never come.
    if (!*result || (archive->getState() & ResourceState::Invalid))
        mStop = true;
    // Jobs are taken in table order, so those between the two indices are taken but not yet
    // passed: with mNextJob 5 and mFirstUnfinished 3, the run must still wait for job 3.
    const bool inFlight = mNextJob != mFirstUnfinished;
    if (mStop && !inFlight)
        *result = false;
    return mFirstUnfinished == mJobCount || (mStop && !inFlight);
}

// Acts as the reader of the run: it fills the ring, watches the jobs finish and post-loads the
// members. It blocks until each worker has reported done.
bool sResource::runArchive(cResource* archive) {
    if (!onLoaderThread())
        return false;
    DvStream* stream = mpArchiveStream;
    if (!archive || !stream || !mpRing || !mWorkersReady || mArchiveRefused) {
        endArchive();
        return false;
    }
    // Job offsets and ring positions count from where the stream stands now, so it must be at the
    // point the queued offsets are measured from. With begin 4096 and a stream of 300000 bytes,
    // readLimit is 295904.
    const u32 begin = stream->tell();
    const u32 streamSize = stream->getSize();
    const u32 readLimit = streamSize > begin ? streamSize - begin : 0; // from the first member
    {
        port::ScopedLock guard(mArchiveLock);
        mReadEnded = readLimit == 0;
        // Set before the start events: a worker that wakes and finds no active archive goes back
        // to sleep without signalling done, and the wait at the end of the run would never return.
        mArchiveActive = true;
    }
    for (u32 i = 0; i < mWorkerCount; ++i) {
        // Clears any earlier signal before the worker can raise a new one.
        mpWorkers[i].mpDone->reset();
        mpWorkers[i].mpStart->set();
    }

    bool result = true;
    bool issued = readLimit > 0;
    u32 requested = issued ? stream->readAsync(mpRing, kBlockSize) : 0;
    for (;;) {
        if (issued)
            stream->waitAsync();
        u32 readPosition = 0;
        u32 lowWater = 0;
        bool readEnded = false;
        bool finished = false;
        {
            port::ScopedLock guard(mArchiveLock);
            if (issued) {
                // The block is counted only after waitAsync, so workers never see a position whose
                // bytes have not arrived. A short request or reaching readLimit ends the reading.
                mReadPosition += requested;
                if (requested < kBlockSize || mReadPosition >= readLimit)
                    mReadEnded = true;
            }
            finished = passFinishedJobsLocked(archive, &result);
            readPosition = mReadPosition;
            lowWater = mLowWater;
            readEnded = mReadEnded;
        }
        if (finished)
            break;
        // Bytes read but not yet released by the jobs. Reading pauses when they reach kRingSize
        // less kRingReserve, since a further block could overwrite data a worker is inflating.
        const u32 needed = readPosition > lowWater ? readPosition - lowWater : 0;
        issued = !readEnded && needed < kRingSize - kRingReserve;
        if (!issued) {
            // Either the ring is full or the file is read; all that is left is to check again for
            // finished jobs.
            port::sleepMs(1);
            continue;
        }
        if (readPosition < lowWater) {
            // Members already loaded are not read at all.
            const u32 gap = std::min((lowWater - readPosition) & ~(kBlockSize - 1), kLongestSkip);
            if (gap > 0) {
                stream->seek(static_cast<s32>(gap), DvStream::kSeekCurrent);
                port::ScopedLock guard(mArchiveLock);
                mReadPosition += gap;
                readPosition = mReadPosition;
            }
        }
        requested = stream->readAsync(mpRing + readPosition % kRingSize, kBlockSize);
    }

    {
        // Makes workers looking for another job give up, and releases one that would wait for more
        // data.
        port::ScopedLock guard(mArchiveLock);
        mStop = true;
        mReadEnded = true;
    }
    // mArchiveActive is cleared only after this wait, so a worker that wakes late still finds the
    // archive active and signals done.
    for (u32 i = 0; i < mWorkerCount; ++i)
        mpWorkers[i].mpDone->wait();
    {
        port::ScopedLock guard(mArchiveLock);
        mArchiveActive = false;
    }
    // Post-loading may create GPU objects or other resources: here, never on a worker.
    for (u32 i = 0; result && i < mJobCount; ++i) {
        if (!(mJobs[i].mFlags & ArchiveJob::kDecoded))
            continue;
        if (!mJobs[i].mpResource->postLoad()) {
            noteArchiveFault(mJobs[i].mpResource, "its contents were refused after loading");
            result = false;
        } else
            mJobs[i].mpResource->addState(ResourceState::Loaded);
    }
    endArchive();
    return result;
}

// Leaves the fault path and text in place, so they can still be read after runArchive returns; the
// next beginArchive clears them.
void sResource::endArchive() {
    port::ScopedLock guard(mArchiveLock);
    mpArchiveStream = nullptr;
    mArchiveRefused = false;
    mJobCount = 0;
    mNextJob = 0;
    mFirstUnfinished = 0;
}

// Hands out jobs strictly in table order and returns false when the run stops or the table is used
// up. skip tells the worker that the member needs no decoding.
bool sResource::takeArchiveJob(u32 worker, u32* index, bool* skip) {
    for (;;) {
        {
            port::ScopedLock guard(mArchiveLock);
            if (mStop || mNextJob >= mJobCount)
                return false;
            ArchiveJob& job = mJobs[mNextJob];
            const bool already = job.mpResource->isLoaded() || (job.mFlags & ArchiveJob::kRepeat);
            // After the end of reading the job is taken all the same: its read then fails.
            if (already || job.mOffset < mReadPosition || mReadEnded) {
                job.mFlags |= worker << ArchiveJob::kWorkerShift;
                *index = mNextJob++;
                *skip = already;
                return true;
            }
        }
        // Sleeps outside the lock, which the reader needs to move mReadPosition on.
        port::sleepMs(0); // the data is a block read away
    }
}

void sResource::archiveWorker(u32 index) {
    ArchiveWorker& worker = mpWorkers[index];
    for (;;) {
        worker.mpStart->wait();
        bool active = false;
        {
            port::ScopedLock guard(mArchiveLock);
            active = mArchiveActive;
        }
        if (!active) {
            if (mQuit.load())
                return;
            continue;
        }
        u32 job = 0;
        bool skip = false;
        while (takeArchiveJob(index, &job, &skip)) {
            // The job's resource and sizes stay as queued for the whole run.
            cResource* resource = mJobs[job].mpResource;
            if (!skip) {
                // Loading runs without mArchiveLock, since the stream's nextChunk takes it.
                // Success does not set Loaded here; that is left to runArchive after postLoad.
                DecompressStream stream(this, job);
                // A loader that stops at the stated size never reaches the checksum.
                if (resource->load(&stream) && readMemberToItsEnd(stream)) {
                    resource->setTag(stampTag());
                } else {
                    resource->addState(ResourceState::Failed);
                    noteArchiveFault(resource, stream.fault());
                }
            }
            port::ScopedLock guard(mArchiveLock);
            // Counts the whole member as consumed even if it was skipped or failed early, so that
            // the low-water mark moves past it. Failed is set before kDone, so the reader sees the
            // failure when it passes the job.
            mJobs[job].mConsumed = mJobs[job].mCompressedSize;
            mJobs[job].mFlags |= ArchiveJob::kDone | (skip ? 0 : ArchiveJob::kDecoded);
        }
        worker.mpDone->set();
    }
}

// ---- the member stream ----

sResource::DecompressStream::DecompressStream() {
    mInflateReady = inflateInit(&mInflate) == Z_OK;
}

sResource::DecompressStream::DecompressStream(sResource* owner, u32 job)
    : mpOwner(owner), mJob(job), mSize(owner->mJobs[job].mSize) {
    mInflateReady = inflateInit(&mInflate) == Z_OK;
}

sResource::DecompressStream::~DecompressStream() {
    if (mInflateReady)
        inflateEnd(&mInflate);
}

// Inflates until the request is filled, the zlib stream ends or a fault is met. A fault returns 0
// and leaves mPosition alone, even if part of the buffer was written.
u32 sResource::DecompressStream::read(void* buffer, u32 size) {
    if (!mpOwner || !mInflateReady || size == 0 || mPosition >= mSize)
        return 0;
    if (mEnded) {
        mFault.set(ArchiveMemberFault::kShort);
        return 0;
    }
    // Never goes past the stated size: at position 900 of 1000, a request for 256 bytes becomes
    // 100.
    size = std::min(size, mSize - mPosition);
    mInflate.next_out = static_cast<Bytef*>(buffer);
    mInflate.avail_out = size;
    for (;;) {
        if (mInflate.avail_in == 0 && !nextChunk()) {
            mFault.set(mStarved ? ArchiveMemberFault::kUnreadable : ArchiveMemberFault::kCut);
            return 0;
        }
        const int status = inflate(&mInflate, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            mEnded = true;
            break;
        }
        // Z_OK with room left in the buffer means the input ran out first, so the loop goes round
        // for another chunk.
        if (status == Z_OK && mInflate.avail_out == 0)
            break;
        if (status != Z_OK) {
            mFault.setBadData(mInflate.msg);
            return 0;
        }
    }
    // A member shorter than its stated size gives what it holds, never unwritten bytes.
    const u32 produced = size - mInflate.avail_out;
    mPosition += produced;
    if (mEnded && mPosition < mSize)
        mFault.set(ArchiveMemberFault::kShort);
    return produced;
}

// Offers inflate one spare byte of output to make it go on to the end of the stream. zlib reports
// Z_STREAM_END only after the checksum has matched.
bool sResource::DecompressStream::endsCleanly() {
    if (mEnded)
        return mFault.none();
    if (!mpOwner || !mInflateReady)
        return false;
    Bytef extra = 0;
    for (;;) {
        if (mInflate.avail_in == 0 && !nextChunk()) {
            mFault.set(mStarved ? ArchiveMemberFault::kUnreadable : ArchiveMemberFault::kCut);
            return false;
        }
        mInflate.next_out = &extra;
        mInflate.avail_out = 1;
        const int status = inflate(&mInflate, Z_NO_FLUSH);
        // Tested before the status, because a surplus byte makes the member too long even if the
        // stream ends in the same call.
        if (mInflate.avail_out == 0) {
            mFault.set(ArchiveMemberFault::kLong);
            return false;
        }
        if (status == Z_STREAM_END) {
            mEnded = true;
            return true;
        }
        if (status != Z_OK) {
            mFault.setBadData(mInflate.msg);
            return false;
        }
    }
}

// Called when the previous chunk is used up. Points inflate straight into the ring without
// copying, and returns false when the member has no compressed bytes left or they will not arrive.
bool sResource::DecompressStream::nextChunk() {
    sResource& owner = *mpOwner;
    port::ScopedLock guard(owner.mArchiveLock);
    ArchiveJob& job = owner.mJobs[mJob];
    // The low-water mark follows the start of the chunk in use, so its bytes stay in the ring.
    job.mConsumed += mChunkLength;
    // Zeroed at once, so that a further call after a false return does not count the chunk twice.
    mChunkLength = 0;
    const u32 remaining = job.mCompressedSize - job.mConsumed;
    if (remaining == 0)
        return false;
    const u32 start = job.mOffset + job.mConsumed;
    const u32 ringOffset = start % kRingSize;
    // A chunk must be contiguous, so it stops at the end of the ring: with 500 bytes remaining and
    // 100 before the end, this chunk is 100 and the next starts at ring offset 0.
    const u32 length = std::min({remaining, kBlockSize, kRingSize - ringOffset});
    while (owner.mReadPosition < start + length) {
        if (owner.mReadEnded) {
            // Lets the callers tell bytes that could not be read from a member whose compressed
            // bytes simply ended.
            mStarved = true;
            return false;
        }
        // The lock is given up while sleeping, as the reader needs it to advance mReadPosition,
        // and taken again before the condition is tested and before the guard releases it.
        owner.mArchiveLock.leave();
        port::sleepMs(1);
        owner.mArchiveLock.enter();
    }
    mChunkStart = start;
    mChunkLength = length;
    mInflate.next_in = owner.mpRing + ringOffset;
    mInflate.avail_in = length;
    return true;
}
