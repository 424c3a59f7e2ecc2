/*
 * Carries out the commands published in the two rings and moves the voices on. commandStep drains
 * the sound-effect ring, then the stream ring, and afterwards steps the voices, so a control value
 * written by a command is acted on in the same step. A play walks a chain of request records, and
 * each record can start voices or act on running ones. The other commands look up live voices by
 * request, number and owner. loadStep does the source opening and block filling for streams
 * separately, under each voice's own lock, and meets the rest through the voices' state and flag
 * fields.
 */
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "port/sys/clock.h"

#include <algorithm>
#include <cmath>

namespace {

using SeRecord = rSoundRequest::RequestInfo;
using StreamRecord = rSoundStreamRequest::RequestInfo;

// Marks a play without an override. Overrides are cut to one byte, so a published value whose low
// byte is 255 also falls back to the record's own setting.
constexpr u32 kNoOverride = 255;
constexpr u32 kParamPriority = 17, kParamUserFlag = 18, kParamStartDelay = 14;
constexpr u8 kEntryVolumeEnvelopeBit = 0x10;

bool liveAndCommanded(const SoundVoice& voice, const void* request, s32 number, s32 owner) {
    return sSound::isLiveVoice(voice) && (request == nullptr || request == voice.mpRequest) &&
           (number == -1 || number == voice.mRequestIndex) && (owner == -1 || owner == voice.mOwner);
}

f32 gainOrSilence(f32 dB) {
    return sSound::levelToGain(dB);
}

// The override bytes a play command takes from the set-parameter commands published with it.
template <typename Ring>
void scanOverrides(Ring& ring, u32& priority, bool& priorityFollows, u32& userFlag, bool& userFlagFollows) {
    // The running play is popped only after its handler returns, so index 0 is that play and the
    // scan sees just the commands published after it. When several set the same parameter, the
    // last one wins.
    for (u32 i = 0; i < ring.publishedCount(); ++i) {
        const auto& other = ring.at(i);
        if (other.mKind != SoundCommandCodes::kSetParameter)
            continue;
        if (other.mMode == kParamPriority) {
            // Only the low byte counts: a value of 300 gives priority 44.
            priority = other.mParam.u(0) & 0xFFu;
            // The link flag decides whether the override lasts beyond the first record of the
            // play's chain; the play loops drop it after that record when this is false.
            priorityFollows = other.mFollowLinks;
        } else if (other.mMode == kParamUserFlag) {
            userFlag = other.mParam.u(0) & 0xFFu;
            userFlagFollows = other.mFollowLinks;
        }
    }
}

// Visits every request number of a command's walk: from mIndex along `next`, at most
// `linkMax` + 1 numbers; `follow` false visits the first only.
template <typename Request, typename Visit>
void walkRequestChain(const Request* request, s32 first, bool follow, u32 linkMax, Visit visit) {
    // The step limit is what ends a chain that loops back. With links 3 to 5 to 3 and a linkMax of
    // 4, the visits are 3, 5, 3, 5, 3, so a visitor must stand being given the same number twice.
    s32 number = first;
    for (u32 step = 0; step <= linkMax; ++step) {
        visit(number);
        // The test comes after the visit, so the wildcard -1 is still visited once; it names no
        // record, and the walk ends there.
        if (!follow || !request || number < 0)
            return;
        const auto* record = request->findRequest(static_cast<u32>(number));
        // A record that names itself as next ends the chain just as -1 does.
        if (!record || record->next == -1 || record->next == number)
            return;
        number = record->next;
    }
}

// Calls `act` on every live voice that a command names: along its walk of the request chain, of
// its request (any when none) and owner (any when -1).
template <typename Command, typename Voice, typename Act>
void forCommandedVoices(const Command& command, Voice* voices, u32 count, u32 linkMax, Act act) {
    // Each number of the walk scans all voices again. A voice can be acted on more than once when
    // the chain loops, so the actions passed in should be harmless to repeat.
    walkRequestChain(command.mRequestRef, command.mIndex, command.mFollowLinks, linkMax, [&](s32 number) {
        for (u32 i = 0; i < count; ++i)
            if (liveAndCommanded(voices[i], command.mRequestRef, number, command.mOwner))
                act(voices[i]);
    });
}

// A set-parameter command published with a play shapes the new voice when it names the voice's
// request and owner, and either the voice's own number or, following links, the play's first
// number: following replaces the number test only, so one owner's command never shapes another's
// voice.
template <typename Command>
bool shapesNewVoice(const Command& other, const SoundVoice& voice, s32 firstIndex) {
    const bool sameRequest = other.mRequestRef == nullptr || other.mRequestRef == voice.mpRequest;
    const bool sameOwner = other.mOwner == -1 || other.mOwner == voice.mOwner;
    const bool sameNumber = other.mIndex == -1 || other.mIndex == voice.mRequestIndex;
    // Example: a play of 4 links on to 7. A set-parameter on 4 that follows links also shapes the
    // voice of 7, because 4 is the play's first number; without following, it shapes only the
    // voice of 4.
    const bool namesFirst = other.mFollowLinks && other.mIndex == firstIndex;
    return sameRequest && sameOwner && (sameNumber || namesFirst);
}

// A paused start holds a voice that has not begun yet.
void pauseVoice(SoundVoice& voice) {
    // The control is written only for a voice that is already playing. For one still waiting, bit
    // 0 of mStartPaused carries the pause, and the resume commands clear that same bit.
    if (voice.mState == SoundVoice::kPlaying)
        voice.mControl = SoundVoice::kControlPause;
    voice.mStartPaused |= 1u;
}

// False also for a voice without a bank or with an entry index outside it, so callers test mpBank
// themselves when that difference matters.
bool entryHasVolumeEnvelope(const SoundSeVoice& voice) {
    const auto* bank = static_cast<const rSoundBank*>(voice.mpBank);
    return bank && voice.mEntryIndex < bank->getEntryCount() &&
           (bank->getEntry(voice.mEntryIndex)->flags & kEntryVolumeEnvelopeBit);
}

// A displaced or released sound effect: stopped at once without an envelope, else released.
void displaceSeVoice(SoundSeVoice& voice) {
    // A voice that has not started has nothing to release, so it is only told to stop, and
    // stepControl handles that later.
    if ((voice.mFlags & SoundVoice::kFlagStarted) == 0) {
        voice.mControl = SoundVoice::kControlStop;
        return;
    }
    // The bank test is needed because entryHasVolumeEnvelope returns false without a bank too. A
    // voice without a bank therefore takes the release path and is not cut off.
    if (voice.mpBank && !entryHasVolumeEnvelope(voice))
        voice.stop();
    else
        voice.mReleaseState |= 1u;
}

// With a source, its data size alone decides and keyMode is not looked at. Without one, a non-zero
// keyMode still lets the entry play, which is why a voice's mpSource may be null.
bool entryCanSound(const rSoundBank::Entry& entry) {
    if (entry.mpSource)
        return entry.mpSource->mDataSize != 0;
    return entry.keyMode != 0;
}

// Moves a counted reference into a slot; either side may be null. The early return matters:
// releasing and re-adding the same resource could drop its last reference in between.
void holdCounted(cResource*& slot, cResource* resource) {
    if (slot == resource)
        return;
    if (slot)
        cResource::release(slot);
    slot = resource;
    if (slot)
        cResource::addRef(slot);
}

} // namespace

// The order matters: commands write mControl, the drive calls step it, and the native stream
// voices are updated last, after their voices have been stepped.
void sSound::commandStep() {
    processCommands();
    driveSeVoices();
    driveStreamVoices();
    refreshPcmStream();
    // Goes over the whole array, not just the first mStreamVoiceNum voices; slots without a native
    // voice are skipped.
    for (SoundStreamVoice& voice : mStreamVoice) {
        if (voice.mpNativeVoice)
            voice.mpNativeVoice->update();
    }
}

// Empties both rings in one call, all sound-effect commands before any stream command. Publication
// order therefore holds within a ring, not between the two.
void sSound::processCommands() {
    // No ring lock: the update lock also keeps move from publishing meanwhile.
    while (const SoundCommand* command = mSeCommand.front()) {
        switch (command->mKind) {
        case SoundCommand::kPlay:
            playCommand(*command);
            break;
        case SoundCommand::kPlayBankEntry:
            playBankEntryCommand(*command);
            break;
        case SoundCommand::kStop:
            stopCommand(*command);
            break;
        case SoundCommand::kPause:
            pauseCommand(*command);
            break;
        case SoundCommand::kResume:
            resumeCommand(*command);
            break;
        case SoundCommand::kSetParameter:
            setParameterCommand(*command);
            break;
        // Kinds this ring does not handle, such as a fade, are popped without effect.
        default:
            break;
        }
        // Popping must come last. It clears the record, which drops the counted request and bank
        // references the handler is using, and the play handlers expect to find their own command
        // still at the front when they scan the ring.
        mSeCommand.pop();
    }
    while (const SoundStreamCommand* command = mStreamCommand.front()) {
        switch (command->mKind) {
        case SoundCommand::kPlay:
            playStreamCommand(*command);
            break;
        case SoundCommand::kStop:
            stopStreamCommand(*command);
            break;
        case SoundCommand::kPause:
            pauseStreamCommand(*command);
            break;
        case SoundCommand::kResume:
            resumeStreamCommand(*command);
            break;
        case SoundCommand::kSetParameter:
            setStreamParameterCommand(*command);
            break;
        case SoundCommand::kFade:
            fadeStreamCommand(*command);
            break;
        default:
            break;
        }
        mStreamCommand.pop();
    }
}

// Walks up to mSeLinkMax + 1 linked records. Unlike walkRequestChain, it follows the links
// whatever the command's mFollowLinks says. The record's action picks the work: 1 starts voices, 2
// and 3 stop voices of the request, and any other value ends the walk.
void sSound::playCommand(const SoundCommand& command) {
    u32 priority = kNoOverride, userFlag = kNoOverride;
    bool priorityFollows = false, userFlagFollows = false;
    scanOverrides(mSeCommand, priority, priorityFollows, userFlag, userFlagFollows);
    rSoundRequest* request = command.mRequestRef;
    if (!request)
        return;
    s32 number = command.mIndex;
    for (u32 step = 0; step <= mSeLinkMax && number >= 0; ++step) {
        const SeRecord* record = request->findRequest(static_cast<u32>(number));
        if (!record)
            return;
        switch (record->action) {
        case 1:
            // A missing bank or key group skips only this record; the walk still goes on to the
            // linked one. The sign test must come before the cast, or a negative key would turn
            // into a huge unsigned one.
            if (const rSoundBank* bank = request->getBank(record);
                bank && record->bankKey >= 0 && bank->findGroup(static_cast<u32>(record->bankKey))) {
                // The context lets the captureless callback reach this play. It holds the
                // command's first number, not the current one, because shapesNewVoice compares
                // link-following parameters with the start of the chain.
                StartContext context{this, &command, request, record, command.mIndex, priority, userFlag};
                bank->forEachSelected(
                    [](const rSoundBank::Entry* entry, void* user, u32 j) {
                        auto* ctx = static_cast<StartContext*>(user);
                        return ctx->mpSound->startSeVoice(entry, ctx, j);
                    },
                    &context, static_cast<u32>(record->bankKey), record->variation,
                    std::min<u32>(record->key, 127));
            }
            break;
        case 2:
            stopVoicesOfRequest(request, record, command.mOwner, 1);
            break;
        case 3:
            stopVoicesOfRequest(request, record, command.mOwner, 0);
            break;
        default:
            return;
        }
        // Example: with a priority override of 200 that does not follow links, the first record
        // plays at 200 and the next one at its own priority.
        if (!priorityFollows)
            priority = kNoOverride;
        if (!userFlagFollows)
            userFlag = kNoOverride;
        if (record->next == -1 || record->next == number)
            return;
        number = record->next;
    }
}

// Called once for each bank entry picked for a record. The tests for minimum play time, blocking
// and instance limit run first, then a voice is taken and filled in. False means that no voice was
// started for this entry; playCommand does not look at the outcome and carries on along the chain.
bool sSound::startSeVoice(const void* entryData, void* contextData, u32 j) {
    const auto& entry = *static_cast<const rSoundBank::Entry*>(entryData);
    auto& context = *static_cast<StartContext*>(contextData);
    sSound& sound = *context.mpSound;
    const SoundCommand& command = *context.mpCommand;
    const SeRecord& record = *static_cast<const SeRecord*>(context.mpRecord);
    rSoundRequest* request = context.mpRequest;
    rSoundBank* bank = request->getBank(&record);
    if (!bank || !entryCanSound(entry))
        return false;

    u32 count = 0;
    for (u32 i = 0; i < sound.mSeVoiceNum; ++i) {
        SoundSeVoice& voice = sound.mSeVoice[i];
        if (!isLiveVoice(voice))
            continue;
        bool matches;
        const bool groups = [&] {
            // -1 is a wildcard on the record's side only. A record with groups 5, -1, -1 matches a
            // voice with 5, 2, 9, but a record's 5 does not match a voice's -1.
            for (u32 g = 0; g < 3; ++g)
                if (record.group[g] != -1 && record.group[g] != voice.mGroup[g])
                    return false;
            return true;
        }();
        const bool owner = command.mOwner == -1 || command.mOwner == voice.mOwner;
        // Mode 0 on either side narrows the match to the same request, groups and owner. Mode 2 on
        // the new record drops the request test, and the remaining modes compare groups alone,
        // across requests and owners.
        if (record.matchMode == 0 || voice.mMatchMode == 0)
            matches = groups && owner && (request == voice.mpRequest);
        else if (record.matchMode == 2)
            matches = groups && owner;
        else
            matches = groups;
        if (!matches)
            continue;
        const bool releasing = (voice.mReleaseState & 3u) != 0;
        // This test also covers voices that are already releasing, though they are left out of the
        // instance count below.
        if (voice.mMinPlayTime != 0) {
            if (voice.mStartTime == 0) {
                // Later entries of one selection may join a voice of the same record still waiting.
                if (voice.mpRequest == request && voice.mRequestIndex == record.number && j != 0)
                    continue;
                return false;
            }
            // The subtraction is taken as unsigned 32-bit elapsed time. With a start at 1000, a
            // minimum of 200 and a delay of 50, a new start is refused at 1249 and passes at 1250.
            if (static_cast<u32>(sound.mSoundTime - voice.mStartTime) <
                voice.mMinPlayTime + voice.mStartDelay)
                return false;
        }
        // A releasing voice is on its way out and takes up no place in the instance limit.
        if (!releasing)
            ++count;
    }
    const u32 entryIndex = bank->indexOfEntry(&entry);
    if (sound.isEntryBlocked(bank, entryIndex))
        return false;

    const u32 priority =
        context.mPriorityOverride != kNoOverride ? context.mPriorityOverride : record.priority;
    const u32 userFlag =
        context.mUserFlagOverride != kNoOverride ? context.mUserFlagOverride : record.priorityMode;

    // 0 means no limit. With a limit of 2 and 3 matching voices, two are displaced, leaving one
    // and room for the new voice. The local count is lowered by hand because a displaced voice may
    // still be sounding. Finding no victim ends the loop without refusing the start.
    if (record.maxInstances != 0) {
        while (count >= record.maxInstances) {
            SoundSeVoice* victim = sound.findSeVoice(request, record.matchMode, record.group[0],
                                                     record.group[1], record.group[2], command.mOwner, false);
            if (!victim)
                break;
            // On equal priority the newcomer wins only with a user flag of 1. At 100 against 100,
            // flag 1 displaces the old voice and flag 0 refuses the new one.
            if (victim->mPriority > priority || (victim->mPriority == priority && userFlag != 1))
                return false;
            displaceSeVoice(*victim);
            --count;
        }
    }

    SoundSeVoice* voice = sound.allocateSeVoice(priority, userFlag == 1);
    if (!voice)
        return false;
    // Must come before the fields below are filled in, or it would wipe what they set.
    voice->clearSe();
    // This counted hold keeps the request alive for the voice. mpRequest, set further down, is a
    // plain pointer, and the speaker tables pointer is taken from the request as well.
    holdCounted(voice->mpHeld, request);
    if (!voice->mpBank) {
        voice->mpBank = bank;
        cResource::addRef(bank);
    }
    // An unchanged source keeps its reference. Otherwise the old one is released and the new one
    // counted; null is valid here for entries that play without a source.
    if (voice->mpSource != entry.mpSource) {
        if (voice->mpSource)
            cResource::release(voice->mpSource);
        voice->mpSource = entry.mpSource;
        if (voice->mpSource)
            cResource::addRef(voice->mpSource);
    }
    voice->mAngle = record.angle;
    voice->mPitch = record.pitch;
    voice->mMatchMode = record.matchMode;
    for (u32 g = 0; g < 3; ++g)
        voice->mGroup[g] = record.group[g];
    voice->mPriority = priority;
    voice->mUserFlag = userFlag;
    voice->mMinPlayTime = record.minPlayTime;
    // The record's own number is stored, not the command's, so a voice started further along the
    // chain can be addressed by later commands under its own number.
    voice->mRequestIndex = record.number;
    voice->mOwner = command.mOwner;
    voice->mChannels = entry.mpSource ? entry.mpSource->getChannels() : 1;
    voice->mVolumeCurve = record.volumeCurve;
    voice->mSendCurve = record.sendCurve;
    voice->mDirectional = record.directionalCurve;
    voice->mpRequest = request;
    voice->mControl = SoundVoice::kControlStart;
    voice->mVolume = gainOrSilence(record.volume);
    voice->mSendVolume = gainOrSilence(record.sendVolume);
    // Very small send gains are flattened to exactly 0.
    if (voice->mSendVolume < 0.001f)
        voice->mSendVolume = 0.0f;
    // The two delays add up: 20 from the entry and 30 from the record give 50. A start-delay
    // parameter published with the play replaces the whole sum.
    voice->mStartDelay = entry.delay + record.delay;
    voice->mDryCategory = record.dryCategory;
    voice->mWetCategory = record.wetCategory;
    voice->mLfeCurve = record.lfeCurve;
    // Replaces the low three bits only; the higher bits of the field keep their value.
    voice->mReverbNumber = (voice->mReverbNumber & ~0x7u) | (static_cast<u32>(record.reverbNumber) & 0x7u);
    voice->mListenerMask = 0;
    voice->mLfeVolume = gainOrSilence(record.lfeVolume);
    voice->mCenterMix = record.centerMix;
    voice->mpSpeakerSet = request->getSpeakerSet(&record);
    voice->mpSpeakerTables = &request->getSpeakerTables();
    voice->mSpeakerWork = {};
    for (auto& row : voice->mSpeakerWork.mListenerGain)
        std::fill(std::begin(row), std::end(row), 1.0f);
    voice->mDoppler = record.dopplerFactor;
    voice->mSpreadDistance = record.spreadDistance;
    for (f32& distance : voice->mDistance)
        distance = 0.0f;
    for (u32 l = 0; l < 4; ++l) {
        voice->mListenerGain[l] = 1.0f;
        for (u32 k = 0; k < 3; ++k)
            voice->mListenerCurve[k][l] = 1.0f;
    }
    // Record categories 0, 1, 2 and 3 become voice categories 0, 2, 3 and 4. Larger values fall
    // back to 0, and the range test keeps the table index in bounds.
    static constexpr u32 kCategoryOf[4] = {0, 2, 3, 4};
    voice->mCategory = record.category < 4 ? kCategoryOf[record.category] : 0;
    switch (command.mMode) {
    case SoundCommand::kPlay2D:
        voice->m3DMode = 0;
        // Only a 2D play replaces an unset angle; in the positioned modes -1 stays in the voice.
        if (voice->mAngle == -1)
            voice->mAngle = 64; // straight ahead
        break;
    case SoundCommand::kPlayAtPosition:
        voice->m3DMode = 1;
        voice->mPosition = Vector4{command.mParam.f(0), command.mParam.f(1), command.mParam.f(2), 0.0f};
        break;
    case SoundCommand::kPlayAtJoint:
        voice->m3DMode = 2;
        voice->mPosition = Vector4{command.mParam.f(0), command.mParam.f(1), command.mParam.f(2), 0.0f};
        voice->mpUnit = static_cast<cUnit*>(command.mParam.pointer(SoundCommand::kUnitWord));
        voice->mJoint = command.mParam.i(SoundCommand::kJointWord);
        break;
    default:
        voice->m3DMode = 1;
        break;
    }

    // Applies parameters published with the play before its note begins, so the sound does not
    // start with the record's values and then jump. The commands stay in the ring and still run in
    // their own turn.
    for (u32 i = 0; i < sound.mSeCommand.publishedCount(); ++i) {
        const SoundCommand& other = sound.mSeCommand.at(i);
        if (other.mKind != SoundCommand::kSetParameter)
            continue;
        if (!shapesNewVoice(other, *voice, context.mFirstIndex))
            continue;
        // Written straight to the field, so the value replaces the sum of the entry and record
        // delays.
        if (other.mMode == kParamStartDelay)
            voice->mStartDelay = other.mParam.u(0);
        else
            applyParameter(*voice, other.mMode, other.mParam);
    }

    voice->playNote(static_cast<u16>(record.bankKey), static_cast<u16>(entryIndex), record.key,
                    record.variation);
    voice->mCallback = command.mVoiceCallback;
    voice->mCallbackUser = command.mCallbackData;
    // The callback gets the address of a local copy of the pointer, so overwriting it does not
    // change which voice is finished below. It runs before the position and mix are computed, so
    // what it changes in the voice is there for the first mix.
    if (voice->mCallback) {
        SoundVoice* self = voice;
        voice->mCallback(&self, voice->mCallbackUser);
    }
    // The counter is shared by sound effects, bank entries and streams. A lower number means an
    // earlier start, which startStreamVoice uses to pick the oldest voice among equals.
    voice->mSequence = ++sound.mPlaySequence;
    voice->updatePosition();
    voice->computeMix();
    return true;
}

// Plays one bank entry directly, with the settings packed into the parameter words instead of read
// from a chain of records. The minimum play time and instance limit are not tested here; the start
// depends on the entry being playable and a voice being available.
void sSound::playBankEntryCommand(const SoundCommand& command) {
    rSoundBank* bank = command.mBankRef;
    if (!bank)
        return;
    // The word holds two halves: 0x00030005 means key 5 and entry index 3.
    const u32 key = command.mParam.u(2) & 0xFFFFu, index = command.mParam.u(2) >> 16;
    // The group is looked up only to confirm that the key exists; the entry itself is fetched by
    // index.
    const rSoundBank::Group* group = bank->findGroup(key);
    if (!group || index >= bank->getEntryCount())
        return;
    const rSoundBank::Entry& entry = *bank->getEntry(index);
    if (!entryCanSound(entry))
        return;
    // The bank-entry play carries its priority in the low byte of the request word.
    const u32 priority = static_cast<u32>(reinterpret_cast<uintptr_t>(command.mpRequest) & 0xFFu);
    // Allocates with the same argument that a record play passes when its user flag is 1.
    SoundSeVoice* voice = allocateSeVoice(priority, true);
    if (!voice)
        return;
    voice->clearSe();
    if (!voice->mpBank) {
        voice->mpBank = bank;
        cResource::addRef(bank);
    }
    if (voice->mpSource != entry.mpSource) {
        if (voice->mpSource)
            cResource::release(voice->mpSource);
        voice->mpSource = entry.mpSource;
        if (voice->mpSource)
            cResource::addRef(voice->mpSource);
    }
    // Packed word: bits 0-7 go to playNote, 16-23 are the angle, 24-27 the category and 28 a
    // switch for two native flag bits. Example: 0x12400064 gives 100, angle 64, category 2 and the
    // switch on.
    const u32 w3 = command.mParam.u(3);
    voice->mAngle = static_cast<s32>((w3 >> 16) & 0xFFu);
    voice->mVolume = gainOrSilence(command.mParam.f(0));
    // The fraction is cut towards zero, so -1.7 becomes -1.
    voice->mPitch = static_cast<s32>(std::trunc(command.mParam.f(1)));
    voice->mRequestIndex = command.mIndex;
    voice->mOwner = command.mOwner;
    voice->mChannels = entry.mpSource ? entry.mpSource->getChannels() : 1;
    // The request is optional here and supplies only the two curves. A negative index is left out
    // because findRequest takes an unsigned number.
    if (command.mRequestRef && command.mIndex >= 0) {
        if (const SeRecord* record = command.mRequestRef->findRequest(static_cast<u32>(command.mIndex))) {
            voice->mVolumeCurve = record->volumeCurve;
            voice->mSendCurve = record->sendCurve;
        }
    }
    voice->mPriority = priority;
    voice->mUserFlag = 1;
    voice->mControl = SoundVoice::kControlStart;
    voice->mStartDelay = entry.delay;
    voice->mCategory = (w3 >> 24) & 0xFu;
    voice->mReverbNumber = (voice->mReverbNumber & ~0x7u) | 0x3u;
    voice->mNativeFlags = (voice->mNativeFlags & ~0xCu) | (((w3 >> 28) & 1u) ? 0xCu : 0u);
    for (u32 l = 0; l < 4; ++l) {
        voice->mListenerGain[l] = 1.0f;
        for (u32 k = 0; k < 3; ++k)
            voice->mListenerCurve[k][l] = 1.0f;
    }
    voice->playNote(static_cast<u16>(key), static_cast<u16>(index), w3 & 0xFFu,
                    static_cast<u32>(command.mIndex));
    voice->mSequence = ++mPlaySequence;
    voice->updatePosition();
    voice->computeMix();
}

void sSound::stopCommand(const SoundCommand& command) {
    const u32 mode = command.mMode;
    forCommandedVoices(command, mSeVoice, mSeVoiceNum, mSeLinkMax, [&](SoundSeVoice& voice) {
        if (mode == SoundCommand::kStopNow) {
            voice.mControl = SoundVoice::kControlStop;
            return;
        }
        // An unknown mode leaves the voice alone.
        if (mode != SoundCommand::kStopRelease && mode != SoundCommand::kStopReleaseOver)
            return;
        if (mode == SoundCommand::kStopReleaseOver) {
            const u32 ms = command.mParam.u(0);
            voice.mRelease = ms;
            // The rate is the share of the release done per millisecond: 250 ms gives 0.004. 0 ms
            // is given a rate of 1 to avoid dividing by zero.
            voice.mReleaseRate = ms == 0 ? 1.0f : 1.0f / static_cast<f32>(ms);
        }
        // Only a started voice with a release time can be released. A stop over 0 ms has just set
        // mRelease to 0, so it ends up as a plain stop.
        if (voice.mRelease != 0 && (voice.mFlags & SoundVoice::kFlagStarted)) {
            if (voice.mpBank && !entryHasVolumeEnvelope(voice))
                voice.stop();
            else
                voice.mReleaseState |= 1u;
        } else {
            voice.mControl = SoundVoice::kControlStop;
        }
    });
}

void sSound::pauseCommand(const SoundCommand& command) {
    forCommandedVoices(command, mSeVoice, mSeVoiceNum, mSeLinkMax,
                       [](SoundSeVoice& voice) { pauseVoice(voice); });
}

void sSound::resumeCommand(const SoundCommand& command) {
    forCommandedVoices(command, mSeVoice, mSeVoiceNum, mSeLinkMax, [](SoundSeVoice& voice) {
        if (voice.mState == SoundVoice::kPaused)
            voice.mControl = SoundVoice::kControlResume;
        // Cleared whatever the state, so that a voice held before its start is let go as well.
        voice.mStartPaused &= ~1u;
    });
}

void sSound::setParameterCommand(const SoundCommand& command) {
    forCommandedVoices(command, mSeVoice, mSeVoiceNum, mSeLinkMax,
                       [&](SoundSeVoice& voice) { applyParameter(voice, command.mMode, command.mParam); });
}

void sSound::stopStreamCommand(const SoundStreamCommand& command) {
    // Streams take only the immediate stop; the release modes have no effect on them. A gradual
    // end goes through the fade command.
    if (command.mMode != SoundCommand::kStopNow)
        return;
    forCommandedVoices(command, mStreamVoice, mStreamVoiceNum, mStreamLinkMax,
                       [](SoundStreamVoice& voice) { voice.mControl = SoundVoice::kControlStop; });
}

void sSound::pauseStreamCommand(const SoundStreamCommand& command) {
    forCommandedVoices(command, mStreamVoice, mStreamVoiceNum, mStreamLinkMax,
                       [](SoundStreamVoice& voice) { pauseVoice(voice); });
}

void sSound::resumeStreamCommand(const SoundStreamCommand& command) {
    forCommandedVoices(command, mStreamVoice, mStreamVoiceNum, mStreamLinkMax, [](SoundStreamVoice& voice) {
        // A stream that is preparing or paused is resumed. If its prepare has not been stepped
        // yet, the request is turned into an ordinary start, since there is no prepared state to
        // resume from.
        if (voice.mState == SoundVoice::kPaused || voice.mState == SoundVoice::kPreparing)
            voice.mControl = SoundVoice::kControlResume;
        else if (voice.mControl == SoundVoice::kControlPrepare)
            voice.mControl = SoundVoice::kControlStart;
        voice.mStartPaused &= ~1u;
    });
}

void sSound::setStreamParameterCommand(const SoundStreamCommand& command) {
    forCommandedVoices(command, mStreamVoice, mStreamVoiceNum, mStreamLinkMax, [&](SoundStreamVoice& voice) {
        applyParameter(voice, command.mMode, command.mParam);
    });
}

void sSound::fadeStreamCommand(const SoundStreamCommand& command) {
    // Indexed by the command's mode, so the order of the entries matters: mode 0 is a fade in and
    // mode 4 a fade out. The range test below guards the index.
    static constexpr u32 kFadeKindOfMode[5] = {
        SoundStreamVoice::kFadeKindIn, SoundStreamVoice::kFadeKindSet, SoundStreamVoice::kFadeKindScale,
        SoundStreamVoice::kFadeKindRequest, SoundStreamVoice::kFadeKindOut};
    if (command.mMode >= 5)
        return;
    const u32 kind = kFadeKindOfMode[command.mMode];
    forCommandedVoices(command, mStreamVoice, mStreamVoiceNum, mStreamLinkMax, [&](SoundStreamVoice& voice) {
        // Word 0 is read as an integer, the fade time, and words 1 to 3 as floats.
        voice.setFade(kind, command.mParam.u(0), command.mParam.f(1), command.mParam.f(2),
                      command.mParam.f(3));
    });
}

// Same walk as for sound effects, with more actions: 1, 5 and 10 start a stream, 2 stops, 3
// pauses, 11 resumes and 6 to 9 fade. Any other action ends the walk.
void sSound::playStreamCommand(const SoundStreamCommand& command) {
    u32 priority = kNoOverride, userFlag = kNoOverride;
    bool priorityFollows = false, userFlagFollows = false;
    scanOverrides(mStreamCommand, priority, priorityFollows, userFlag, userFlagFollows);
    rSoundStreamRequest* request = command.mRequestRef;
    if (!request)
        return;
    s32 number = command.mIndex;
    for (u32 step = 0; step <= mStreamLinkMax && number >= 0; ++step) {
        const StreamRecord* record = request->findRequest(static_cast<u32>(number));
        if (!record)
            return;
        switch (record->action) {
        case 1:
        case 5:
        case 10:
            // The result is not used, so a refused start does not keep the linked records from
            // running.
            startStreamVoice(command, record, priority, userFlag);
            break;
        case 2:
            stopStreamVoices(request, record, command.mOwner, false);
            break;
        case 3:
            pauseStreamVoices(request, record, command.mOwner);
            break;
        case 11:
            resumeStreamVoices(request, record, command.mOwner);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            fadeStreamVoices(request, record, command.mOwner, record->action);
            break;
        default:
            return;
        }
        if (!priorityFollows)
            priority = kNoOverride;
        if (!userFlagFollows)
            userFlag = kNoOverride;
        if (record->next == -1 || record->next == number)
            return;
        number = record->next;
    }
}

// Returns 1 when a voice was started. -1 means no record or request, -2 no stream, -3 a matching
// voice inside its minimum play time, -4 the instance limit held by a voice of sufficient
// priority, and -5 no voice to be had.
s32 sSound::startStreamVoice(const SoundStreamCommand& command, const void* recordData, u32 priorityOverride,
                             u32 userFlagOverride) {
    const auto* record = static_cast<const StreamRecord*>(recordData);
    rSoundStreamRequest* request = command.mRequestRef;
    if (!record || !request)
        return -1;
    rSoundStreamRequest::Stream* stream = request->getStream(record);
    if (!stream)
        return -2;
    u32 count = 0;
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundStreamVoice& voice = mStreamVoice[i];
        if (!isLiveVoice(voice) || !voiceMatches(voice, request, record->matchMode, record->group[0],
                                                 record->group[1], record->group[2], command.mOwner))
            continue;
        // A matching voice that has not begun yet (start time 0) refuses the new one as well.
        // There is no exception for later entries as with sound effects, since a record starts a
        // single stream.
        if (voice.mMinPlayTime != 0) {
            if (voice.mStartTime == 0 ||
                static_cast<u32>(mSoundTime - voice.mStartTime) < voice.mMinPlayTime + voice.mStartDelay)
                return -3;
        }
        // A taken voice is already fading out to make room for a successor and no longer counts.
        if (!voice.mTaken)
            ++count;
    }
    const u32 priority = priorityOverride != kNoOverride ? priorityOverride : record->priority;
    const u32 userFlag = userFlagOverride != kNoOverride ? userFlagOverride : record->priorityMode;
    if (record->maxInstances != 0) {
        while (count >= record->maxInstances) {
            SoundStreamVoice* victim =
                findStreamVoice(request, record->matchMode, record->group[0], record->group[1],
                                record->group[2], command.mOwner, false);
            if (!victim)
                break;
            if (victim->mPriority > priority || (victim->mPriority == priority && userFlag != 1))
                return -4;
            const StreamRecord* own = victim->mRequestIndex >= 0
                                          ? request->findRequest(static_cast<u32>(victim->mRequestIndex))
                                          : nullptr;
            // With a fade time the victim keeps its slot while it fades, so old and new streams
            // overlap and the new one needs another slot. Without one it is simply told to stop.
            if (own && own->fadeTime != 0) {
                victim->setFade(SoundStreamVoice::kFadeKindOut, own->fadeTime, 0.0f, 0.0f, 0.0f);
                victim->mTaken = 1;
            } else {
                victim->mControl = SoundVoice::kControlStop;
            }
            --count;
        }
    }
    SoundStreamVoice* voice = nullptr;
    for (u32 i = 0; i < mStreamVoiceNum && !voice; ++i) {
        SoundStreamVoice& v = mStreamVoice[i];
        // The idle state alone is not enough. A voice started by an earlier command of this step
        // can still be idle, with its start waiting in mControl until the drive calls.
        if (v.mState == SoundVoice::kIdle && v.mControl != SoundVoice::kControlStart &&
            v.mControl != SoundVoice::kControlPrepare)
            voice = &v;
    }
    bool stopNow = false;
    for (u32 i = 0; i < mStreamVoiceNum && !voice; ++i) {
        // Second choice: a voice already told to stop, which can be reused without comparing
        // priorities.
        if (mStreamVoice[i].mControl == SoundVoice::kControlStop) {
            voice = &mStreamVoice[i];
            stopNow = true;
        }
    }
    if (!voice) {
        SoundStreamVoice* lowest = nullptr;
        for (u32 i = 0; i < mStreamVoiceNum; ++i) {
            SoundStreamVoice& v = mStreamVoice[i];
            // Last choice: the lowest priority, and the oldest among equals. Of voices at 50
            // (sequence 9), 50 (sequence 4) and 80, the one with sequence 4 is picked.
            if (isLiveVoice(v) && (!lowest || v.mPriority < lowest->mPriority ||
                                   (v.mPriority == lowest->mPriority && v.mSequence < lowest->mSequence)))
                lowest = &v;
        }
        if (!lowest || lowest->mPriority > priority || (lowest->mPriority == priority && userFlag != 1))
            return -5;
        voice = lowest;
        stopNow = true;
    }
    if (stopNow) {
        // Drops the pending control first, so that an old stop is not carried out on the stream
        // about to start.
        voice->mControl = SoundVoice::kControlNone;
        voice->stop();
        // This wait blocks the command step until the old stream has ended. It must not be entered
        // while holding the voice's mLock, because loadStep takes that lock before it touches the
        // voice.
        while (voice->mState != SoundVoice::kIdle) {
            voice->update();
            if (voice->mState == SoundVoice::kIdle)
                break;
            // The load thread ends the stream; it does not need the update lock.
            port::sleepMs(1);
        }
    }
    // Clearing has to wait until the voice is idle, since loadStep works from the same fields
    // while the stream runs.
    voice->clearStream();
    // Only the stream entry is recorded here. loadStep fetches the source from it, which keeps
    // opening the data out of the command step.
    voice->mpStreamEntry = stream;
    holdCounted(voice->mpHeld, request);
    voice->mpRequest = request;
    voice->mAngle = record->angle;
    voice->mPitch = record->pitch;
    voice->mMatchMode = record->matchMode;
    for (u32 g = 0; g < 3; ++g)
        voice->mGroup[g] = record->group[g];
    voice->mPriority = priority;
    voice->mUserFlag = userFlag;
    voice->mMinPlayTime = record->minPlayTime;
    voice->mRequestIndex = record->number;
    voice->mOwner = command.mOwner;
    voice->mChannels = stream->mChannels ? stream->mChannels : 1;
    voice->mVolumeCurve = record->volumeCurve;
    voice->mSendCurve = record->sendCurve;
    voice->mDirectional = record->directionalCurve;
    voice->mVolume = gainOrSilence(record->volume);
    voice->mSendVolume = gainOrSilence(record->sendVolume);
    if (voice->mSendVolume < 0.001f)
        voice->mSendVolume = 0.0f;
    voice->mLfeVolume = gainOrSilence(record->lfeVolume);
    // Keeps the record's levels as written next to the gains converted from them above.
    voice->mRequestLevels.mValid = true;
    voice->mRequestLevels.mDb[0] = record->volume;
    voice->mRequestLevels.mDb[1] = record->sendVolume;
    voice->mRequestLevels.mDb[2] = record->lfeVolume;
    voice->mDryCategory = record->dryCategory;
    voice->mWetCategory = record->wetCategory;
    voice->mLfeCurve = record->lfeCurve;
    voice->mReverbNumber = (voice->mReverbNumber & ~0x7u) | (static_cast<u32>(record->reverbNumber) & 0x7u);
    voice->mListenerMask = 0;
    voice->mCenterMix = record->centerMix;
    voice->mpSpeakerSet = request->getSpeakerSet(record);
    voice->mpSpeakerTables = &request->getSpeakerTables();
    voice->mSpeakerWork = {};
    for (auto& row : voice->mSpeakerWork.mListenerGain)
        std::fill(std::begin(row), std::end(row), 1.0f);
    voice->mDoppler = record->dopplerFactor;
    voice->mSpreadDistance = record->spreadDistance;
    for (u32 l = 0; l < 4; ++l) {
        voice->mListenerGain[l] = 1.0f;
        for (u32 k = 0; k < 3; ++k)
            voice->mListenerCurve[k][l] = 1.0f;
    }
    voice->mFadeInOnResume = 1;
    // Stream categories 0 to 5 are used as they are, with no table as for sound effects; larger
    // values become 1.
    voice->mCategory = record->category <= 5 ? record->category : 1;
    switch (command.mMode) {
    case SoundCommand::kPlay2D:
        voice->m3DMode = 0;
        if (voice->mAngle == -1)
            voice->mAngle = 64;
        break;
    case SoundCommand::kPlayAtJoint:
        voice->m3DMode = 2;
        voice->mPosition = Vector4{command.mParam.f(0), command.mParam.f(1), command.mParam.f(2), 0.0f};
        voice->mpUnit = static_cast<cUnit*>(command.mParam.pointer(SoundCommand::kUnitWord));
        voice->mJoint = command.mParam.i(SoundCommand::kJointWord);
        break;
    default:
        voice->m3DMode = 1;
        // For an unknown mode the voice is still positioned, but the command's words are not read
        // as coordinates.
        if (command.mMode == SoundCommand::kPlayAtPosition)
            voice->mPosition = Vector4{command.mParam.f(0), command.mParam.f(1), command.mParam.f(2), 0.0f};
        break;
    }
    // Action 10 readies the stream and leaves it held by the paused bit. A resume command later
    // lets it go, so the record's delay is not used.
    const bool prepareOnly = record->action == 10;
    if (prepareOnly) {
        voice->mControl = SoundVoice::kControlPrepare;
        voice->mStartPaused |= 1u;
        voice->mStartDelay = 0;
    } else {
        voice->mControl = SoundVoice::kControlStart;
        voice->mStartDelay = record->delay;
    }
    for (u32 i = 0; i < mStreamCommand.publishedCount(); ++i) {
        const SoundStreamCommand& other = mStreamCommand.at(i);
        if (other.mKind != SoundCommand::kSetParameter)
            continue;
        if (!shapesNewVoice(other, *voice, command.mIndex))
            continue;
        // For a prepare-only start this shortcut is skipped, and the start-delay parameter goes
        // through applyParameter like the others.
        if (other.mMode == kParamStartDelay && !prepareOnly)
            voice->mStartDelay = other.mParam.u(0);
        else
            applyParameter(*voice, other.mMode, other.mParam);
    }
    voice->mSequence = ++mPlaySequence;
    voice->updatePosition();
    voice->computeMix();
    return 1;
}

void sSound::driveSeVoices() {
    for (u32 i = 0; i < mSeVoiceNum; ++i)
        mSeVoice[i].stepControl();
}

void sSound::driveStreamVoices() {
    for (u32 i = 0; i < mStreamVoiceNum; ++i)
        mStreamVoice[i].stepControl();
}

// One pass over the streams: get and fill those that are running, stop those that have stopped,
// and close those asked to end. The voice's lock is held for the whole turn, so a slow open delays
// whoever else wants that voice's lock.
void sSound::loadStep() {
    for (u32 i = 0; i < mStreamVoiceNum; ++i) {
        SoundStreamVoice& voice = mStreamVoice[i];
        port::ScopedLock hold(voice.mLock);
        SoundNativeVoice* native = voice.mpNativeVoice;
        const bool running = voice.mState == SoundVoice::kPlaying || voice.mState == SoundVoice::kPaused ||
                             voice.mState == SoundVoice::kPreparing;
        // A failed stream is not tried again while its flag is set. The stop and close steps below
        // still run for it, so it can be brought to an end.
        if ((voice.mStreamFlags & SoundStreamVoice::kStreamFailed) == 0 && native && running) {
            bool failed = false;
            // The source is fetched on the first pass only. The voice takes its own counted
            // reference, and the start marker is applied once, before the source is opened.
            if (!voice.mpSource) {
                auto* entry =
                    static_cast<rSoundStreamRequest::Stream*>(const_cast<void*>(voice.mpStreamEntry));
                rSoundSource* source = entry ? entry->getSource() : nullptr;
                if (source) {
                    voice.mpSource = source;
                    cResource::addRef(source);
                    voice.applyStartMarker();
                } else {
                    failed = true;
                }
            }
            // Opening and preparing happen once; later passes go straight to filling blocks.
            if (!failed && !native->isPrepared()) {
                if (native->openSource())
                    native->prepare();
                else
                    failed = true;
            }
            if (failed)
                voice.mStreamFlags |= SoundStreamVoice::kStreamFailed;
            else
                native->fillBlocks();
        }
        // mUnprepared makes sure that the native voice is stopped once and not on every pass while
        // the voice stays stopped.
        if (voice.mState == SoundVoice::kStopped && voice.mUnprepared == 0) {
            if (native)
                native->stop();
            voice.mUnprepared = 1;
        }
        // Comes after the stop above, so a voice that is both stopped and ending is stopped before
        // its source is closed. The new request value shows that the closing is done and keeps
        // this branch from running again.
        if (voice.mEndRequest == SoundStreamVoice::kEnd) {
            if (native)
                native->closeSource();
            voice.mSourceEnded = 0;
            voice.mEndRequest = SoundStreamVoice::kEndNowAndRelease;
        }
    }
}
