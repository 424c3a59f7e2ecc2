/*
 * Writes 16-bit PCM sound to a WAV file. Opening creates the file with a header that declares no
 * data, each write appends samples and adds to mDataBytes, and the destructor rewrites the header
 * with the final sizes. Until then the header on disk still says that the file is empty.
 */
#include "port/audio/audio_output.h"

#include "port/sys/log.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace port::audio {
namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");

// 12 bytes of RIFF and WAVE ids with the size, 24 of "fmt " chunk and 8 of "data" chunk header.
constexpr u32 kWavHeaderBytes = 44;
// The RIFF size field is 32 bits; the file stops growing before it would overflow.
constexpr u64 kMaxWavDataBytes = 0xFFFFFFFFull - kWavHeaderBytes;

void putU16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void putU32(u8* p, u32 v) {
    putU16(p, v & 0xFFFF);
    putU16(p + 2, v >> 16);
}

class WavAudioOutput final : public AudioOutput {
public:
    explicit WavAudioOutput(std::string path) : mPath(std::move(path)) {}
    ~WavAudioOutput() override {
        if (!mFile)
            return;
        writeHeader();
        std::fclose(mFile);
    }
    const char* name() const override { return "wav"; }
    bool open(const AudioFormat& format) override {
        mFormat = format;
        mFile = std::fopen(mPath.c_str(), "wb");
        if (!mFile)
            return false;
        if (!writeHeader()) {
            std::fclose(mFile);
            // Cleared so that the destructor does not close the file a second time and write()
            // does nothing.
            mFile = nullptr;
            return false;
        }
        return true;
    }
    void write(const s16* samples, u32 frames) override {
        if (!mFile || mFailed)
            return;
        // Widened before multiplying, so a large frame count cannot wrap around in 32 bits.
        u64 bytes = u64{frames} * mFormat.channels * 2;
        if (mDataBytes + bytes > kMaxWavDataBytes)
            return;
        if (std::fwrite(samples, 1, bytes, mFile) != bytes) {
            // Later writes return early, so the warning appears once. mDataBytes is left alone and
            // counts only writes that were taken in full.
            mFailed = true;
            PORT_LOG_WARNING("audio", "cannot write \"%s\"; the rest of the sound is discarded",
                             mPath.c_str());
            return;
        }
        mDataBytes += bytes;
    }

private:
    bool writeHeader() {
        u8 h[kWavHeaderBytes];
        u32 blockAlign = mFormat.channels * 2;
        std::memcpy(h, "RIFF", 4);
        // 36 plus the data, as the first 8 bytes do not count: 1948 data bytes give 1984.
        putU32(h + 4, static_cast<u32>(kWavHeaderBytes - 8 + mDataBytes));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        putU32(h + 16, 16);
        putU16(h + 20, 1);
        putU16(h + 22, mFormat.channels);
        putU32(h + 24, mFormat.sampleRate);
        putU32(h + 28, mFormat.sampleRate * blockAlign);
        putU16(h + 32, blockAlign);
        putU16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        putU32(h + 40, static_cast<u32>(mDataBytes));
        // The closing seek to the end makes the next write append instead of overwriting samples.
        return std::fseek(mFile, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, mFile) == sizeof h &&
               std::fseek(mFile, 0, SEEK_END) == 0;
    }

    std::string mPath;
    AudioFormat mFormat{};
    std::FILE* mFile = nullptr;
    u64 mDataBytes = 0;
    bool mFailed = false;
};

} // namespace

std::unique_ptr<AudioOutput> createWavAudioOutput(const std::string& path) {
    return std::make_unique<WavAudioOutput>(path);
}

} // namespace port::audio
