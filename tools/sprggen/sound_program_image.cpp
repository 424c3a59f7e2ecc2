#include "tools/sprggen/sound_program_image.h"

#include "tools/smplgen/tone_layout.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace sprggen {
namespace {

constexpr u32 kFileBytes = 0x14000; // ROM, free RAM range, bank 0
constexpr u32 kDirectory = 0x4000;
constexpr u32 kSampleTable = 0x3D00;
constexpr u32 kInstrumentTable = 0x8100; // bank 0; the envelope records lie at 0x8000
constexpr u32 kSequences = 0x8200;
constexpr u32 kUnitPitch = 8160;           // one sample per output sample
constexpr u32 kUnitIndex = 72;             // the pitch table's entry that plays a sample at its rate
constexpr u32 kRootBias = kUnitIndex - 59; // n = note + 59 − root
constexpr u32 kFullLevel = 127;
constexpr u32 kFirstNote = 69;
constexpr u16 kMelodyVolume = 0x3000;  // track volume of the melody
constexpr u32 kSustainLevelIndex = 96; // of the melody's envelope, in the level table

constexpr u16 levelWord(u32 index) {
    return index >= kFullLevel ? 0xFFFF : static_cast<u16>(index * 516);
}

class Image {
public:
    Image() : mBytes(kFileBytes, 0) {}
    void byte(u32 at, u32 v) { mBytes[fileOffset(at)] = static_cast<u8>(v); }
    void word(u32 at, u32 v) { // little-endian
        byte(at, v);
        byte(at + 1, v >> 8);
    }
    void wordBe(u32 at, u32 v) {
        byte(at, v >> 8);
        byte(at + 1, v);
    }
    std::vector<u8> take() { return std::move(mBytes); }

private:
    // Sound-data addresses: the ROM as it is, 0x8000 on at file offset + 0x8000.
    static u32 fileOffset(u32 at) { return at < 0x8000 ? at : at + 0x8000; }
    std::vector<u8> mBytes;
};

// Appends sequence bytes at a 24-bit data address.
class Writer {
public:
    Writer(Image& image, u32 at) : mImage(image), mAt(at) {}
    u32 at() const { return mAt; }
    Writer& put(std::initializer_list<u32> bytes) {
        for (u32 b : bytes)
            mImage.byte(mAt++, b);
        return *this;
    }
    // A note of length index `length` (1-7): octave base 12 × octave, note part 1-12.
    Writer& note(u32 length, u32 note) {
        const u32 octave = (note - 1) / 12;
        return put({0x09, octave, length << 5 | (note - 12 * octave)});
    }
    Writer& rest(u32 length) { return put({length << 5}); }
    // Jump back to `target`.
    Writer& jumpTo(u32 target) {
        put({0x16});
        const s32 offset = static_cast<s32>(target) - static_cast<s32>(mAt + 2);
        return put({(static_cast<u32>(offset) >> 8) & 0xFF, static_cast<u32>(offset) & 0xFF});
    }

private:
    Image& mImage;
    u32 mAt;
};

void writeTables(Image& im) {
    // Chip start-up: every voice's pan at the centre, then the end register.
    for (u32 i = 0; i < 11; ++i) {
        im.byte(0x00D5 + i, 0x80 + i);
        im.word(0x00E1 + 2 * i, 0x120);
    }
    im.byte(0x00D5 + 11, 0xE3);
    // After a music change: a fade-in to the full level (its rate comes from the request).
    im.byte(0x03D5, 0xFF);
    im.byte(0x03D6, 0x06);
    im.byte(0x03D7, 2 * kFullLevel);

    // Durations: set 0 from a 64th (33) to a bar (2128, 66.5 track steps at tempo 32); set 1 dotted.
    constexpr u16 kLengths[8] = {0, 33, 66, 133, 266, 532, 1064, 2128};
    for (u32 set = 0; set < 4; ++set)
        for (u32 i = 0; i < 8; ++i)
            im.word(0x1230 + 16 * set + 2 * i, set == 1 ? kLengths[i] * 3 / 2 : kLengths[i]);
    for (u32 o = 0; o < 16; ++o)
        im.byte(0x1260 + o, o < 9 ? 12 * o : 96);

    // Pitch: entry n plays 2^((n − 72) / 12) samples a step; a fraction of a semitone adds a
    // per-semitone table entry shifted by the octave.
    auto pitchOf = [](f64 n) { return kUnitPitch * std::pow(2.0, (n - kUnitIndex) / 12.0); };
    for (u32 n = 0; n < 108; ++n) {
        im.byte(0x2145 + n, n / 12);
        im.word(0x21BA + 2 * n, static_cast<u32>(std::lround(pitchOf(n))));
    }
    for (u32 s = 0; s < 9; ++s)
        im.byte(0x21B1 + s, 12 * s);
    for (u32 semi = 0; semi < 12; ++semi)
        for (u32 f = 0; f < 256; ++f)
            im.byte(0x2292 + 256 * semi + f,
                    static_cast<u32>(std::lround(pitchOf(semi + f / 256.0) - pitchOf(semi))));

    for (u32 i = 0; i < 128; ++i) {
        im.word(0x2E92 + 2 * i, i * 0x100);    // track volumes
        im.word(0x2F92 + 2 * i, levelWord(i)); // levels
    }
    for (u32 i = 0; i < 64; ++i) {
        im.word(0x3092 + 2 * i, i * 0x400); // attack rates
        im.word(0x3112 + 2 * i, i * 0x40);  // decay and release rates
        im.word(0x3192 + 2 * i, i * 0x100); // LFO rates
        im.word(0x3292 + 2 * i, i * 8);     // pitch LFO depths
        im.word(0x3392 + 2 * i, i * 0x400); // volume LFO depths
        im.word(0x3492 + 2 * i, i * 8);     // tempos
    }
    im.byte(0x3C00, kFullLevel);
    im.word(0x3C01, kDirectory);
    im.word(0x3C03, kSampleTable);
    im.word(0x3C05, kInstrumentTable);

    for (u32 t = 0; t < smplgen::kToneCount; ++t) {
        const smplgen::ToneLayout& tone = smplgen::kTones[t];
        const u32 at = kSampleTable + 8 * t;
        im.byte(at, tone.bank);
        im.wordBe(at + 1, tone.start);
        im.wordBe(at + 3, tone.loopStart);
        im.wordBe(at + 5, tone.end);
        im.byte(at + 7, tone.rootNote - kRootBias);
    }
    // Envelopes: 0 held (instant attack, short decay to the sustain level, no sustain decay), 1
    // percussive (decays to nothing).
    const u8 kEnvelopes[2][5] = {{63, 40, kSustainLevelIndex, 0, 16}, {63, 4, 0, 0, 32}};
    for (u32 e = 0; e < 2; ++e)
        for (u32 i = 0; i < 5; ++i)
            im.byte(0x8000 + 8 * e + i, kEnvelopes[e][i]);
    // Instruments: sample, detune, envelope.
    const u8 kInstruments[4][3] = {{smplgen::kSineTone, 0, 0},
                                   {smplgen::kSquareTone, 0, 0},
                                   {smplgen::kBlipTone, 0, 1},
                                   {smplgen::kNoiseTone, 0, 1}};
    for (u32 i = 0; i < 4; ++i) {
        im.word(kInstrumentTable + 4 * i, kInstruments[i][0]);
        im.byte(kInstrumentTable + 4 * i + 2, kInstruments[i][1]);
        im.byte(kInstrumentTable + 4 * i + 3, kInstruments[i][2]);
    }
    im.wordBe(kDirectory, kSoundCount);
    im.byte(kDirectory + 2, kFullLevel);
    im.byte(kDirectory + 3, kFullLevel);
}

void setSound(Image& im, u32 number, u32 header) {
    const u32 at = kDirectory + 6 + 4 * number;
    im.byte(at, header >> 16);
    im.wordBe(at + 1, header & 0xFFFF);
}

// A header with the given tracks; returns the address after it.
u32 header(Image& im, u32 at, u32 priority, std::initializer_list<std::pair<u32, u32>> tracks) {
    im.byte(at, priority);
    for (auto [k, offset] : tracks)
        im.wordBe(at + 1 + 2 * k, offset);
    return at + 33;
}

u32 writeMusic(Image& im, u32 at) {
    const u32 head = at;
    const u32 melody = header(im, head, 0, {});
    Writer m(im, melody);
    m.put({0x05, 4, 0x06, 0xE0, 0x08, 0, 0x07, kMelodyVolume >> 8, 0x1C, 0, 0});
    m.note(7, kFirstNote); // bar 0: one held A4
    constexpr u32 kArpeggio[4] = {69, 73, 76, 81};
    for (u32 cue = 1; cue <= kLastCue; ++cue) {
        m.put({0x1C, 0, cue});
        for (u32 i = 0; i < 4; ++i)
            m.note(5, kArpeggio[(i + cue) % 4] - (cue % 2 ? 0 : 5));
    }
    const u32 tail = m.at();
    for (u32 i = 0; i < 4; ++i)
        m.note(5, kArpeggio[i]);
    m.jumpTo(tail);

    Writer b(im, m.at());
    const u32 bass = b.at();
    b.put({0x06, 0xC0, 0x08, 1, 0x07, 0x18});
    b.rest(7);
    const u32 loop = b.at();
    for (u32 n : {45u, 45u, 40u, 43u})
        b.note(6, n);
    b.jumpTo(loop);
    header(im, head, 0, {{0, melody - head}, {1, bass - head}});
    setSound(im, kMusicSound, head);
    return b.at();
}

u32 writeEffect(Image& im, u32 at, u32 number, u32 priority, u32 track, u32 instrument,
                std::initializer_list<u32> notes) {
    const u32 head = at;
    Writer w(im, header(im, head, priority, {}));
    const u32 start = w.at();
    w.put({0x05, 24, 0x06, 0xC0, 0x08, instrument, 0x07, 0x20});
    for (u32 n : notes)
        w.note(3, n);
    w.put({0x17});
    header(im, head, priority, {{track, start - head}});
    setSound(im, number, head);
    return w.at();
}

} // namespace

std::vector<u8> buildSoundProgramImage() {
    Image im;
    writeTables(im);
    u32 at = writeMusic(im, kSequences);
    at = writeEffect(im, at, 0x080, 10, 15, 2, {88, 93});     // coin, side 1
    at = writeEffect(im, at, 0x081, 10, 15, 2, {88, 95});     // coin, side 2
    at = writeEffect(im, at, 0x0C0, 8, 14, 2, {84});          // cursor
    at = writeEffect(im, at, 0x0C1, 12, 14, 2, {81, 88});     // decided
    at = writeEffect(im, at, 0x0A1, 12, 13, 2, {76, 81, 88}); // start
    return im.take();
}

} // namespace sprggen
