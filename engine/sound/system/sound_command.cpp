/*
 * Queues play and stop requests as commands and applies numbered parameter changes to voices. The
 * request methods build a parameter block and go through pushCommand, which claims a slot in the
 * ring and takes a reference on the request; the command's clear gives that reference back. Units
 * named by queued commands are not counted, so the forgetDead methods blank those that have died.
 * applyParameter works directly on a voice and brings several of its fields back into range after
 * every change.
 */
#include "engine/sound/system/sound_command.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The request table's own answer: the record with that number, its bank's group for the record's
// bank key, the source of the group's first entry.
rSoundSource* requestTableFirstSource(rSoundRequest* table, s32 index) {
    // A gap anywhere in the chain from table to source gives null, which isLoopRequest reports as
    // not looping.
    if (table == nullptr || index < 0)
        return nullptr;
    const rSoundRequest::RequestInfo* record = table->findRequest(static_cast<u32>(index));
    if (record == nullptr || record->bankKey < 0)
        return nullptr;
    const rSoundBank* bank = table->getBank(record);
    const rSoundBank::Group* group = bank ? bank->findGroup(static_cast<u32>(record->bankKey)) : nullptr;
    if (group == nullptr || group->entryCount() == 0 || group->mpFirst == nullptr)
        return nullptr;
    return group->mpFirst->mpSource;
}

// Atomic so that the lookup can be replaced while another thread reads it; the release store and
// acquire load below belong together.
std::atomic<SoundRequestSourceLookup> gRequestSourceLookup{requestTableFirstSource};

// Setting the pointer to null after the release makes a second clear harmless: the reference is
// given back once.
template <typename Counted> void dropCommandReference(Counted*& reference) {
    if (reference)
        cResource::release(reference);
    reference = nullptr;
}

// Gains set by commands stay within 0..+6 dB; below 0 or not a number is silence.
f32 clampCommandGain(f32 gain) {
    // Keep the test in this form: NaN fails it and becomes 0, while a test for gain below 0 would
    // let NaN through std::min.
    return gain >= 0.0f ? std::min(gain, sSound::kMaxGain) : 0.0f;
}

template <typename Ring> void forgetDeadUnitsOf(Ring& ring) {
    ring.forEachPublished([](auto& command) {
        // Only a play-at-joint command holds a unit pointer in its parameter words. Elsewhere the
        // same words may hold other data, so kind and mode must be checked before the pointer is
        // read.
        if (command.mKind != SoundCommandCodes::kPlay || command.mMode != SoundCommandCodes::kPlayAtJoint)
            return;
        auto* unit = static_cast<cUnit*>(command.mParam.pointer(SoundCommandCodes::kUnitWord));
        if (!unit)
            return;
        const u32 life = unit->getBeFlag();
        // Only the unit word is blanked. The command stays queued with the position that
        // requestSeAtJoint stored in words 0 to 2.
        if (life != cUnit::kBeCreated && life != cUnit::kBeAlive)
            command.mParam.setPointer(SoundCommandCodes::kUnitWord, nullptr);
    });
}

} // namespace

SoundParamBlock SoundParamBlock::fromWords(const u32* words) {
    SoundParamBlock block;
    if (words) {
        for (u32 i = 0; i < 5; ++i)
            block.mWord[i] = words[i];
    }
    return block;
}

// mRequestRef is the counted reference and mpRequest a plain copy of the same pointer, so only the
// first is released.
template <typename Request> void SoundCommandFields<Request>::clear() {
    dropCommandReference(mRequestRef);
    mpRequest = nullptr;
    mIndex = 0;
    mOwner = 0;
    mKind = kNone;
    mMode = 0;
    mParam = SoundParamBlock{};
    mVoiceCallback = nullptr;
    mCallbackData = 0;
    mFollowLinks = false;
}

// The body of clear is in this source file, so both request types have to be instantiated here for
// other files to link to it.
template struct SoundCommandFields<rSoundRequest>;
template struct SoundCommandFields<rSoundStreamRequest>;

void SoundCommand::clear() {
    SoundCommandFields::clear();
    dropCommandReference(mBankRef);
}

void setSoundRequestSourceLookup(SoundRequestSourceLookup lookup) {
    gRequestSourceLookup.store(lookup, std::memory_order_release);
}

SoundRequestSourceLookup getSoundRequestSourceLookup() {
    return gRequestSourceLookup.load(std::memory_order_acquire);
}

void sSound::pushCommand(rSoundRequest* request, s32 index, s32 owner, const u32 param[5], bool followLinks,
                         u32 kind, u32 mode, SoundVoice::Callback voiceCallback, u32 callbackData) {
    pushCommand(request, index, owner, SoundParamBlock::fromWords(param), followLinks, kind, mode,
                voiceCallback, callbackData);
}

void sSound::pushCommand(rSoundRequest* request, s32 index, s32 owner, const SoundParamBlock& param,
                         bool followLinks, u32 kind, u32 mode, SoundVoice::Callback voiceCallback,
                         u32 callbackData) {
    // With no slot to claim, the request is dropped and the caller is not told.
    SoundCommand* command = mSeCommand.claim();
    if (!command)
        return;
    command->mRequestRef = request;
    // Keeps the request alive while the command waits. Each reference taken here is matched by the
    // one that clear drops, so a slot must be cleared before it is reused.
    if (request)
        cResource::addRef(request);
    command->mIndex = index;
    command->mKind = kind;
    command->mpRequest = request;
    command->mOwner = owner;
    command->mMode = mode;
    command->mParam = param;
    command->mVoiceCallback = voiceCallback;
    command->mCallbackData = callbackData;
    command->mFollowLinks = followLinks;
}

void sSound::requestSe(rSoundRequest* request, s32 index, s32 owner, const u32 param[5],
                       SoundVoice::Callback voiceCallback, u32 callbackData) {
    pushCommand(request, index, owner, param, false, SoundCommand::kPlay, SoundCommand::kPlayAtPosition,
                voiceCallback, callbackData);
}

void sSound::requestSeAtJoint(rSoundRequest* request, s32 index, s32 owner, cUnit* unit, s32 joint,
                              SoundVoice::Callback voiceCallback, u32 callbackData) {
    SoundParamBlock param;
    if (unit) {
        // A unit that is no coordinate unit, or has no such joint, plays from the origin until the
        // position step finds the joint.
        auto* coord = dynamic_cast<uCoord*>(unit);
        // The joint's place is read at request time, so the command has a position even if the
        // unit dies before it is handled.
        if (const Matrix44* matrix = coord ? coord->getJointMatrix(joint) : nullptr) {
            param.setF(0, matrix->m[3][0]);
            param.setF(1, matrix->m[3][1]);
            param.setF(2, matrix->m[3][2]);
        }
        param.setPointer(SoundCommand::kUnitWord, unit);
    }
    // Stored even without a unit, so the joint number is always in its word for this mode.
    param.setU(SoundCommand::kJointWord, static_cast<u32>(joint));
    pushCommand(request, index, owner, param, false, SoundCommand::kPlay, SoundCommand::kPlayAtJoint,
                voiceCallback, callbackData);
}

// Differs from releaseRequest only in the mode: both queue a stop command with an empty parameter
// block and no callback.
void sSound::stopRequest(rSoundRequest* request, s32 index, s32 owner, bool followLinks) {
    pushCommand(request, index, owner, SoundParamBlock{}, followLinks, SoundCommand::kStop,
                SoundCommand::kStopNow, nullptr, 0);
}

void sSound::releaseRequest(rSoundRequest* request, s32 index, s32 owner, bool followLinks) {
    pushCommand(request, index, owner, SoundParamBlock{}, followLinks, SoundCommand::kStop,
                SoundCommand::kStopRelease, nullptr, 0);
}

void sSound::clearCommands() {
    mSeCommand.clearAll();
}

void sSound::clearStreamCommands() {
    mStreamCommand.clearAll();
}

void sSound::forgetDeadUnits() {
    forgetDeadUnitsOf(mSeCommand);
}

void sSound::forgetDeadStreamUnits() {
    forgetDeadUnitsOf(mStreamCommand);
}

bool sSound::isLoopRequest(rSoundRequest* request, s32 index) {
    if (!request)
        return false;
    // The lookup may have been set to null, in which case no request counts as looping. The
    // standard lookup judges a request by the first entry of its group alone.
    const SoundRequestSourceLookup lookup = getSoundRequestSourceLookup();
    const rSoundSource* source = lookup ? lookup(request, index) : nullptr;
    return source && source->hasLoop();
}

void sSound::applyParameter(SoundVoice& voice, u32 number, const SoundParamBlock& p) {
    const bool idle = voice.mState == SoundVoice::kIdle;
    const bool notStarted = (voice.mFlags & SoundVoice::kFlagStarted) == 0;
    // The kind is checked before each cast, so at most one of these pointers is set, and
    // parameters meant for the other kind of voice do nothing.
    auto* se = voice.mKind == SoundVoice::kKindSe ? static_cast<SoundSeVoice*>(&voice) : nullptr;
    auto* stream = voice.mKind == SoundVoice::kKindStream ? static_cast<SoundStreamVoice*>(&voice) : nullptr;
    switch (number) {
    case 0:
        voice.mPosition.x = p.f(0);
        voice.mPosition.y = p.f(1);
        voice.mPosition.z = p.f(2);
        break;
    case 1:
        voice.mVolume = p.f(0);
        break;
    case 2:
        voice.mVolume *= p.f(0);
        break;
    case 3:
        voice.mVolumeScale = p.f(0);
        break;
    case 4:
    case 23:
        voice.mSendVolume = p.f(0);
        break;
    case 5:
        voice.mSendVolume *= p.f(0);
        break;
    case 6:
        voice.mSendScale = p.f(0);
        break;
    case 7:
        voice.mAngle = p.i(0);
        break;
    case 8:
        voice.mAngle += p.i(0);
        break;
    case 9:
        voice.mPitch = p.i(0);
        break;
    case 10:
        voice.mPitch += p.i(0);
        break;
    case 11:
        // Turns a listener number into a mask: 2 becomes 4. The & 31 keeps the shift defined.
        // Numbers 4 to 31 give a mask of 16 or more, which is reset to 0 below and so means the
        // default listeners.
        voice.mListenerMask = 1u << (p.u(0) & 31);
        break;
    case 12:
        voice.mListenerMask = p.u(0);
        break;
    case 13:
        if (p.u(0) < 2)
            voice.mFilterParam[p.u(0)] = p.f(1);
        break;
    case 14:
        // A start delay only makes sense before the voice has started, so a late change is
        // ignored, as is one during prepare.
        if (idle && notStarted && voice.mControl != SoundVoice::kControlPrepare)
            voice.mStartDelay = p.u(0);
        break;
    case 15:
        voice.mDirectLevel = p.f(0);
        break;
    case 16:
        voice.mSendLevel = p.f(0);
        break;
    case 17:
        voice.mPriority = p.u(0);
        break;
    case 18:
        voice.mUserFlag = p.u(0);
        break;
    case 19:
        voice.mOrientation = Vector4{p.f(0), p.f(1), p.f(2), p.f(3)};
        break;
    case 20:
        // A plain pointer without a reference; SoundVoice::updatePosition drops it once the unit
        // is no longer created or alive.
        voice.mpUnit = static_cast<cUnit*>(p.pointer(0));
        break;
    case 21:
        if (stream && idle)
            stream->mStartPosition = stream->mNativeStart = p.u(0);
        break;
    case 22:
        if (stream && idle) {
            stream->mStartMarker = p.i(0);
            stream->mMarkerMode = static_cast<u16>(p.u(1));
        }
        break;
    case 24:
        if (se)
            se->mEntryFilterScale = std::exp2(p.f(0));
        break;
    case 25:
        voice.mOffset = Vector4{p.f(0), p.f(1), p.f(2), p.f(3)};
        break;
    case 26:
        voice.mVolumeCurve = p.i(0);
        break;
    case 27:
        voice.mSendCurve = p.i(0);
        break;
    case 28:
        voice.mDirectional = p.i(0);
        break;
    case 29:
        // Replaces only the low three bits and keeps the rest. A value of 4 to 7 sets bit 2, and
        // the check below then clears all three, so 5 ends as 0.
        if (idle && notStarted)
            voice.mReverbNumber = (voice.mReverbNumber & ~0x7u) | (p.u(0) & 0x7u);
        break;
    case 30:
        if (idle && notStarted)
            voice.mDryCategory = p.i(0);
        break;
    case 31:
        voice.mVolume = voice.mSendVolume = voice.mLfeVolume = p.f(0);
        break;
    case 32:
        voice.mVolume *= p.f(0);
        voice.mSendVolume *= p.f(0);
        voice.mLfeVolume *= p.f(0);
        break;
    case 33:
        voice.mVolumeScale = voice.mSendScale = voice.mLfeScale = p.f(0);
        break;
    case 34:
        // Bit 2 of the native flags locks bit 3. The low bit of the parameter is moved into bit 3,
        // so 1 sets 0x8 and 2 clears it.
        if ((voice.mNativeFlags & 0x4u) == 0 && idle && notStarted)
            voice.mNativeFlags = (voice.mNativeFlags & ~0x8u) | ((p.u(0) & 1u) << 3);
        break;
    case 35:
        voice.mLfeVolume = p.f(0);
        break;
    case 36:
        voice.mLfeVolume *= p.f(0);
        break;
    case 37:
        voice.mLfeScale = p.f(0);
        break;
    case 38:
        voice.mLfeCurve = p.i(0);
        break;
    case 39:
        if (idle)
            voice.mWetCategory = p.i(0);
        break;
    case 40:
        voice.mDoppler = p.f(0);
        break;
    case 41:
        if (p.u(0) < 6)
            voice.mChannelGain[p.u(0)] = p.f(1);
        break;
    case 42:
        if (stream && idle)
            stream->mStreamParam = p.i(0);
        break;
    default:
        break;
    }

    // Runs after every parameter, since repeated scaling can leave the range. The limited value is
    // what is stored: a gain pushed past the maximum and then halved ends at half the maximum.
    voice.mSendVolume = clampCommandGain(voice.mSendVolume);
    // Every negative LFE gain is silence, also one above -1 (which truncates to 0).
    voice.mLfeVolume = clampCommandGain(voice.mLfeVolume);
    if (voice.mListenerMask >= 16)
        voice.mListenerMask = 0;
    // The unsigned cast turns negative numbers into large ones, so one comparison catches both
    // ends; -1 stays -1.
    if (static_cast<u32>(voice.mDryCategory) >= 4)
        voice.mDryCategory = -1;
    if (static_cast<u32>(voice.mWetCategory) >= 4)
        voice.mWetCategory = -1;
    if (voice.mReverbNumber & 0x4u)
        voice.mReverbNumber &= ~0x7u;
    // As with the gains, NaN fails the comparison and becomes 0, which switches the Doppler shift
    // off in updatePosition.
    voice.mDoppler = voice.mDoppler >= 0.0f ? std::min(voice.mDoppler, 40.0f) : 0.0f;
    if (voice.mPriority > 127)
        voice.mPriority = 127;
    voice.mUserFlag = voice.mUserFlag != 0 ? 1 : 0;
    // Set even when the number is unknown or the change was refused.
    voice.mFlags |= SoundVoice::kFlagChanged;
}
