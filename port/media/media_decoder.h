#pragma once

// Clip decoding for the movie unit: a decoder reads a clip through a read/seek/size stream and
// hands out timed samples, YV12 pictures for the video stream and 48 kHz PCM blocks for the sound.
// Times and durations are in 100-ns units, as the clip headers keep them.

#include "port/sys/types.h"

#include <memory>

namespace port::media {

// The clip's bytes as the decoder reads them. Called on the decoder's thread only.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Copies up to `bytes` bytes at the position and advances; the count copied, 0 at the end.
    virtual u32 read(void* out, u32 bytes) = 0;
    // origin 0: from the start, 1: from the position, 2: from the end. False when the stream cannot
    // seek; else the new position is stored through `position` when given.
    virtual bool seek(s64 offset, u32 origin, u64* position) = 0;
    // The clip's size in bytes; false when nothing is attached.
    virtual bool size(u64* bytes) = 0;
};

// Sample flags.
namespace SampleFlag {
inline constexpr u32 kCleanPoint = 1;
inline constexpr u32 kDiscontinuity = 2;
inline constexpr u32 kDataLoss = 4;
} // namespace SampleFlag

struct VideoFormat {
    u32 width = 0;
    u32 height = 0;
    u64 frameTime = 0; // average time per frame
};

// 0 channels: the clip plays without sound.
struct AudioFormat {
    u32 channels = 0;
    u32 sampleRate = 0; // 48000 whenever there is sound
    u32 bitsPerSample = 0;
};

enum class StreamKind : u32 { kVideo, kAudio, kOther };

struct Sample {
    StreamKind stream = StreamKind::kOther;
    u64 time = 0;
    u64 duration = 0;
    u32 flags = 0;
    // Owned by the decoder, valid until the next read; null when the buffer cannot be read.
    const u8* data = nullptr;
    u32 size = 0;
};

enum class ReadResult : u32 {
    kSample,    // `out` holds the next sample
    kEndOfData, // no more samples before the end of the range
    kFailed,
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual VideoFormat videoFormat() const = 0;
    virtual AudioFormat audioFormat() const = 0;
    // The clip's length; 0 when its header does not tell.
    virtual u64 duration() const = 0;
    // The next sample of any stream, in decoding order.
    virtual ReadResult read(Sample& out) = 0;
    // The next read starts at `start`; false on failure.
    virtual bool setRange(u64 start) = 0;
};

enum class OpenStatus : u32 {
    kOpened,
    kNotAvailable, // this platform has no decoder
    kFailed,       // the clip is no playable clip (no YV12 picture, a broken header, ...)
};

struct OpenResult {
    OpenStatus status = OpenStatus::kFailed;
    std::unique_ptr<Decoder> decoder; // set only with kOpened
};

// Opens a decoder over `stream`, which must outlive it. Any thread.
OpenResult openDecoder(InputStream& stream);

// Replaces the platform's decoder (tests install a fake one); null puts the platform's back.
// The function must outlive its installation; install only while no decoder is being opened.
using DecoderFactory = OpenResult (*)(InputStream& stream, void* user);
void installDecoderFactory(DecoderFactory factory, void* user);

} // namespace port::media
