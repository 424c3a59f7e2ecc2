/*
 * Provides resources whose loading a test can steer and observe. The member class takes its
 * behaviour from the first character of its path and records loads and post-loads in static state.
 * The archive class reads a table of members and queues them with the resource manager, and the
 * gate class blocks its loading thread until a test opens it. The static records and the gate's
 * flags outlive a test, so they have to be reset between tests.
 */
#include "engine/app/tests/loader_test_classes.h"

#include "engine/app/resource/resource_loader.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_stream.h"

#include <cstring>

DV_DEFINE_CLASS(rLoaderMember)
DV_DEFINE_CLASS(rLoaderArchive)
DV_DEFINE_CLASS(rLoaderGate)

std::atomic<int> rLoaderMember::sLoads{0};
std::mutex rLoaderMember::sMutex;
std::vector<std::string> rLoaderMember::sPostLoaded;

// A path starting with '!' fails, but only after it has been counted in sLoads.
bool rLoaderMember::load(DvStream* stream) {
    ++sLoads;
    if (mPath[0] == '!')
        return false;
    const bool recordChunks = mPath[0] == '#';
    sResource::DecompressStream* archiveStream = stream->getDTI() == &sResource::DecompressStream::sDTI
                                                     ? static_cast<sResource::DecompressStream*>(stream)
                                                     : nullptr;
    mBytes.resize(stream->getSize());
    u32 done = 0;
    while (done < mBytes.size()) {
        // Reading one byte at a time lets the loop look at the chunk after every byte, so no chunk
        // passes unrecorded.
        const u32 piece = recordChunks ? 1u : static_cast<u32>(mBytes.size()) - done;
        const u32 got = stream->read(mBytes.data() + done, piece);
        if (got == 0)
            return false;
        done += got;
        if (recordChunks && archiveStream) {
            const std::pair<u32, u32> chunk{archiveStream->chunkStart(), archiveStream->chunkLength()};
            // Many bytes come from the same chunk, so only a change from the last one is stored.
            if (mChunks.empty() || mChunks.back() != chunk)
                mChunks.push_back(chunk);
        }
    }
    return true;
}

// The path is recorded before the result is decided, so a '?' member that fails here is in the
// list too.
bool rLoaderMember::postLoad() {
    std::lock_guard<std::mutex> guard(sMutex);
    sPostLoaded.emplace_back(mPath);
    return mPath[0] != '?';
}

std::vector<std::string> rLoaderMember::postLoaded() {
    std::lock_guard<std::mutex> guard(sMutex);
    return sPostLoaded;
}

void rLoaderMember::resetRecords() {
    std::lock_guard<std::mutex> guard(sMutex);
    sPostLoaded.clear();
    sLoads = 0;
}

rLoaderArchive::~rLoaderArchive() {
    unload();
}

bool rLoaderArchive::load(DvStream* stream) {
    u32 count = 0;
    // The count comes from the file, so it is limited before it sizes the table.
    if (stream->read(&count, 4) != 4 || count > 2 * sResource::kJobCapacity)
        return false;
    std::vector<u8> table(static_cast<size_t>(count) * kEntryBytes);
    if (!table.empty() && stream->read(table.data(), static_cast<u32>(table.size())) != table.size())
        return false;
    if (!stream->isAsync() || (mAttr & ResourceAttr::SequentialMembers)) {
        mSequential = true;
        return true;
    }
    mParallel = true;
    sResource* resources = sResource::mpInstance;
    resources->beginArchive(stream);
    u32 offset = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8* entry = table.data() + static_cast<size_t>(i) * kEntryBytes;
        // The extra zeroed byte ends the string even when the path fills all kPathBytes.
        char path[kPathBytes + 1] = {};
        std::memcpy(path, entry, kPathBytes);
        u32 compressedSize = 0;
        u32 size = 0;
        std::memcpy(&compressedSize, entry + kPathBytes, 4);
        std::memcpy(&size, entry + kPathBytes + 4, 4);
        mMembers.push_back(
            resources->queueArchiveEntry(path, &rLoaderMember::sDTI, offset, compressedSize, size, 2));
        // Members lie back to back: compressed sizes of 100 and 50 give the offsets 0 and 100, and
        // the next member starts at 150.
        offset += compressedSize;
    }
    const bool loaded = resources->runArchive(this);
    if (!loaded)
        unload();
    return loaded;
}

void rLoaderArchive::unload() {
    for (cResource* member : mMembers)
        if (member)
            cResource::release(member);
    // Emptying the list keeps the destructor's call from releasing the members a second time after
    // a failed load.
    mMembers.clear();
}

std::mutex rLoaderGate::sMutex;
std::condition_variable rLoaderGate::sChanged;
bool rLoaderGate::sOpen = true;
bool rLoaderGate::sEntered = false;

bool rLoaderGate::load(DvStream*) {
    std::unique_lock<std::mutex> lock(sMutex);
    sEntered = true;
    sChanged.notify_all();
    // Waiting gives up the mutex, so open() can take it. The condition is tested first, so an open
    // gate does not block.
    sChanged.wait(lock, [] { return sOpen; });
    return true;
}

void rLoaderGate::close() {
    std::lock_guard<std::mutex> guard(sMutex);
    sOpen = false;
    // Cleared along with closing, so that waitUntilEntered waits for a new load and does not
    // return for an earlier one.
    sEntered = false;
}

void rLoaderGate::open() {
    std::lock_guard<std::mutex> guard(sMutex);
    sOpen = true;
    sChanged.notify_all();
}

void rLoaderGate::waitUntilEntered() {
    std::unique_lock<std::mutex> lock(sMutex);
    sChanged.wait(lock, [] { return sEntered; });
}

void registerLoaderTestClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<rLoaderMember>("rLoaderMember", &cResource::sDTI);
    registerClass<rLoaderArchive>("rLoaderArchive", &cResource::sDTI);
    registerClass<rLoaderGate>("rLoaderGate", &cResource::sDTI);
}
