/*
 * Picks voices out of the sound-effect and stream pools and acts on them: stop, key off, pause,
 * resume, fade, displace or reuse. The record-driven methods scan a pool, keep the live voices
 * that match the record's groups and match mode, and mostly leave a command in mControl instead of
 * changing mState directly. The ByRequest stops match on request pointer, index and owner instead,
 * take both locks and call stop() at once. Because a pending stop already makes a voice count as
 * not live, later scans pass over it.
 */
#include "engine/core/math/random.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "port/sys/clock.h"

namespace {

using SeRecord = rSoundRequest::RequestInfo;
using StreamRecord = rSoundStreamRequest::RequestInfo;

// The match mode and the three group filters come from the record, while the request pointer and
// owner come from the caller. One template serves both record types because they share these field
// names.
template <typename Record>
bool matchesRecord(const SoundVoice& voice, const void* request, const Record& record, s32 owner) {
    return sSound::voiceMatches(voice, request, record.matchMode, record.group[0], record.group[1],
                                record.group[2], owner);
}

// Lowest priority first, the older start among equals; the first in pool order wins a full tie.
template <typename Voice, typename Skip>
Voice* findVoiceToDisplace(Voice* voices, u32 count, const void* request, u32 matchMode, s32 g0, s32 g1,
                           s32 g2, s32 owner, Skip skip) {
    // Stays null when no voice qualifies, so callers must be ready for a null result.
    Voice* best = nullptr;
    for (u32 i = 0; i < count; ++i) {
        Voice& voice = voices[i];
        if (!sSound::isLiveVoice(voice) ||
            !sSound::voiceMatches(voice, request, matchMode, g0, g1, g2, owner) || skip(voice))
            continue;
        if (!best || voice.mPriority < best->mPriority ||
            (voice.mPriority == best->mPriority && voice.mSequence < best->mSequence))
            best = &voice;
    }
    return best;
}

// A looser test than voiceMatches: groups and match modes play no part. A null request, index -1
// and owner -1 are wildcards, so passing all three selects every live voice in the pool.
bool commandMatchesVoice(const SoundVoice& voice, const void* request, s32 index, s32 owner) {
    return (request == nullptr || request == voice.mpRequest) &&
           (index == -1 || index == voice.mRequestIndex) && (owner == -1 || owner == voice.mOwner);
}

} // namespace

// The pending command outranks the state. An idle voice with a start or prepare command is live
// because it is already claimed, while a playing voice with a stop command is not.
bool sSound::isLiveVoice(const SoundVoice& voice) {
    return (voice.mState != SoundVoice::kIdle && voice.mControl != SoundVoice::kControlStop) ||
           voice.mControl == SoundVoice::kControlStart || voice.mControl == SoundVoice::kControlPrepare;
}

// Groups must agree in every mode, with -1 in the arguments as a wildcard. The mode decides
// whether the owner and the request pointer are compared as well.
bool sSound::voiceMatches(const SoundVoice& voice, const void* request, u32 matchMode, s32 g0, s32 g1, s32 g2,
                          s32 owner) {
    const bool groups = (g0 == -1 || g0 == voice.mGroup[0]) && (g1 == -1 || g1 == voice.mGroup[1]) &&
                        (g2 == -1 || g2 == voice.mGroup[2]);
    const bool ownerMatches = owner == -1 || owner == voice.mOwner;
    // Mode 0 on either side forces the strict comparison. A record with mode 2 against a voice
    // with mode 0 therefore still needs the same request, unless the request passed is null.
    if (matchMode == 0 || voice.mMatchMode == 0)
        return groups && ownerMatches && (request == nullptr || request == voice.mpRequest);
    if (matchMode == 2)
        return groups && ownerMatches;
    // With any other non-zero mode the groups alone decide, so voices of other owners and requests
    // match too.
    return groups;
}

// recordData must point to an rSoundRequest record, since it is cast unchecked. A release of 0
// stops the matches, 1 lets them ring out where they can, and anything larger leaves them alone.
void sSound::stopVoicesOfRequest(const rSoundRequest* request, const void* recordData, s32 owner,
                                 u32 release) {
    const auto& record = *static_cast<const SeRecord*>(recordData);
    if (release > 1)
        return;
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        SoundSeVoice& voice = mSeVoice[i];
        if (!isLiveVoice(voice) || !matchesRecord(voice, request, record, owner))
            continue;
        // Key-off needs a voice that has started and has a release time. A match that is still
        // waiting to start, or has no release, gets the stop command instead.
        if (release == 1 && voice.mRelease != 0 && (voice.mFlags & SoundVoice::kFlagStarted))
            voice.keyOff();
        else
            voice.mControl = SoundVoice::kControlStop;
    }
}

void sSound::stopStreamVoices(const rSoundStreamRequest* request, const void* recordData, s32 owner,
                              bool keep) {
    const auto& record = *static_cast<const StreamRecord*>(recordData);
    if (keep)
        return;
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundStreamVoice& voice = mStreamVoice[i];
        if (!isLiveVoice(voice) || !matchesRecord(voice, request, record, owner))
            continue;
        // With a fade time the voice is sent towards zero on its three levels and gets no stop
        // command here; a fade time of 0 takes the immediate route.
        if (record.fadeTime != 0)
            voice.setFade(SoundStreamVoice::kFadeKindOut, record.fadeTime, 0.0f, 0.0f, 0.0f);
        else
            voice.mControl = SoundVoice::kControlStop;
    }
}

void sSound::pauseStreamVoices(const rSoundStreamRequest* request, const void* recordData, s32 owner) {
    const auto& record = *static_cast<const StreamRecord*>(recordData);
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundStreamVoice& voice = mStreamVoice[i];
        if (!isLiveVoice(voice) || !matchesRecord(voice, request, record, owner))
            continue;
        // Only a playing voice gets the pause command, so a start or prepare command still waiting
        // on another voice is not overwritten.
        if (voice.mState == SoundVoice::kPlaying)
            voice.mControl = SoundVoice::kControlPause;
        // Bit 0 is set on every match, playing or not, so a voice still being prepared also
        // carries the pause. resumeStreamVoices clears the same bit.
        voice.mStartPaused |= 1;
    }
}

void sSound::resumeStreamVoices(const rSoundStreamRequest* request, const void* recordData, s32 owner) {
    const auto& record = *static_cast<const StreamRecord*>(recordData);
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundStreamVoice& voice = mStreamVoice[i];
        if (!isLiveVoice(voice) || !matchesRecord(voice, request, record, owner))
            continue;
        // A voice that is paused or preparing gets a resume command. One whose prepare command is
        // still pending is upgraded to a start, and a voice already playing keeps its command.
        if (voice.mState == SoundVoice::kPaused || voice.mState == SoundVoice::kPreparing)
            voice.mControl = SoundVoice::kControlResume;
        else if (voice.mControl == SoundVoice::kControlPrepare)
            voice.mControl = SoundVoice::kControlStart;
        voice.mStartPaused &= ~1u;
        // The fade-in time is looked up in the voice's own held request, not in the record passed
        // in, because group matching can reach voices that came from other requests.
        if (voice.mFadeInOnResume == 1 && voice.mpHeld) {
            const auto* held = static_cast<const rSoundStreamRequest*>(voice.mpHeld);
            // The sign test has to come before the cast: -1 would otherwise become 4294967295 as
            // an index.
            const StreamRecord* own =
                voice.mRequestIndex >= 0 ? held->findRequest(static_cast<u32>(voice.mRequestIndex)) : nullptr;
            if (own && own->fadeTime != 0)
                voice.setFade(SoundStreamVoice::kFadeKindIn, own->fadeTime, voice.mVolume, voice.mSendVolume,
                              voice.mLfeVolume);
        }
    }
}

void sSound::fadeStreamVoices(const rSoundStreamRequest* request, const void* recordData, s32 owner,
                              u32 kind) {
    const auto& record = *static_cast<const StreamRecord*>(recordData);
    // The levels are the same for every match, so they are converted once before the loop. The
    // kFadeKindRequest kind passes the record's values through unconverted.
    f32 values[3] = {record.volume, record.sendVolume, record.lfeVolume};
    if (kind != SoundStreamVoice::kFadeKindRequest) {
        for (f32& value : values)
            value = levelToGain(value);
    }
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundStreamVoice& voice = mStreamVoice[i];
        if (isLiveVoice(voice) && matchesRecord(voice, request, record, owner))
            voice.setFade(kind, record.fadeTime, values[0], values[1], values[2]);
    }
}

SoundSeVoice* sSound::findSeVoice(const void* request, u32 matchMode, s32 g0, s32 g1, s32 g2, s32 owner,
                                  bool force) {
    // Voices with either of the low two mReleaseState bits set, meaning key-off requested or
    // release running, are passed over unless force is set. They are fading out already.
    return findVoiceToDisplace(
        mSeVoice, mSeVoiceNum, request, matchMode, g0, g1, g2, owner,
        [force](const SoundSeVoice& voice) { return !force && (voice.mReleaseState & 3u); });
}

SoundStreamVoice* sSound::findStreamVoice(const void* request, u32 matchMode, s32 g0, s32 g1, s32 g2,
                                          s32 owner, bool force) {
    // Here mTaken plays the part that the release bits play for sound effects: a taken voice is
    // skipped unless force is set.
    return findVoiceToDisplace(mStreamVoice, mStreamVoiceNum, request, matchMode, g0, g1, g2, owner,
                               [force](const SoundStreamVoice& voice) { return !force && voice.mTaken; });
}

// Maps one index range onto three arrays of different widths: 0 to 7 are four-bit values, 8 to 11
// come from userParam8 and 12 to 15 from userParam16. A missing record, a negative number or a
// larger index gives 0, which a caller can't tell from a stored 0.
s32 sSound::getStreamRequestParam(const rSoundStreamRequest* request, s32 number, u32 index) {
    const StreamRecord* record =
        request && number >= 0 ? request->findRequest(static_cast<u32>(number)) : nullptr;
    if (!record)
        return 0;
    // Index 0 is the lowest four bits. With userParam4 at 0x4321, index 2 shifts by 8 and yields
    // 3.
    if (index < 8)
        return static_cast<s32>((record->userParam4 >> (4 * index)) & 0xFu);
    if (index < 12)
        return record->userParam8[index - 8];
    if (index < 16)
        return record->userParam16[index - 12];
    return 0;
}

// Tries the cheapest choice first: a free voice, then one already told to stop, and only then a
// live voice of low enough priority. A null result means that the new sound loses.
SoundSeVoice* sSound::allocateSeVoice(u32 priority, bool mayReplaceEqual) {
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        // Both tests are needed, because an idle voice with a start command pending has been
        // promised to another sound.
        if (mSeVoice[i].mState == SoundVoice::kIdle && mSeVoice[i].mControl == SoundVoice::kControlNone)
            return &mSeVoice[i];
    }
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        if (mSeVoice[i].mControl == SoundVoice::kControlStop) {
            mSeVoice[i].stop();
            return &mSeVoice[i];
        }
    }
    SoundSeVoice* candidate = nullptr;
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        SoundSeVoice& voice = mSeVoice[i];
        if (!isLiveVoice(voice))
            continue;
        // Same ordering as findVoiceToDisplace: lowest priority, then the smaller sequence number.
        if (!candidate || voice.mPriority < candidate->mPriority ||
            (voice.mPriority == candidate->mPriority && voice.mSequence < candidate->mSequence))
            candidate = &voice;
    }
    // A candidate of priority 5 gives way to a request of priority 6. Against another 5 it yields
    // only with mayReplaceEqual, and against a 4 never.
    if (!candidate || candidate->mPriority > priority ||
        (candidate->mPriority == priority && !mayReplaceEqual))
        return nullptr;
    candidate->mControl = SoundVoice::kControlStop;
    candidate->stop();
    return candidate;
}

// Keeps an entry from being retriggered too soon after its last start. Entries without flag 0x01,
// or with flags2 bit 0x08, are exempt, and an invalid bank or index counts as not blocked.
bool sSound::isEntryBlocked(const rSoundBank* bank, u32 entryIndex) const {
    if (!bank || entryIndex >= bank->getEntryCount())
        return false;
    const rSoundBank::Entry* entry = bank->getEntry(entryIndex);
    if ((entry->flags & 0x01) == 0 || (entry->flags2 & 0x08) != 0)
        return false;
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        const SoundSeVoice& voice = mSeVoice[i];
        if (voice.mpBank != bank || voice.mEntryIndex != entryIndex)
            continue;
        // setupFromEntry stores the interval in bits 12 to 23 of mNote, so it ranges from 0 to
        // 4095.
        const u32 interval = (voice.mNote >> 12) & 0xFFFu;
        const bool sounding = voice.mState != SoundVoice::kIdle && (voice.mFlags & SoundVoice::kFlagStarted);
        if (sounding) {
            // The window runs from the start time and includes the start delay. With interval 100,
            // delay 20 and start 1000, the entry is blocked up to clock 1119 and free at 1120. The
            // sum is made in 64 bits so that it can't wrap.
            if (static_cast<u64>(mSoundTime - voice.mStartTime) <
                static_cast<u64>(interval) + voice.mStartDelay)
                return true;
        } else if (voice.mControl == SoundVoice::kControlStart && interval != 0) {
            // This voice is queued but hasn't begun, so its start time can't be used yet. Blocking
            // here stops a second trigger from slipping in before the first is processed.
            return true;
        }
    }
    return false;
}

void sSound::stopSeVoicesByRequest(rSoundRequest* request, s32 index, s32 owner, bool followLinks) {
    // The system lock is taken before the update lock, as in stopStreamVoicesByRequest. Keep that
    // order in both, or two threads could each wait for the other.
    cSystemLock system(*this);
    port::ScopedLock update(mUpdateLock);
    // The pass limit ends the walk even if the links form a loop. With a limit of 0 the starting
    // index is still handled once.
    for (u32 pass = 0; pass <= mSeLinkMax; ++pass) {
        for (u32 i = 0; i < mSeVoiceNum; ++i) {
            if (isLiveVoice(mSeVoice[i]) && commandMatchesVoice(mSeVoice[i], request, index, owner))
                mSeVoice[i].stop();
        }
        // Links can be followed only from a definite record, so a wildcard request or index ends
        // after one pass. Otherwise, if record 3 links to 5 and 5 to -1, voices of 3 are stopped
        // first and then those of 5.
        if (!request || !followLinks || index < 0)
            return;
        const SeRecord* record = request->findRequest(static_cast<u32>(index));
        if (!record || record->next == -1 || record->next == index)
            return;
        index = record->next;
    }
}

void sSound::stopStreamVoicesByRequest(rSoundStreamRequest* request, s32 index, s32 owner, bool followLinks) {
    cSystemLock system(*this);
    port::ScopedLock update(mUpdateLock);
    for (u32 pass = 0; pass <= mStreamLinkMax; ++pass) {
        for (u32 i = 0; i < mStreamVoiceNum; ++i) {
            SoundStreamVoice& voice = mStreamVoice[i];
            if (!isLiveVoice(voice) || !commandMatchesVoice(voice, request, index, owner))
                continue;
            voice.stop();
            // The method drives update() itself until the voice is idle, sleeping 1 ms between
            // rounds. The caller blocks for that time with both locks held.
            while (voice.mState != SoundVoice::kIdle) {
                voice.update();
                port::sleepMs(1);
            }
        }
        if (!request || !followLinks || index < 0)
            return;
        const StreamRecord* record = request->findRequest(static_cast<u32>(index));
        if (!record || record->next == -1 || record->next == index)
            return;
        index = record->next;
    }
}

// Callbacks run for the whole pool before any position is updated, so a change that a callback
// makes to another voice is seen in the same round.
void sSound::runSeCallbacks() {
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        SoundVoice& voice = mSeVoice[i];
        if ((voice.mState == SoundVoice::kPlaying || voice.mState == SoundVoice::kPaused) &&
            voice.mCallback) {
            // The callback receives the address of this local pointer, so overwriting it doesn't
            // touch the pool.
            SoundVoice* self = &voice;
            voice.mCallback(&self, voice.mCallbackUser);
        }
    }
    for (u32 i = 0; i < mSeVoiceNum; ++i)
        mSeVoice[i].updatePosition();
}

// Same two passes as runSeCallbacks, over the stream pool. Paused voices get their callback too,
// and updatePosition is called even on idle ones.
void sSound::runStreamCallbacks() {
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundVoice& voice = mStreamVoice[i];
        if ((voice.mState == SoundVoice::kPlaying || voice.mState == SoundVoice::kPaused) &&
            voice.mCallback) {
            SoundVoice* self = &voice;
            voice.mCallback(&self, voice.mCallbackUser);
        }
    }
    for (u32 i = 0; i < mStreamVoiceNum; ++i)
        mStreamVoice[i].updatePosition();
}
