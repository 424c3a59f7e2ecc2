/*
 * Provides two outputs for the board's sound, one that discards it and one that writes a WAV file.
 * The file starts with a header giving a data size of zero, samples are appended after it, and the
 * header is rewritten with the real size on close and on destruction. The first failure latches
 * mFailed, which ends sample writing and keeps later errors out of the log.
 */
#include "game/shell/board_audio.h"

#include "port/sys/log.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace board {
namespace {

constexpr u32 kWavRate = 48000;
constexpr u16 kWavChannels = 2;
constexpr u16 kWavBits = 16;
constexpr u32 kWavHeaderBytes = 44;
// The RIFF size field counts the data plus the 36 header bytes after its first 8, and that sum
// must fit in 32 bits.
constexpr u32 kWavMaxDataBytes = 0xFFFFFFFFu - (kWavHeaderBytes - 8);

// Reports room at all times, so pumpBoardAudio passes its queue test and keeps its flags as it
// would with a device.
class NullBoardAudioOutput final : public BoardAudioOutput {
public:
    bool canQueuePcm(u32) override { return true; }
    void openPcmStream(u32) override {}
    void setPcmStreamFormat(u32) override {}
    void setTotalMasterVolume(f32) override {}
    void setStreamVolume(f32) override {}
    void setExternalEqNo(u32) override {}
    void submitPcm(const s16*, u32) override {}
    void playStream() override {}
    void pauseStream() override {}
    void resumeStream() override {}
    void stopStream() override {}
    void closeStream() override {}
};

void put16(u8* at, u16 value) {
    at[0] = static_cast<u8>(value);
    at[1] = static_cast<u8>(value >> 8);
}

// WAV fields are little-endian whatever the host: 48000, or 0xBB80, becomes 80 BB 00 00.
void put32(u8* at, u32 value) {
    put16(at, static_cast<u16>(value));
    put16(at + 2, static_cast<u16>(value >> 16));
}

// Owns the file, which must be open and not null, and closes it in the destructor.
class WavBoardAudioOutput final : public BoardAudioOutput {
public:
    WavBoardAudioOutput(std::FILE* file, std::string path) : mFile(file), mPath(std::move(path)) {}
    ~WavBoardAudioOutput() override {
        writeHeader();
        std::fclose(mFile);
    }

    // Works at any point in the stream's life: it overwrites the first 44 bytes, then seeks back
    // to the end so the next samples are appended. The first call, before any samples, reserves
    // the header's space.
    bool writeHeader() {
        u8 header[kWavHeaderBytes];
        std::memcpy(header, "RIFF", 4);
        put32(header + 4, mDataBytes + kWavHeaderBytes - 8);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        put32(header + 16, 16);
        put16(header + 20, 1); // integer PCM
        put16(header + 22, kWavChannels);
        put32(header + 24, kWavRate);
        // Bytes a second: 48000 * 2 * 16 / 8 = 192000.
        put32(header + 28, kWavRate * kWavChannels * kWavBits / 8);
        put16(header + 32, kWavChannels * kWavBits / 8);
        put16(header + 34, kWavBits);
        std::memcpy(header + 36, "data", 4);
        put32(header + 40, mDataBytes);
        const bool ok = std::fseek(mFile, 0, SEEK_SET) == 0 &&
                        std::fwrite(header, 1, sizeof header, mFile) == sizeof header &&
                        std::fseek(mFile, 0, SEEK_END) == 0 && std::fflush(mFile) == 0;
        if (!ok)
            reportWriteError();
        return ok;
    }

    bool canQueuePcm(u32) override { return true; }
    void openPcmStream(u32) override {}
    void setPcmStreamFormat(u32) override {}
    // The file keeps the board's own levels; volumes are the live mixer's business.
    void setTotalMasterVolume(f32) override {}
    void setStreamVolume(f32) override {}
    void setExternalEqNo(u32) override {}

    void submitPcm(const s16* samples, u32 bytes) override {
        // For example, 1602 bytes become 1600, or 400 frames.
        bytes &= ~3u; // whole stereo frames only
        if (mFailed || bytes == 0)
            return;
        // Subtracting keeps the test from overflowing, as mDataBytes never exceeds the limit. A
        // block that does not fit is left out whole.
        if (bytes > kWavMaxDataBytes - mDataBytes) {
            PORT_LOG_WARNING("sound", "%s: WAV file full; later sound is not written", mPath.c_str());
            mFailed = true;
            return;
        }
        // Copying through a buffer lets a big-endian host swap bytes without touching the caller's
        // samples. Its size is even, so no sample is split between chunks.
        u8 chunk[4096];
        const u8* source = reinterpret_cast<const u8*>(samples);
        for (u32 done = 0; done < bytes;) {
            const u32 step = std::min<u32>(sizeof chunk, bytes - done);
            std::memcpy(chunk, source + done, step);
            if constexpr (std::endian::native == std::endian::big) {
                for (u32 k = 0; k < step; k += 2)
                    std::swap(chunk[k], chunk[k + 1]);
            }
            if (std::fwrite(chunk, 1, step, mFile) != step) {
                reportWriteError();
                return;
            }
            done += step;
        }
        // Counted only after the whole block is written, so the header never claims a block that
        // failed partway.
        mDataBytes += bytes;
    }

    void playStream() override {}
    void pauseStream() override {}
    void resumeStream() override {}
    void stopStream() override {}
    // The file stays open, so a reopened stream carries on after the existing samples.
    void closeStream() override { writeHeader(); }

private:
    void reportWriteError() {
        // The test limits the log to one line, even when the destructor's header write fails as
        // well.
        if (!mFailed)
            PORT_LOG_ERROR("sound", "%s: cannot write the WAV file: %s", mPath.c_str(), std::strerror(errno));
        mFailed = true;
    }

    std::FILE* mFile;
    std::string mPath;
    u32 mDataBytes = 0;
    bool mFailed = false;
};

} // namespace

std::unique_ptr<BoardAudioOutput> createNullBoardAudioOutput() {
    return std::make_unique<NullBoardAudioOutput>();
}

std::unique_ptr<BoardAudioOutput> createWavBoardAudioOutput(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        PORT_LOG_ERROR("sound", "%s: cannot create the WAV file: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    auto output = std::make_unique<WavBoardAudioOutput>(file, path);
    // Returning here destroys the output, which closes the file; the file itself is not removed.
    if (!output->writeHeader())
        return nullptr;
    return output;
}

} // namespace board
