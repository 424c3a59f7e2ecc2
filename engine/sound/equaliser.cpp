/*
 * Ties an equaliser to the audio graph through an effect object that it creates, owns and hands
 * out by effect() for a voice's chain. The setters for bands and settings have empty bodies, as
 * has process(), so samples pass through unchanged and only the channel count is stored.
 */
#include "engine/sound/sound_effect.h"

namespace nSoundEffects {

// The effect part of an equaliser: filters with the set last published by its owner.
class MultiBandEQ::EqualiserEffect : public Effect {
public:
    explicit EqualiserEffect(MultiBandEQ* owner) : Effect(kEqualiserClassId, 4), mpOwner(owner) {}
    void process(f32*, port::audio::BufferFlags, u32, u32, port::audio::BufferFlags&) override {}

private:
    MultiBandEQ* mpOwner;
};

DV_DEFINE_CLASS(MultiBandEQ)

MultiBandEQ::MultiBandEQ() : mpEffect(new EqualiserEffect(this)) {}
// The chain holds a plain pointer to this effect, so the voice must have dropped it before the
// equaliser goes.
MultiBandEQ::~MultiBandEQ() {
    delete mpEffect;
}
void MultiBandEQ::registerProperties(DvPropertyList*) {}
port::audio::Effect* MultiBandEQ::effect() {
    return mpEffect;
}
void MultiBandEQ::setChannels(u32 channels) {
    mChannels = channels;
}
void MultiBandEQ::setBandEnable(u32, bool) {}
void MultiBandEQ::recomputeBand(u32) {}
void MultiBandEQ::setBandFrequency(u32, f32) {}
void MultiBandEQ::setBandGain(u32, f32) {}
void MultiBandEQ::setBandQ(u32, f32) {}
void MultiBandEQ::setLowType(u32) {}
void MultiBandEQ::setHighType(u32) {}
void MultiBandEQ::setBypass(bool) {}
void MultiBandEQ::setEnable(bool) {}
void MultiBandEQ::applySettings(const NativeEffectSettings&) {}
void MultiBandEQ::readSettings(NativeEffectSettings*) const {}

void registerSoundEffectClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before registering, so a repeated call returns early and the class is registered once.
    registered = true;
    registerClass<MultiBandEQ>("sSound::NativeSystemXAudio2::MultiBandEQ", &DvObject::sDTI);
}

} // namespace nSoundEffects
