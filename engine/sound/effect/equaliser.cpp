/*
 * Keeps a four-band equaliser's settings on the owner's side and filters audio with a copy of them
 * on the mixer's. The edit functions change fields and coefficients without sending anything; the
 * public setters publish afterwards, which hands the whole set to the effect as one block, and
 * applySettings makes all its edits before a single publish. The effect turns the block into a
 * cascade of the enabled bands alone. Requests to zero the filter history travel in the same block
 * as a serial number.
 */
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/sound/effect/biquad_design.h"
#include "engine/sound/effect/filter_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nSoundEffects {

namespace {

// True for 0b0100, false for 0b0101 and for no band at all; bits above the fourth are ignored.
bool isSingleBand(u32 mask) {
    return std::popcount(mask & 0xFu) == 1;
}

} // namespace

// The whole set the mixer filters with, handed over as one parameter block.
struct MultiBandEQ::Published {
    Biquad band[kBands];
    u32 mask;
    u32 channels;
    // A number rather than a flag, so that a request to clear still shows when a later block
    // replaces the one that carried it.
    u32 clearSerial;
    u32 bypass;
    u32 enable;
};

// The effect part of an equaliser: filters with the set last published by its owner, swapped in
// before each process.
class MultiBandEQ::EqualiserEffect : public Effect {
public:
    EqualiserEffect() : Effect(kEqualiserClassId, sizeof(Published)) {}

    void process(f32* samples, port::audio::BufferFlags input, u32 frames, u32 channels,
                 port::audio::BufferFlags&) override {
        // The samples stay as they are and the history stands still, which is why setBypass clears
        // it when the bypass ends.
        if (mSet.bypass || !mSet.enable || (mSet.mask & 0xFu) == 0)
            return;
        // Silence ends the filters' ring-out at once, and the next sound starts from zero history.
        if (input == port::audio::BufferFlags::Silent) {
            std::memset(mState, 0, sizeof mState);
            return;
        }
        // The equaliser's own channel count, never past the buffer's frame.
        const u32 n = std::min({mSet.channels, channels, kMaxChannels});
        // Channels from n on stay unfiltered: with mChannels at 2 and a six-channel buffer, only
        // the first two change.
        runBiquadCascade(mCascade, samples, frames, channels, n, &mState[0][0][0]);
    }

protected:
    void onParameters(const void* block, u32 bytes) override {
        if (bytes != sizeof(Published))
            return;
        std::memcpy(&mSet, block, sizeof mSet);
        if (mSet.clearSerial != mSeenClearSerial) {
            mSeenClearSerial = mSet.clearSerial;
            std::memset(mState, 0, sizeof mState);
        }
        // The enabled bands only: a band turned off is an identity that lets its input through
        // with the denormal guard (a no-op past an enabled band), and its history is never read
        // again, as enabling a band clears the whole history. One band alone runs without a guard
        // in front.
        const u32 mask = mSet.mask & 0xFu;
        mCascade = BiquadCascade{};
        mCascade.slots = kBands;
        for (u32 b = 0; b < kBands; ++b) {
            if ((mask >> b & 1u) != 0) {
                // Stages are packed but keep their band's history slot: mask 0b1010 gives stage 0
                // band 1 and stage 1 band 3, so turning one band off does not shift another's
                // history.
                mCascade.stage[mCascade.stages] = mSet.band[b];
                mCascade.slot[mCascade.stages++] = b;
            }
        }
        // Set for mask 0b0110, clear for 0b0011 and 0b0100.
        mCascade.flushInput = !isSingleBand(mask) && (mask & 1u) == 0;
    }

private:
    // Mixer thread only.
    Published mSet{};
    BiquadCascade mCascade;
    u32 mSeenClearSerial = 0;
    f32 mState[kMaxChannels][kBands][4] = {};
};

DV_DEFINE_CLASS(MultiBandEQ)

MultiBandEQ::MultiBandEQ() : mpEffect(new EqualiserEffect()) {
    publish();
}

// The effect belongs to this object, so it must have left every chain that uses the pointer from
// effect() before this runs.
MultiBandEQ::~MultiBandEQ() {
    delete mpEffect;
}

port::audio::Effect* MultiBandEQ::effect() {
    return mpEffect;
}

void MultiBandEQ::publish() {
    Published set{};
    std::copy(std::begin(mBand), std::end(mBand), set.band);
    set.mask = mBandMask;
    set.channels = mChannels;
    set.clearSerial = mClearSerial;
    set.bypass = mBypass;
    set.enable = mEnable;
    mpEffect->setParameters(&set, sizeof set);
}

void MultiBandEQ::setChannels(u32 channels) {
    mChannels = std::min(channels, kMaxChannels);
    publish();
}

// A disabled band gets no new coefficients; editBandEnable calls this once the band is on. Where
// the type does not suit the band, or the design yields nothing, the former coefficients stay.
void MultiBandEQ::editRecomputeBand(u32 band) {
    if (!isBandEnabled(band))
        return;
    std::optional<BiquadShape> shape;
    const u32 type = band == 0 ? mLowType : band == kBands - 1 ? mHighType : EqType::Peaking;
    if (type == EqType::Peaking)
        shape = BiquadShape::Peaking;
    else if (band == 0 && type == EqType::LowShelf)
        shape = BiquadShape::LowShelf;
    else if (band == 0 && type == EqType::HighPass)
        shape = BiquadShape::HighPass;
    else if (band == kBands - 1 && type == EqType::HighShelf)
        shape = BiquadShape::HighShelf;
    else if (band == kBands - 1 && type == EqType::LowPass)
        shape = BiquadShape::LowPass;
    if (!shape)
        return;
    // The limit applies to the design only: mFreq keeps the value asked for, and readSettings
    // returns it.
    const f32 hz = std::min(mFreq[band], kMaxFrequency);
    if (std::optional<Biquad> c = designBiquad(*shape, hz, kSampleRate, mGain[band], mQ[band]))
        mBand[band] = *c;
}

void MultiBandEQ::editBandEnable(u32 band, bool on) {
    if (band >= kBands)
        return;
    const bool wasSingle = isSingleBand(mBandMask);
    const u32 bit = 1u << band;
    bool newlyEnabled = false;
    if (on && (mBandMask & bit) == 0) {
        // The bit must be set first, as editRecomputeBand returns for a band that is off.
        mBandMask |= bit;
        editRecomputeBand(band);
        newlyEnabled = true;
    } else if (!on) {
        mBandMask &= ~bit;
        mBand[band] = Biquad{};
    }
    // Turning one of three bands off leaves the other two running on their history. Going from two
    // to one clears it, as does enabling a band or ending with none.
    if (!mEnable || mBandMask == 0 || wasSingle != isSingleBand(mBandMask) || newlyEnabled)
        clearHistory();
}

void MultiBandEQ::editEnable(bool on) {
    mEnable = on;
    if (!on || mBandMask == 0)
        clearHistory();
}

void MultiBandEQ::setBandEnable(u32 band, bool on) {
    editBandEnable(band, on);
    publish();
}

void MultiBandEQ::recomputeBand(u32 band) {
    if (band >= kBands)
        return;
    editRecomputeBand(band);
    publish();
}

void MultiBandEQ::setBandFrequency(u32 band, f32 hz) {
    if (band >= kBands)
        return;
    // Stored even when the band is off, so that enabling it later uses the latest value.
    mFreq[band] = hz;
    recomputeBand(band);
}

void MultiBandEQ::setBandGain(u32 band, f32 db) {
    if (band >= kBands)
        return;
    mGain[band] = db;
    recomputeBand(band);
}

void MultiBandEQ::setBandQ(u32 band, f32 q) {
    if (band >= kBands)
        return;
    mQ[band] = q;
    recomputeBand(band);
}

void MultiBandEQ::setLowType(u32 type) {
    mLowType = type;
    recomputeBand(0);
}

void MultiBandEQ::setHighType(u32 type) {
    mHighType = type;
    recomputeBand(kBands - 1);
}

void MultiBandEQ::setBypass(bool on) {
    mBypass = on;
    if (!on)
        clearHistory();
    publish();
}

void MultiBandEQ::setEnable(bool on) {
    editEnable(on);
    publish();
}

void MultiBandEQ::applySettings(const NativeEffectSettings& settings) {
    using S = NativeEffectSettings;
    const u32 mask = settings.word(S::kEqMask);
    if (mask != 0) {
        if (mBandMask == 0)
            clearHistory();
        // Must come before the loop: editBandEnable clears the history whenever mEnable is false.
        mEnable = true;
    } else {
        mEnable = false;
        clearHistory();
    }
    for (u32 band = 0; band < kBands; ++band) {
        // Enabling a band here computes coefficients from its old values; the recompute at the end
        // of the loop body works from the new ones, and nothing is published in between. Band 2
        // takes words 11, 12 and 13.
        editBandEnable(band, (mask >> band & 1u) != 0);
        mFreq[band] = settings.real(S::bandFrequency(band));
        mGain[band] = settings.real(S::bandGain(band));
        mQ[band] = settings.real(S::bandQ(band));
        if (band == 0)
            mLowType = settings.word(S::kEqLowType);
        if (band == kBands - 1)
            mHighType = settings.word(S::kEqHighType);
        editRecomputeBand(band);
    }
    publish();
}

void MultiBandEQ::readSettings(NativeEffectSettings* settings) const {
    using S = NativeEffectSettings;
    // On reading, this word is the enable flag, 1 whatever bands are on, so it is no mask to write
    // back; EqTransition puts the entry's mask over it. Kind and number stay as the caller set
    // them.
    settings->setWord(S::kEqMask, mEnable ? 1u : 0u);
    settings->setWord(S::kEqLowType, mLowType);
    settings->setWord(S::kEqHighType, mHighType);
    for (u32 band = 0; band < kBands; ++band) {
        settings->setReal(S::bandFrequency(band), mFreq[band]);
        settings->setReal(S::bandGain(band), mGain[band]);
        settings->setReal(S::bandQ(band), mQ[band]);
    }
}

namespace {

using PT = PropertyType;
constexpr u32 kEqGroup = PropertyAttribute::Transient | PropertyAttribute::Tool0004;

// The band number is a template argument, so each accessor is bound to its band at compile time.
// The middle bands pass a null type name and get no type property.
template <u32 Band>
void appendEqBand(MultiBandEQ* eq, DvPropertyList* list, const char* group, const char* enable,
                  const char* type, PropertyFunction typeGet, PropertyFunction typeSet, const char* freq,
                  const char* q, const char* gain) {
    list->append(DvProperty::makeStructural(eq, PT::Group, group, kEqGroup));
    list->append(DvProperty(eq, PT::Bool, enable,
                            propertyGetterAt<PT::Bool, &MultiBandEQ::isBandEnabled, Band>(),
                            propertySetterAt<PT::Bool, &MultiBandEQ::setBandEnable, Band>()));
    if (type)
        list->append(DvProperty(eq, PT::U32, type, typeGet, typeSet));
    list->append(DvProperty(eq, PT::F32, freq, propertyGetterAt<PT::F32, &MultiBandEQ::bandFrequency, Band>(),
                            propertySetterAt<PT::F32, &MultiBandEQ::setBandFrequency, Band>()));
    list->append(DvProperty(eq, PT::F32, q, propertyGetterAt<PT::F32, &MultiBandEQ::bandQ, Band>(),
                            propertySetterAt<PT::F32, &MultiBandEQ::setBandQ, Band>()));
    list->append(DvProperty(eq, PT::F32, gain, propertyGetterAt<PT::F32, &MultiBandEQ::bandGain, Band>(),
                            propertySetterAt<PT::F32, &MultiBandEQ::setBandGain, Band>()));
    list->append(DvProperty::makeStructural(eq, PT::GroupEnd, "", kEqGroup));
}

} // namespace

void MultiBandEQ::registerProperties(DvPropertyList* list) {
    list->append(DvProperty::makeStructural(this, PT::Group, "", kEqGroup));
    list->append(DvProperty(this, PT::Bool, "Bypass", propertyGetter<PT::Bool, &MultiBandEQ::bypass>(),
                            propertySetter<PT::Bool, &MultiBandEQ::setBypass>()));
    list->append(DvProperty(this, PT::Bool, "Enable", propertyGetter<PT::Bool, &MultiBandEQ::enable>(),
                            propertySetter<PT::Bool, &MultiBandEQ::setEnable>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kEqGroup));
    appendEqBand<0>(this, list, "Low", "LowEnable", "LowType",
                    propertyGetter<PT::U32, &MultiBandEQ::lowType>(),
                    propertySetter<PT::U32, &MultiBandEQ::setLowType>(), "LowFreq", "LowQ", "LowGain");
    appendEqBand<1>(this, list, "MidLow", "MidLowEnable", nullptr, nullptr, nullptr, "MidLowFreq", "MidLowQ",
                    "MidLowGain");
    appendEqBand<2>(this, list, "MidHigh", "MidHighEnable", nullptr, nullptr, nullptr, "MidHighFreq",
                    "MidHighQ", "MidHighGain");
    appendEqBand<3>(this, list, "High", "HighEnable", "HighType",
                    propertyGetter<PT::U32, &MultiBandEQ::highType>(),
                    propertySetter<PT::U32, &MultiBandEQ::setHighType>(), "HighFreq", "HighQ", "HighGain");
}

} // namespace nSoundEffects
