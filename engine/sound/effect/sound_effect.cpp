/*
 * Holds what the own effects share: a 16-byte comparison, their class identifiers, the base that
 * remembers the format it was locked with, and the one-time registration of the equaliser and
 * settings resource classes.
 */
#include "engine/sound/effect/sound_effect.h"

#include "engine/sound/tables/sound_settings_resources.h"

#include <cstring>

namespace nSoundEffects {

// Copying into words first means neither pointer has to be aligned for u32.
bool equalBytes16(const void* a, const void* b) {
    u32 wa[4];
    u32 wb[4];
    std::memcpy(wa, a, sizeof wa);
    std::memcpy(wb, b, sizeof wb);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

// {2CE8EF0C-092A-45FA-B646-D6F99124249C} and the others, as the bytes of the record (the first
// three groups little-endian).
const ClassId kEqualiserClassId = {0x0C, 0xEF, 0xE8, 0x2C, 0x2A, 0x09, 0xFA, 0x45,
                                   0xB6, 0x46, 0xD6, 0xF9, 0x91, 0x24, 0x24, 0x9C};
const ClassId kMixProcessorClassId = {0xCF, 0xCA, 0x49, 0x4E, 0x5A, 0x32, 0x1B, 0x4F,
                                      0xA3, 0x9E, 0x51, 0x7D, 0x23, 0xBC, 0x56, 0xA7};
// Differs from the mix processor's identifier only in the last byte, A8 against A7, so a
// comparison must cover all sixteen bytes.
const ClassId kPitchShifterClassId = {0xCF, 0xCA, 0x49, 0x4E, 0x5A, 0x32, 0x1B, 0x4F,
                                      0xA3, 0x9E, 0x51, 0x7D, 0x23, 0xBC, 0x56, 0xA8};
const ClassId kVoiceFilterClassId = {0x07, 0xE2, 0x2B, 0xBC, 0xB9, 0xE1, 0x12, 0x4D,
                                     0xA6, 0x5C, 0xFE, 0xBE, 0x26, 0x86, 0x59, 0xEC};

// mClassId is a reference, so the identifier passed in must outlive the effect. The constants
// above do.
Effect::Effect(const ClassId& classId, u32 parameterBytes, const void* initial)
    : port::audio::ParameterEffect(parameterBytes, initial), mClassId(classId) {}

// The two values are stored one after the other as separate atomics, which format() loads
// separately.
void Effect::lockForProcess(u32 channels, u32 sampleRate) {
    mChannels.store(channels);
    mSampleRate.store(sampleRate);
}

void registerSoundEffectClasses() {
    static bool registered = false;
    // Later calls return here, so no class is registered twice.
    if (registered)
        return;
    registered = true;
    registerClass<MultiBandEQ>("sSound::NativeSystemXAudio2::MultiBandEQ", &DvObject::sDTI);
    registerClass<rSoundEQ::cEQData>("rSoundEQ::cEQData", &DvObject::sDTI);
    registerClass<rSoundEQ>("rSoundEQ", &cResource::sDTI);
    registerClass<rSoundReverb::cSoundReverbData>("rSoundReverb::cSoundReverbData", &DvObject::sDTI);
    registerClass<rSoundReverb>("rSoundReverb", &cResource::sDTI);
}

} // namespace nSoundEffects
