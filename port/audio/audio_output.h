#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

namespace port::audio {

// The one rate every voice of the engine mixes at, and the frames of one mixing quantum (10 ms).
inline constexpr u32 kSampleRate = 48000;
inline constexpr u32 kQuantumFrames = 480;

struct AudioFormat {
    u32 sampleRate; // Hz
    u32 channels;   // interleaved 16-bit samples
};
// What the engine hands every output.
inline constexpr AudioFormat kOutputFormat{kSampleRate, 2};

// Where the mixed sound goes. One thread at a time: the engine's mixer thread, or the caller of
// Engine::renderQuanta for a manual output.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // "sdl", "null", "wav" or "manual".
    virtual const char* name() const = 0;
    // Called once, before the first write. False when the device or file cannot be opened.
    virtual bool open(const AudioFormat& format) = 0;
    // Why open() failed, for the log; "" when it did not or there is nothing to add.
    virtual std::string openError() const { return ""; }
    // Takes `frames` frames of interleaved 16-bit samples. A device output blocks until it has room.
    virtual void write(const s16* samples, u32 frames) = 0;
    // True when write() waits for the device; the engine paces the other outputs to real time.
    virtual bool paced() const { return false; }
    // True when no mixer thread runs: the caller renders quanta itself (Engine::renderQuanta).
    virtual bool manual() const { return false; }
};

// Keeps what is written, for callers that step the mix themselves.
class ManualAudioOutput : public AudioOutput {
public:
    // Everything written since the last call, interleaved; the output keeps nothing.
    virtual std::vector<s16> takeSamples() = 0;
};

std::unique_ptr<AudioOutput> createSdlAudioOutput();
// Discards the sound; the mixer thread still runs it in real time.
std::unique_ptr<AudioOutput> createNullAudioOutput();
// Writes a 16-bit PCM WAV file at `path` (a Linux path), created by open(); its sizes are right once
// the output is destroyed.
std::unique_ptr<AudioOutput> createWavAudioOutput(const std::string& path);
std::unique_ptr<ManualAudioOutput> createManualAudioOutput();

// The output the setting AUDIO_OUTPUT chooses ("sdl", the default; "null"; "wav:<path>"), opened
// with kOutputFormat. An unknown setting, or an output that does not open, gives an opened null
// output and one log line. Never null.
std::unique_ptr<AudioOutput> openAudioOutput();

} // namespace port::audio
