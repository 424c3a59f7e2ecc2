/*
 * Provides an output that accepts any format and drops each write at once, leaving the pacing to
 * the engine.
 */
#include "port/audio/audio_output.h"

namespace port::audio {
namespace {

class NullAudioOutput final : public AudioOutput {
public:
    const char* name() const override { return "null"; }
    bool open(const AudioFormat&) override { return true; }
    void write(const s16*, u32) override {}
};

} // namespace

std::unique_ptr<AudioOutput> createNullAudioOutput() {
    return std::make_unique<NullAudioOutput>();
}

} // namespace port::audio
