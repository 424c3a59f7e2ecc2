#pragma once

#include "port/audio/audio_output.h"
#include "port/audio/effect.h"
#include "port/audio/source_format.h"
#include "port/sys/types.h"

#include <memory>
#include <span>

namespace port::audio {

enum class Status {
    Ok,
    BadFormat, // a format, channel count or rate the voice cannot take
    BadVoice,  // null, or not a voice of this engine, or a second mastering voice
    BadStage,  // a send to a voice of an equal or lower stage
    BadSend,   // a send to a voice that takes no input (a source voice), or from the mastering voice
    BadMatrix, // a matrix whose size does not fit the send, for a voice that is not a send, or not finite
    BadBuffer, // a partial frame or block, no data, or an undecodable block
    BadLoop,   // a loop outside the buffer or a loop count above kLoopInfinite
    BadRatio,  // a frequency ratio that is not a number, or a maximum outside (0, 2]
    NotManual, // renderQuanta on an engine whose mixer thread drives the output
};

inline constexpr u32 kEndOfStream = 0x40; // SourceBuffer::flags: the last buffer of a stream
inline constexpr u32 kLoopInfinite = 255;
inline constexpr f32 kMaxFrequencyRatio = 2.0f;
inline constexpr f32 kMinFrequencyRatio = 1.0f / 1024.0f;

// One buffer for a source voice. The engine copies (and for MS-ADPCM decodes) the data on submit, so
// the caller may reuse or free its memory as soon as submitBuffer returns.
struct SourceBuffer {
    const void* data = nullptr;
    u32 bytes = 0;      // whole frames (PCM) or whole blocks (MS-ADPCM)
    u32 flags = 0;      // kEndOfStream or 0
    u32 loopBegin = 0;  // frames from the buffer's start
    u32 loopLength = 0; // frames; 0 with a loop count loops to the buffer's end
    u32 loopCount = 0;  // times the loop region repeats after the first pass; kLoopInfinite forever
};

struct SourceState {
    u32 buffersQueued; // including the one playing
    // Frames of the source played since the voice was made, back to 0 when a buffer flagged
    // kEndOfStream finishes.
    u64 samplesPlayed;
};

// A voice of the graph. Every call may come from any thread; the engine serialises them with the
// mixer. Pointers stay valid until Engine::destroyVoice or the engine goes.
class Voice {
public:
    virtual u32 channels() const = 0;
    // Source voices are below every stage; the mastering voice above them all.
    virtual s32 stage() const = 0;

    // Replaces the sends; each new one gets the default matrix (identity for equal channel counts, a
    // mono source to every channel, an even sum into mono, else channel k to channel k). Refused, with
    // the sends unchanged, when a target is null, foreign, repeated, a source voice, or not of a
    // higher stage; the mastering voice sends nowhere.
    virtual Status setOutputVoices(std::span<Voice* const> targets) = 0;
    // `levels` holds destinationChannels x sourceChannels gains, entry [d x sourceChannels + s].
    virtual Status setOutputMatrix(Voice* target, u32 sourceChannels, u32 destinationChannels,
                                   const f32* levels) = 0;
    virtual Status getOutputMatrix(Voice* target, u32 sourceChannels, u32 destinationChannels,
                                   f32* levels) const = 0;
    // The effects run in order, in place, on this voice's output before its sends. Not owned.
    virtual void setEffectChain(std::span<Effect* const> effects) = 0;

protected:
    ~Voice() = default;
};

class SourceVoice : public Voice {
public:
    virtual Status submitBuffer(const SourceBuffer& buffer) = 0;
    virtual void start() = 0;
    // Keeps the queue and the position; start() resumes there.
    virtual void stop() = 0;
    // Drops every queued buffer, the one playing too.
    virtual void flush() = 0;
    // Clamped to kMinFrequencyRatio .. the voice's maximum. Refused when not a number.
    virtual Status setFrequencyRatio(f32 ratio) = 0;
    virtual f32 frequencyRatio() const = 0;
    virtual SourceState state() const = 0;

protected:
    ~SourceVoice() = default;
};

// The voice graph and its mixer. The mixer renders quanta of kQuantumFrames frames: source voices,
// their effects and sends, then the submixes by ascending stage, then the mastering voice (six
// channels are folded to stereo: centre and rears x 0.7071 into their side, LFE dropped), saturated
// to 16 bits into the output. A thread does it in real time, except on a manual output, where the
// caller renders.
class Engine {
public:
    virtual ~Engine() = default;

    // 2 or 6 channels; only one at a time. Voices made after it send to it until their sends are
    // set. Null on refusal, with the reason in `status`.
    virtual Voice* createMasteringVoice(u32 channels, Status* status = nullptr) = 0;
    // 1 to 8 channels; a larger stage runs later in each quantum.
    virtual Voice* createSubmixVoice(u32 channels, u32 stage, Status* status = nullptr) = 0;
    // `maxFrequencyRatio` in (0, 2].
    virtual SourceVoice* createSourceVoice(const SourceFormat& format,
                                           f32 maxFrequencyRatio = kMaxFrequencyRatio,
                                           Status* status = nullptr) = 0;
    // Other voices' sends to it are dropped. A voice of another engine, or null, does nothing.
    virtual void destroyVoice(Voice* voice) = 0;

    // Manual outputs only: renders `quanta` quanta into the output on the calling thread.
    virtual Status renderQuanta(u32 quanta) = 0;
    // Quanta handed to the output so far, by the mixer thread or renderQuanta.
    virtual u64 quantaRendered() const = 0;
    virtual const char* outputName() const = 0;
};

// `output` must be open (openAudioOutput gives one); null makes an opened null output.
std::unique_ptr<Engine> createEngine(std::unique_ptr<AudioOutput> output);

} // namespace port::audio
