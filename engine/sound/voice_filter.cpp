/*
 * Ties a filter effect to one source voice and its channel count. The voice pointer is borrowed
 * and dropped on detach, while the count is published with store() and outlives the detach.
 */
#include "engine/sound/sound_effect.h"

namespace nSoundEffects {

VoiceFilter::VoiceFilter() : Effect(kVoiceFilterClassId, sizeof(VoiceFilterParams)) {}
VoiceFilter::~VoiceFilter() = default;
void VoiceFilter::attachFilter(port::audio::SourceVoice* voice, u32 channels) {
    mpVoice = voice;
    mChannels.store(channels);
}
void VoiceFilter::detachFilter() {
    mpVoice = nullptr;
}
void VoiceFilter::applyFilter(const VoiceFilterRequest&) {}
void VoiceFilter::send() {}
void VoiceFilter::process(f32*, port::audio::BufferFlags, u32, u32, port::audio::BufferFlags&) {}
void VoiceFilter::onParameters(const void*, u32) {}

} // namespace nSoundEffects
