/*
 * Builds, drives and tears down the engine's voice graph for the sound system. Sources play into
 * category submixes, and mono feeds lead into the reverbs; both paths meet in the master equaliser
 * submix, then pass the final submix with its down-mix to the mastering voice. initialize() must
 * succeed before there is a graph, and terminate() takes it down while the effects it points to
 * still exist. Reverb settings and speaker switches are kept in member arrays and pushed to the
 * voices when these exist.
 */
#include "engine/sound/native/native_system.h"

#include "engine/sound/effect/pitch_shifter.h"
#include "engine/sound/native/native_voice.h"
#include "port/audio/audio_engine.h"
#include "port/sys/clock.h"

#include <mutex>

namespace {

constexpr int kThreadPriorityNormal = 0;
constexpr int kThreadPriorityAboveNormal = 1;
constexpr u32 kUpdateStepMs = 5;
constexpr u32 kLoadStepMs = 50;
// Gain of the mono reverb into each of the six channels. Channels 2 and 3 start silent, and
// setReverbOutput() refuses to change them.
constexpr f32 kReverbDefaultOutput[6] = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};

// Guards the engine factory, set by programs and tests before the sound system is made.
std::mutex gFactoryMutex;
sSound::NativeSystemXAudio2::EngineFactory gEngineFactory;

// The values are matched by position, so their order must follow the fields of
// ReverbI3dl2Parameters.
port::audio::ReverbI3dl2Parameters toPortReverb(const ReverbI3DL2Params& p) {
    return {p.mWetDryMix,  p.mRoom,         p.mRoomHF,      p.mRoomRolloffFactor,
            p.mDecayTime,  p.mDecayHFRatio, p.mReflections, p.mReflectionsDelay,
            p.mReverb,     p.mReverbDelay,  p.mDiffusion,   p.mDensity,
            p.mHFReference};
}

std::unique_ptr<port::audio::Engine> makeEngine() {
    sSound::NativeSystemXAudio2::EngineFactory factory;
    {
        // Copies the factory under the lock but calls it after release, so a factory that itself
        // calls setEngineFactory() does not deadlock.
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = gEngineFactory;
    }
    if (factory)
        return factory();
    return port::audio::createEngine(port::audio::openAudioOutput());
}

} // namespace

void sSound::NativeSystem::updateThreadStep() {
    port::sleepMs(kUpdateStepMs);
}

void sSound::NativeSystem::loadThreadStep() {
    port::sleepMs(kLoadStepMs);
}

void sSound::NativeSystem::commandStep() {
    mOwner.commandStep();
}

f32 sSound::NativeSystem::getMasterVolume(u32 category) {
    if (category > 5)
        return 0.0f;
    // The categories' gains sit one place up: category 2 is the total gain times gain 3.
    return mOwner.getMasterVolumeGain(kTotal) * mOwner.getMasterVolumeGain(category + 1);
}

void sSound::NativeSystemXAudio2::setEngineFactory(EngineFactory factory) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gEngineFactory = std::move(factory);
}

sSound::NativeSystemXAudio2::NativeSystemXAudio2(sSound& owner) : NativeSystem(owner) {
    // The output matrix has no initialiser of its own, so it must be filled here. initialize()
    // does not reset it, which lets setReverbOutput() calls made earlier take effect when the
    // reverb is created.
    for (u32 r = 0; r < kReverbs; ++r) {
        mReverbParams[r] = kDefaultReverbParams;
        for (u32 s = 0; s < 6; ++s)
            mReverbOutputMatrix[r][s] = kReverbDefaultOutput[s];
    }
    mpMixProcessor = std::make_unique<MixProcessor>(*this);
}

sSound::NativeSystemXAudio2::MultiBandEQ* sSound::NativeSystemXAudio2::getEqualiser(u32 number) {
    if (number < kCategories)
        return &mCategoryEq[number];
    return number == kMasterEqNumber ? &mMasterEq : nullptr;
}

// mpEngine is declared before the effects, so left to itself it would be destroyed after them,
// with voices still pointing at them.
sSound::NativeSystemXAudio2::~NativeSystemXAudio2() {
    // The effects must outlive their places in the graph.
    terminate();
    // terminate() returns at once without an engine, so this call covers that case.
    destroyPitchShifterVoices();
}

void sSound::NativeSystemXAudio2::setUpdateThreadPriority() {
    mOwner.getUpdateThread().setPriority(kThreadPriorityAboveNormal);
}

void sSound::NativeSystemXAudio2::setLoadThreadPriority() {
    mOwner.getLoadThread().setPriority(kThreadPriorityNormal);
}

void sSound::NativeSystemXAudio2::updateThreadStep() {
    // The sleep comes on top of the work, so a round takes 5 ms plus the time of updateStep().
    port::sleepMs(kUpdateStepMs);
    mOwner.updateStep();
}

void sSound::NativeSystemXAudio2::loadThreadStep() {
    port::sleepMs(kLoadStepMs);
    mOwner.loadStep();
}

bool sSound::NativeSystemXAudio2::initialize() {
    using port::audio::Voice;
    mpEngine = makeEngine();
    if (!mpEngine)
        return false;
    mSpeakerMode = kSpeakerModeStereo;
    mpMasteringVoice = mpEngine->createMasteringVoice(port::audio::kOutputFormat.channels);
    mEngineReady = mpMasteringVoice != nullptr;
    if (!mEngineReady)
        return false;

    // Skips a submix that could not be made, so the rest of the graph is still connected; only the
    // engine and the mastering voice are required for success.
    auto sendTo = [](Voice* from, Voice* to) {
        if (from && to) {
            Voice* targets[1] = {to};
            from->setOutputVoices(targets);
        }
    };
    auto chain = [](Voice* voice, port::audio::Effect* effect) {
        if (voice && effect) {
            port::audio::Effect* effects[1] = {effect};
            voice->setEffectChain(effects);
        }
    };
    // Voices are made from the output backwards, because each needs its target to exist. The
    // second argument rises along the signal path: 1 for reverb feeds, 2 for categories and
    // reverbs, 3 for the master equaliser, 4 here. Keep that order when adding a submix.
    mpFinalSubmix = mpEngine->createSubmixVoice(6, 4);
    sendTo(mpFinalSubmix, mpMasteringVoice);
    chain(mpFinalSubmix, mpMixProcessor.get());
    mpMasterEqSubmix = mpEngine->createSubmixVoice(6, 3);
    sendTo(mpMasterEqSubmix, mpFinalSubmix);
    mMasterEq.setChannels(6);
    chain(mpMasterEqSubmix, mMasterEq.effect());
    for (u32 k = 0; k < kCategories; ++k) {
        mpCategorySubmix[k] = mpEngine->createSubmixVoice(6, 2);
        sendTo(mpCategorySubmix[k], mpMasterEqSubmix);
        mCategoryEq[k].setChannels(6);
        chain(mpCategorySubmix[k], mCategoryEq[k].effect());
    }
    // The other reverbs stay at state -1 until setEffectSettings() first addresses them.
    createReverb(0);
    resetReverbs();
    return true;
}

// Makes the reverb's submix before its feeds, since they send to it. Needs mpEngine, and replaces
// the effect object, so no voice may still be using an earlier one for this reverb.
void sSound::NativeSystemXAudio2::createReverb(u32 r) {
    using port::audio::Voice;
    mpReverbEffect[r] = std::make_unique<port::audio::Reverb>();
    Voice* reverb = mpEngine->createSubmixVoice(1, 2);
    mpReverbSubmix[r] = reverb;
    if (reverb) {
        port::audio::Effect* effects[1] = {mpReverbEffect[r].get()};
        reverb->setEffectChain(effects);
        if (mpMasterEqSubmix) {
            Voice* targets[1] = {mpMasterEqSubmix};
            reverb->setOutputVoices(targets);
            reverb->setOutputMatrix(mpMasterEqSubmix, 1, 6, mReverbOutputMatrix[r]);
        }
    }
    for (u32 k = 0; k < kCategories; ++k) {
        Voice* feed = mpEngine->createSubmixVoice(1, 1);
        mpReverbFeedSubmix[r][k] = feed;
        // The feed equalisers lie in one flat array, four to a reverb: reverb 2, category 3 is
        // entry 11.
        MultiBandEQ& eq = mReverbFeedEq[4 * r + k];
        eq.setChannels(1);
        if (feed) {
            port::audio::Effect* effects[1] = {eq.effect()};
            feed->setEffectChain(effects);
        }
        if (feed && reverb) {
            Voice* targets[1] = {reverb};
            feed->setOutputVoices(targets);
        }
    }
    // State 0 is what lets setEffectSettings() and getEffectSettings() work on this reverb.
    mReverbState[r] = 0;
}

void sSound::NativeSystemXAudio2::resetReverbs() {
    for (u32 r = 0; r < kReverbs; ++r) {
        mReverbParams[r] = kDefaultReverbParams;
        mReverbOutputLevel[r] = kDefaultReverbOutputLevel;
        applyReverb(r);
    }
}

// Without an engine or a submix the values just stay in mReverbParams.
void sSound::NativeSystemXAudio2::applyReverb(u32 r) {
    if (mEngineReady && mpReverbSubmix[r] && mpReverbEffect[r])
        mpReverbEffect[r]->setReverbParameters(port::audio::convertI3dl2(toPortReverb(mReverbParams[r])));
}

void sSound::NativeSystemXAudio2::setEffectSettings(NativeEffectSettings* settings) {
    if (!settings)
        return;
    using S = NativeEffectSettings;
    const u32 number = settings->word(S::kNumber);
    if (settings->word(S::kKind) == S::kKindEqualiser) {
        // 4-7 set the feed equaliser of category n - 4 in every reverb.
        if (number >= 4 && number < 8) {
            // Number 6 means category 2 and so reaches entries 2, 6, 10 and 14.
            for (u32 r = 0; r < kReverbs; ++r)
                mReverbFeedEq[4 * r + number - 4].applySettings(*settings);
        } else if (MultiBandEQ* eq = getEqualiser(number)) {
            eq->applySettings(*settings);
        }
        return;
    }
    if (settings->word(S::kKind) != S::kKindReverb || number >= kReverbs)
        return;
    const u32 r = number;
    // A reverb is created on first use. Before the engine is ready its state remains -1, and the
    // settings are dropped by the next test.
    if (mReverbState[r] == -1 && mEngineReady)
        createReverb(r);
    if (mReverbState[r] != 0)
        return;
    // Slots 4 to 14 must match those in getEffectSettings(). mWetDryMix and mRoomRolloffFactor
    // have no slot and keep their defaults.
    ReverbI3DL2Params& p = mReverbParams[r];
    p.mRoom = settings->integer(4);
    p.mRoomHF = settings->integer(5);
    p.mDecayTime = settings->real(6);
    p.mDecayHFRatio = settings->real(7);
    p.mReflections = settings->integer(8);
    p.mReflectionsDelay = settings->real(9);
    p.mReverb = settings->integer(10);
    p.mReverbDelay = settings->real(11);
    p.mDiffusion = settings->real(12);
    p.mDensity = settings->real(13);
    p.mHFReference = settings->real(14);
    // Only stored here, no voice is changed; getReverbOutputLevel() hands it out.
    mReverbOutputLevel[r] = settings->real(S::kReverbOutputLevel);
    applyReverb(r);
}

void sSound::NativeSystemXAudio2::getEffectSettings(NativeEffectSettings* settings) {
    if (!settings)
        return;
    using S = NativeEffectSettings;
    const u32 number = settings->word(S::kNumber);
    if (settings->word(S::kKind) == S::kKindEqualiser) {
        // 4-7 read reverb 0's feed equaliser of category n - 4.
        MultiBandEQ* eq = number >= 4 && number < 8 ? &mReverbFeedEq[number - 4] : getEqualiser(number);
        if (eq)
            eq->readSettings(settings);
        return;
    }
    // For a reverb not yet made the caller's block is left untouched.
    if (settings->word(S::kKind) != S::kKindReverb || number >= kReverbs || mReverbState[number] != 0)
        return;
    const ReverbI3DL2Params& p = mReverbParams[number];
    settings->setReal(S::kReverbOutputLevel, mReverbOutputLevel[number]);
    settings->setInteger(4, p.mRoom);
    settings->setInteger(5, p.mRoomHF);
    settings->setReal(6, p.mDecayTime);
    settings->setReal(7, p.mDecayHFRatio);
    settings->setInteger(8, p.mReflections);
    settings->setReal(9, p.mReflectionsDelay);
    settings->setInteger(10, p.mReverb);
    settings->setReal(11, p.mReverbDelay);
    settings->setReal(12, p.mDiffusion);
    settings->setReal(13, p.mDensity);
    settings->setReal(14, p.mHFReference);
    // These three come from constants, so they read the same whatever was set.
    settings->setReal(15, kReverbReadEarlyReflectionScaler);
    settings->setReal(16, kReverbReadLFReference);
    settings->setReal(17, kReverbReadRoomLF);
}

void sSound::NativeSystemXAudio2::setReverbOutput(u32 r, u32 speaker, bool on) {
    if (r >= kReverbs || (speaker != 0 && speaker != 1 && speaker != 4 && speaker != 5))
        return;
    // Recorded even without a submix; createReverb() passes the row on later.
    mReverbOutputMatrix[r][speaker] = on ? 1.0f : 0.0f;
    if (mpReverbSubmix[r] && mpMasterEqSubmix)
        mpReverbSubmix[r]->setOutputMatrix(mpMasterEqSubmix, 1, 6, mReverbOutputMatrix[r]);
}

bool sSound::NativeSystemXAudio2::isReverbOutputOn(u32 r, u32 speaker) {
    return r < kReverbs && speaker < 6 && mReverbOutputMatrix[r][speaker] != 0.0f;
}

port::audio::Voice* sSound::NativeSystemXAudio2::getPcmTarget() const {
    // Any number outside 0 to 3, such as -1, sends the stream straight to the mastering voice,
    // past the category and master equalisers and the down-mix.
    const s32 number = mOwner.mExternalEQNo;
    if (number >= 0 && number < static_cast<s32>(kCategories))
        return mpCategorySubmix[number];
    return mpMasteringVoice;
}

void sSound::NativeSystemXAudio2::terminate() {
    if (!mpEngine)
        return;
    // Sources go first, as they play into the submixes destroyed below.
    if (NativeVoicePool* pool = mOwner.getVoicePool()) {
        for (u32 i = 0; i < kSeVoices; ++i)
            if (auto* voice = static_cast<Voice*>(pool->getVoice(NativeVoicePool::kKindSe, i)))
                voice->destroyAllSources();
        for (u32 i = 0; i < kStreamVoices; ++i)
            if (auto* voice = static_cast<Voice*>(pool->getVoice(NativeVoicePool::kKindStream, i)))
                voice->destroyAllSources();
        if (auto* voice = static_cast<Voice*>(pool->getVoice(NativeVoicePool::kKindPcm, 0)))
            voice->destroyAllSources();
    }
    destroyPitchShifterVoices();
    // Takes the member by reference and nulls it, so the getters return null afterwards and not a
    // dead voice.
    auto destroy = [this](port::audio::Voice*& voice) {
        mpEngine->destroyVoice(voice);
        voice = nullptr;
    };
    // From here each voice is destroyed before the one it sends to: feeds, reverbs, categories,
    // master equaliser, final, mastering. The engine goes last because it destroys them all.
    for (auto& feeds : mpReverbFeedSubmix)
        for (auto& feed : feeds)
            destroy(feed);
    for (auto& reverb : mpReverbSubmix)
        destroy(reverb);
    for (auto& category : mpCategorySubmix)
        destroy(category);
    destroy(mpMasterEqSubmix);
    destroy(mpFinalSubmix);
    destroy(mpMasteringVoice);
    mpEngine.reset();
    mEngineReady = false;
}

sSound::NativeSystemXAudio2::MixProcessor::MixProcessor(NativeSystemXAudio2& native)
    : Effect(nSoundEffects::kMixProcessorClassId, 4), mNative(native) {}

void sSound::NativeSystemXAudio2::MixProcessor::process(f32* samples, port::audio::BufferFlags input,
                                                        u32 frames, u32 channels, port::audio::BufferFlags&) {
    // Works in place, with the same buffer as source and target. Silent input, another channel
    // count or another speaker mode leaves the samples alone.
    if (input == port::audio::BufferFlags::Valid && channels == 6 &&
        mNative.getSpeakerMode() == kSpeakerModeStereo)
        mNative.getOwner().downMix(samples, samples, frames);
}
