#pragma once

#include "engine/sound/source/sound_source.h"

struct OggVorbis_File;
class rSoundSourceOggVorbis;

// The decoder of one reader of an Ogg Vorbis source, owned by whoever decodes (a stream voice).
// Each decoder reads the file at a position of its own, so several may share one source.
class OggDecoderState {
public:
    OggDecoderState();
    // Closes the decoder when it is still open.
    ~OggDecoderState();
    OggDecoderState(const OggDecoderState&) = delete;
    OggDecoderState& operator=(const OggDecoderState&) = delete;

    bool isOpen() const { return mpSource != nullptr; }
    OggVorbis_File* file() const { return mpFile; }

    // What the decoder's read callbacks read from; valid while open.
    struct Reader {
        rSoundSource* source = nullptr;
        u32* position = nullptr;
    };

private:
    friend class rSoundSourceOggVorbis;
    OggVorbis_File* mpFile;
    rSoundSourceOggVorbis* mpSource = nullptr; // while open
    u32 mPosition = 0;                         // byte position of the decoder's reads
    Reader mReader;
};

// An Ogg Vorbis sound ("sngw"): loop points, markers, period table and version in the Vorbis
// comments ("LoopStart=", "LoopEnd=", "Ver=", "PeriodNum=", "P=", "Time=", "MarkerNum=", "M=").
class rSoundSourceOggVorbis : public rSoundSourcePC {
    DV_DECLARE_CLASS(rSoundSourceOggVorbis)
public:
    // One entry of the period table read by the pitch shifter.
    struct Period {
        s32 position; // sample frame
        s32 length;   // samples
    };

    rSoundSourceOggVorbis();
    ~rSoundSourceOggVorbis() override;

    const char* getExt() override { return "sngw"; }
    // True when the nominal bit rate is the one of quality column `level` (1-10) for the channel
    // count, or when `level` is 0 and the rate is in no column.
    bool isQualityLevel(s32 level) override;
    // Opens the stream once to read its facts and comments; false (one log line) for a stream
    // libvorbisfile refuses, a missing or other version than "Ver=1", or no memory for the markers.
    bool parseHeader() override;
    // Decodes up to the buffer's worth of frames (stopping at the loop end), as 16-bit samples
    // (x 32767, truncated); at the loop end the decoder goes back to the loop start.
    bool decodeBlock(DecodeRequest* request) override;

    // A decoder for the caller, reading from the start of the file; false when it cannot open.
    bool openDecoder(OggDecoderState& decoder);
    void closeDecoder(OggDecoderState& decoder);
    void seekDecoder(OggDecoderState& decoder, u32 sample);
    // Up to `samples` frames as interleaved floats into `out`; the frames written.
    u32 decodeFloat(OggDecoderState& decoder, f32* out, u32 samples);

    u32 getPeriodCount() const { return mPeriodCount; }
    const Period* getPeriods() const { return mpPeriods; }

private:
    // Takes one comment's key and value; false when the load must fail (after one log line).
    bool takeComment(const char* text, u32 length);
    void dropPeriods();

    u32 mPeriodCount = 0;
    Period* mpPeriods = nullptr;
    u32 mPeriodsFilled = 0;
    u32 mMarkersFilled = 0;
    u32 mCommentCount = 0; // of the stream being parsed
};
