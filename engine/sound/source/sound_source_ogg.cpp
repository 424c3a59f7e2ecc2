/*
 * Loads Ogg Vorbis sounds through libvorbisfile and decodes them for several readers at once. The
 * callbacks route the library's file access to the source's own read, each at the byte position
 * its Reader points to. parseHeader opens the stream briefly with the source's position and feeds
 * its comments one by one to takeComment. For playback, openDecoder ties a decoder to the source
 * and holds a read open until closeDecoder; between the two, decodeBlock pulls floats through
 * decodeFloat, turns them into 16-bit samples and wraps at the loop end.
 */
#include "engine/sound/source/sound_source_ogg.h"

#include "port/sys/log.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

DV_DEFINE_CLASS(rSoundSourceOggVorbis)

namespace {

using Reader = OggDecoderState::Reader;

size_t oggRead(void* out, size_t size, size_t count, void* source) {
    auto* reader = static_cast<Reader*>(source);
    if (size == 0)
        return 0;
    const u64 bytes = std::min<u64>(u64{size} * count, 0x7FFFFFFF);
    return reader->source->read(out, static_cast<u32>(bytes), reader->position) / size;
}

// The target is clamped to the file, its end included: libvorbisfile finds the end of the stream
// by seeking there, and a position short of it would hide the last page.
int oggSeek(void* source, ogg_int64_t offset, int whence) {
    auto* reader = static_cast<Reader*>(source);
    const s64 size = reader->source->mDataSize;
    s64 target = 0;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = s64{*reader->position} + offset;
    else if (whence == SEEK_END)
        target = size + offset;
    if (reader->source->getOpenCount() <= 0)
        return target == 0 ? 0 : -1;
    const s64 clamped = std::clamp<s64>(target, 0, size);
    *reader->position = static_cast<u32>(clamped);
    // A target outside the file still moves the position to the nearest end but reports failure:
    // in a 1000-byte file, 1200 lands on 1000 and returns -1.
    return clamped == target ? 0 : -1;
}

// ov_clear calls this, but the read on the source is ended separately with endReadHeld or endRead,
// so closing here as well would end it twice.
int oggClose(void*) {
    return 0;
}

long oggTell(void* source) {
    return static_cast<long>(*static_cast<Reader*>(source)->position);
}

constexpr ov_callbacks kOggCallbacks = {&oggRead, &oggSeek, &oggClose, &oggTell};

// The value of a comment key: decimal or up to `digits` hexadecimal digits. False when none.
template <class T> bool commentNumber(std::string_view text, int base, size_t digits, T* out) {
    text = text.substr(0, digits);
    T value{};
    // Parsing stops at the first character that is no digit of the base, and a failure or overflow
    // leaves *out alone, so callers set their default first.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end == text.data())
        return false;
    *out = value;
    return true;
}

bool fixedDigits(std::string_view text, size_t at, size_t count, u32* out) {
    if (text.size() < at + count)
        return false;
    return commentNumber(text.substr(at, count), 10, count, out);
}

// Nominal bit rates of quality columns 1-10, by channel count.
constexpr u32 kQualityRates[3][10] = {
    {60000, 70000, 80000, 86000, 96000, 110000, 120000, 140000, 160000, 239920},
    {80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 499821},
    {360000, 420000, 480000, 516000, 576000, 660000, 720000, 840000, 960000, 1439525},
};

} // namespace

OggDecoderState::OggDecoderState() : mpFile(new (std::nothrow) OggVorbis_File{}) {}

OggDecoderState::~OggDecoderState() {
    // Goes through the source so that its open read is ended too; the source must therefore
    // outlive an open decoder.
    if (mpSource)
        mpSource->closeDecoder(*this);
    delete mpFile;
}

rSoundSourceOggVorbis::rSoundSourceOggVorbis() {
    mFormat = kFormatOggVorbis;
    mLoopStart = -1;
    mLoopEnd = -1;
}

rSoundSourceOggVorbis::~rSoundSourceOggVorbis() {
    if (getOpenCount() == 0)
        dropPeriods();
}

void rSoundSourceOggVorbis::dropPeriods() {
    freeBlock(mpPeriods);
    mpPeriods = nullptr;
    mPeriodCount = 0;
    mPeriodsFilled = 0;
}

bool rSoundSourceOggVorbis::isQualityLevel(s32 level) {
    // Six channels use the third row, two the second, every other count the first. Stereo at
    // 192000 is found at i = 5, so it is level 6; the same rate in mono is in no column and
    // matches only level 0.
    const u32* row = kQualityRates[mChannels == 2 ? 1 : mChannels == 6 ? 2 : 0];
    s32 column = 0;
    for (s32 i = 0; i < 10; ++i) {
        if (row[i] == mBitRate) {
            column = i + 1;
            break;
        }
    }
    return level == column;
}

bool rSoundSourceOggVorbis::parseHeader() {
    dropPeriods();
    dropMarkers();
    // Zero stands until a Ver= comment sets it, so a stream without one fails the check after the
    // loop.
    mVersion = 0;
    if (!beginReadHeld()) {
        reportSoundSourceFault(getPath(), "%s: nothing to read; not loaded", getPath());
        return false;
    }
    resetPosition(nullptr);
    OggVorbis_File file{};
    Reader reader{this, &mReadPosition};
    const int opened = ov_open_callbacks(&reader, &file, nullptr, 0, kOggCallbacks);
    bool ok = false;
    if (opened < 0) {
        reportSoundSourceFault(getPath(), "%s: not an Ogg Vorbis stream (%d); not loaded", getPath(), opened);
    } else if (vorbis_info* info = ov_info(&file, -1); !info || !ov_comment(&file, -1)) {
        reportSoundSourceFault(getPath(), "%s: no stream information or comments; not loaded", getPath());
    } else {
        const vorbis_comment* comments = ov_comment(&file, -1);
        mChannels = static_cast<u32>(std::max(info->channels, 0));
        mBitPerSample = 0;
        mBitRate = static_cast<u32>(std::max<long>(info->bitrate_nominal, 0));
        mDuration = static_cast<f32>(ov_time_total(&file, -1));
        // libvorbisfile reports errors as negative totals; the clamp turns -131 into 0 where a
        // bare cast would give 4294967165.
        mSamples = static_cast<u32>(std::clamp<ogg_int64_t>(ov_pcm_total(&file, -1), 0, 0xFFFFFFFF));
        mLoopStart = -1;
        mLoopEnd = -1;
        mEncodedSize = static_cast<u32>(std::clamp<ogg_int64_t>(ov_raw_total(&file, -1), 0, 0xFFFFFFFF));
        mMarkersFilled = 0;
        mCommentCount = static_cast<u32>(std::max(comments->comments, 0));
        ok = true;
        for (u32 i = 0; ok && i < mCommentCount; ++i) {
            if (comments->user_comments[i])
                ok = takeComment(comments->user_comments[i],
                                 static_cast<u32>(std::max(comments->comment_lengths[i], 0)));
        }
        if (ok && mVersion != 1) {
            reportSoundSourceFault(getPath(), "%s: no \"Ver=1\" comment; not loaded", getPath());
            ok = false;
        }
    }
    // Runs on every path past the open, a failed one included, which the zero-initialised struct
    // allows. The library's memory, info and comments with it, is gone afterwards.
    ov_clear(&file);
    endReadHeld();
    if (!ok) {
        dropPeriods();
        dropMarkers();
        return false;
    }
    // A count without any P= comment leaves no table, while a partly filled one stays with zeros
    // at its end. A failed marker index costs only the markers, not the load.
    if (mPeriodsFilled == 0)
        dropPeriods();
    if (!buildMarkerIndex())
        dropMarkers();
    return true;
}

// Comments arrive in stream order, so PeriodNum= and MarkerNum= must come before the P= and M=
// entries they make room for; a P= ahead of its count is ignored. Keys are case-sensitive, and no
// key begins another, so at most one branch applies.
bool rSoundSourceOggVorbis::takeComment(const char* text, u32 length) {
    const std::string_view comment(text, length);
    auto value = [&](std::string_view key, std::string_view* out) {
        if (!comment.starts_with(key))
            return false;
        *out = comment.substr(key.size());
        return true;
    };
    std::string_view v;
    if (value("LoopStart=", &v))
        commentNumber(v, 10, v.size(), &mLoopStart);
    if (value("LoopEnd=", &v))
        commentNumber(v, 10, v.size(), &mLoopEnd);
    if (value("Ver=", &v)) {
        u32 version = 0;
        commentNumber(v, 16, 4, &version);
        mVersion = version;
        if (version != 1) {
            reportSoundSourceFault(getPath(), "%s: version %u, not 1; not loaded", getPath(), version);
            return false;
        }
    }
    if (value("PeriodNum=", &v)) {
        u32 count = 0;
        commentNumber(v, 10, v.size(), &count);
        dropPeriods();
        // Each entry needs a comment of its own: a larger count could only be zeros.
        count = std::min(count, mCommentCount);
        if (count) {
            mpPeriods = static_cast<Period*>(allocateBlock(count * static_cast<u32>(sizeof(Period))));
            if (mpPeriods) {
                std::fill(mpPeriods, mpPeriods + count, Period{0, 0});
                mPeriodCount = count;
            }
        }
    }
    if (value("P=", &v) && mpPeriods && mPeriodsFilled < mPeriodCount) {
        const std::string_view pair = v.substr(0, 127);
        const size_t comma = pair.find(',');
        Period period{0, 0};
        if (comma != std::string_view::npos) {
            commentNumber(pair.substr(0, comma), 10, comma, &period.position);
            commentNumber(pair.substr(comma + 1), 10, pair.size(), &period.length);
        }
        // An entry without a comma still takes its slot, as {0, 0}, so later entries keep their
        // index.
        mpPeriods[mPeriodsFilled++] = period;
    }
    if (value("Time=", &v)) {
        u32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (fixedDigits(v, 0, 4, &year) && fixedDigits(v, 4, 2, &month) && fixedDigits(v, 6, 2, &day) &&
            fixedDigits(v, 8, 2, &hour) && fixedDigits(v, 10, 2, &minute) && fixedDigits(v, 12, 2, &second)) {
            mYear = static_cast<u16>(year);
            mMonth = static_cast<u8>(month);
            mDay = static_cast<u8>(day);
            mHour = static_cast<u8>(hour);
            mMinute = static_cast<u8>(minute);
            mSecond = static_cast<u8>(second);
        }
    }
    if (value("MarkerNum=", &v)) {
        u32 count = 0;
        commentNumber(v, 16, 4, &count);
        mMarkersFilled = 0;
        if (!makeMarkerTable(count)) {
            reportSoundSourceFault(getPath(), "%s: no memory for %u markers; not loaded", getPath(), count);
            return false;
        }
    }
    if (value("M=", &v) && mpMarkers && mMarkersFilled < mMarkerNum) {
        u32 id = 0, position = 0;
        // Two hexadecimal digits of id, then up to eight of position: "01000012C0" is marker 1 at
        // 0x12C0, frame 4800.
        commentNumber(v, 16, 2, &id);
        if (v.size() > 2)
            commentNumber(v.substr(2), 16, 8, &position);
        mpMarkers[mMarkersFilled++] = Marker{static_cast<u8>(id), position};
    }
    return true;
}

bool rSoundSourceOggVorbis::openDecoder(OggDecoderState& decoder) {
    if (decoder.isOpen() || !decoder.mpFile)
        return false;
    lock();
    bool ok = beginReadHeld();
    if (ok) {
        decoder.mPosition = 0;
        // libvorbisfile keeps the pointer to this reader for as long as the file is open, so it
        // lives in the decoder, not on the stack; the decoder cannot be copied, which keeps both
        // addresses valid.
        decoder.mReader = Reader{this, &decoder.mPosition};
        ok = ov_open_callbacks(&decoder.mReader, decoder.mpFile, nullptr, 0, kOggCallbacks) >= 0;
        if (!ok) {
            ov_clear(decoder.mpFile);
            endReadHeld();
        }
    }
    // Set last: mpSource is what marks the decoder open, and the read begun above then stays open
    // until closeDecoder.
    if (ok)
        decoder.mpSource = this;
    unlock();
    return ok;
}

void rSoundSourceOggVorbis::closeDecoder(OggDecoderState& decoder) {
    if (decoder.mpSource != this)
        return;
    ov_clear(decoder.mpFile);
    decoder.mpSource = nullptr;
    endRead();
}

void rSoundSourceOggVorbis::seekDecoder(OggDecoderState& decoder, u32 sample) {
    if (decoder.mpSource == this)
        ov_pcm_seek(decoder.mpFile, sample);
}

u32 rSoundSourceOggVorbis::decodeFloat(OggDecoderState& decoder, f32* out, u32 samples) {
    if (decoder.mpSource != this || !out)
        return 0;
    constexpr u32 kPiece = 1024;
    constexpr int kMaxHoles = 64; // a broken stream must not keep the decoder here
    u32 done = 0;
    int holes = 0;
    while (done < samples) {
        float** pcm = nullptr;
        int link = 0;
        const long got =
            ov_read_float(decoder.mpFile, &pcm, static_cast<int>(std::min(kPiece, samples - done)), &link);
        // A hole is a gap in the data that decoding can continue past; 63 are skipped in one call
        // and the 64th falls through to the break.
        if (got == OV_HOLE && ++holes < kMaxHoles)
            continue;
        if (got <= 0)
            break;
        // A chained stream may change its channel count; the buffer keeps the source's.
        const vorbis_info* info = ov_info(decoder.mpFile, link);
        const u32 channels = std::min<u32>(mChannels, info ? static_cast<u32>(info->channels) : 0);
        f32* frame = out + size_t{done} * mChannels;
        for (long i = 0; i < got; ++i, frame += mChannels) {
            for (u32 c = 0; c < channels; ++c)
                frame[c] = pcm[c][i];
        }
        done += static_cast<u32>(got);
    }
    return done;
}

bool rSoundSourceOggVorbis::decodeBlock(DecodeRequest* request) {
    if (!request || !request->mpBuffer || !request->mpDecoder || request->mpDecoder->mpSource != this ||
        mChannels == 0)
        return false;
    OggDecoderState& decoder = *request->mpDecoder;
    request->mDecoded = 0;
    // This must already be where the decoder stands: only the loop jump at the end seeks.
    u32 position = request->mPosition;
    if (position >= mSamples)
        return true;
    // A loop end of -1 becomes 4294967295, so the end is mSamples and the jump below does not
    // happen.
    const u32 end = std::min(static_cast<u32>(mLoopEnd), mSamples);
    // Counted in 4-byte floats, because the floats are decoded into this same buffer: 0x20000
    // bytes hold 16384 stereo frames, and the 16-bit result fills only half.
    u32 frames = request->mBufferBytes / (mChannels * 4);
    frames = position < end ? std::min(frames, end - position) : 0;
    if (frames > 0) {
        std::memset(request->mpBuffer, 0, request->mBufferBytes);
        const u32 got = decodeFloat(decoder, static_cast<f32*>(request->mpBuffer), frames);
        if (got == 0)
            return false;
        position += got;
        request->mDecoded = got;
        // In place, through bytes: sample i lands at or before float i, which is read already.
        u8* bytes = static_cast<u8*>(request->mpBuffer);
        // Covers the frames asked for, not the ones got; after a short decode the rest are the
        // zeros set above.
        const u32 count = mChannels * frames;
        for (u32 i = 0; i < count; ++i) {
            f32 value;
            std::memcpy(&value, bytes + size_t{4} * i, 4);
            const s16 sample = static_cast<s16>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
            std::memcpy(bytes + size_t{2} * i, &sample, 2);
        }
    }
    // Looping 4800 to 19200 in stereo with a 0x20000-byte buffer, the first call gives 16384
    // frames, the second only 2816, reaching 19200, and the next call goes on from 4800.
    if (position == static_cast<u32>(mLoopEnd)) {
        seekDecoder(decoder, static_cast<u32>(mLoopStart));
        position = static_cast<u32>(mLoopStart);
    }
    request->mPosition = position;
    return true;
}
