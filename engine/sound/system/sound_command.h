#pragma once

#include "engine/sound/system/sound_voice.h"
#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <bit>
#include <cstdint>

class rSoundBank;
class rSoundRequest;
class rSoundSource;
class rSoundStreamRequest;

// The five parameter words of a command. Each word is pointer-wide so that the unit word (w3 of a
// play at a joint, w0 of set-parameter 20) keeps a whole pointer; every other word holds 32 bits.
struct SoundParamBlock {
    uintptr_t mWord[5] = {};

    u32 u(u32 i) const { return static_cast<u32>(mWord[i]); }
    s32 i(u32 i) const { return static_cast<s32>(u(i)); }
    f32 f(u32 i) const { return std::bit_cast<f32>(u(i)); }
    void* pointer(u32 i) const { return reinterpret_cast<void*>(mWord[i]); }
    void setU(u32 i, u32 value) { mWord[i] = value; }
    void setF(u32 i, f32 value) { mWord[i] = std::bit_cast<u32>(value); }
    void setPointer(u32 i, const void* value) { mWord[i] = reinterpret_cast<uintptr_t>(value); }

    // The caller's 20-byte block, each word zero-extended.
    static SoundParamBlock fromWords(const u32* words);
};

// The codes a command of either ring carries.
struct SoundCommandCodes {
    enum Kind : u32 {
        kNone = 0,
        kPlay = 1,
        kPlayBankEntry = 2,
        kStop = 3,
        kPause = 4,
        kResume = 5,
        kSetParameter = 6,
        kFade = 7 // stream ring only
    };
    // Play modes.
    enum PlayMode : u32 { kPlay2D = 0, kPlayAtPosition = 1, kPlayAtJoint = 2 };
    // Stop modes.
    enum StopMode : u32 { kStopNow = 0, kStopRelease = 1, kStopReleaseOver = 2 };
    // Joint play words.
    static constexpr u32 kUnitWord = 3, kJointWord = 4;
};

// The fields a command of either ring carries, over the ring's own request type. Holds counted
// references, so it is not copied; clear() drops them.
template <typename Request> struct SoundCommandFields : SoundCommandCodes {
    SoundCommandFields() = default;
    ~SoundCommandFields() { clear(); }
    SoundCommandFields(const SoundCommandFields&) = delete;
    SoundCommandFields& operator=(const SoundCommandFields&) = delete;

    // Every field 0; the counted references released.
    void clear();

    Request* mpRequest = nullptr; // the caller's request resource, not counted
    s32 mIndex = 0;               // -1 matches every number
    s32 mOwner = 0;               // -1 matches every owner
    u32 mKind = kNone;
    u32 mMode = 0;
    SoundParamBlock mParam;
    SoundVoiceRecord::Callback mVoiceCallback = nullptr;
    u32 mCallbackData = 0;
    bool mFollowLinks = false;
    Request* mRequestRef = nullptr; // the same request, counted until the command has run
};

// Defined for these two in sound_command.cpp.
extern template struct SoundCommandFields<rSoundRequest>;
extern template struct SoundCommandFields<rSoundStreamRequest>;

// A command of the sound-effect ring.
struct SoundCommand : SoundCommandFields<rSoundRequest> {
    ~SoundCommand() { clear(); }
    void clear();

    rSoundBank* mBankRef = nullptr; // counted; play bank entry only
};

// A command of the stream ring.
struct SoundStreamCommand : SoundCommandFields<rSoundStreamRequest> {};

// A ring of N records: at most N - 1 queued, one always empty. Producers (the game main thread)
// take the queue lock; publishing (the same thread, once a frame) takes the publish lock; the
// consumer (the update thread) reads published records under sSound's update lock only.
template <typename Command, u32 N> class SoundCommandRing {
public:
    SoundCommandRing() = default;
    SoundCommandRing(const SoundCommandRing&) = delete;
    SoundCommandRing& operator=(const SoundCommandRing&) = delete;

    static constexpr u32 capacity() { return N - 1; }

    // Claims the record at the write position, cleared; null when the ring is full. The record is
    // filled outside the lock: nobody reads past the published position, which only the producers'
    // own thread moves.
    Command* claim() {
        Command* record = nullptr;
        {
            port::ScopedLock queue(mQueueLock);
            Command* next = advance(mpWrite);
            if (next == mpRead)
                return nullptr;
            record = mpWrite;
            mpWrite = next;
        }
        record->clear();
        return record;
    }

    // Everything queued becomes published.
    void publish() {
        port::ScopedLock publish(mPublishLock);
        mpPublished = mpWrite;
    }

    // Drops every queued and published record.
    void clearAll() {
        port::ScopedLock queue(mQueueLock);
        port::ScopedLock publish(mPublishLock);
        Command* record = mpRead;
        while (record != mpWrite) {
            record->clear();
            record = advance(record);
        }
        mpRead = mpPublished = mpWrite = record;
    }

    // Calls `visit` on every published record under the queue lock.
    template <typename Visit> void forEachPublished(Visit visit) {
        port::ScopedLock queue(mQueueLock);
        for (Command* record = mpRead; record != mpPublished; record = advance(record))
            visit(*record);
    }

    // Consumer side (update thread, under the update lock): the oldest published record, or null.
    Command* front() { return mpRead == mpPublished ? nullptr : mpRead; }
    // Consumer side: frees the oldest published record (cleared) after it has run.
    void pop() {
        if (mpRead == mpPublished)
            return;
        mpRead->clear();
        mpRead = advance(mpRead);
    }

    u32 queuedCount() const { return distance(mpRead, mpWrite); }
    u32 publishedCount() const { return distance(mpRead, mpPublished); }
    const Command& at(u32 fromRead) const { return mRecord[(index(mpRead) + fromRead) % N]; }

private:
    Command* advance(Command* record) { return record + 1 == mRecord + N ? mRecord : record + 1; }
    u32 index(const Command* record) const { return static_cast<u32>(record - mRecord); }
    u32 distance(const Command* from, const Command* to) const { return (index(to) + N - index(from)) % N; }

    Command mRecord[N];
    Command* mpRead = mRecord;
    Command* mpWrite = mRecord;
    Command* mpPublished = mRecord;
    port::CriticalSection mQueueLock;   // guards mpWrite
    port::CriticalSection mPublishLock; // guards mpPublished
};

// Asked by sSound::isLoopRequest for the source of a request's sound: the source of the first
// entry of the bank group that the request record `index` names; null when the record, its bank,
// the group or the source is missing. Reads an rSoundRequest by default; tests may install their
// own (null: every request counts as not looping).
using SoundRequestSourceLookup = rSoundSource* (*)(rSoundRequest* request, s32 index);
void setSoundRequestSourceLookup(SoundRequestSourceLookup lookup);
SoundRequestSourceLookup getSoundRequestSourceLookup();
