#pragma once

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"
#include "engine/sound/tables/sound_request.h"

// Distance curves ("scsr"): numbered entries, each naming up to three curves (direct, send, LFE)
// that map a distance and a direction to a gain. The file is kept as one image; every table is
// checked against it at load.
//
// Threads: loaded by the resource manager, then read by the sound update thread without locks.
class rSoundCurveSet : public cResource {
    DV_DECLARE_CLASS(rSoundCurveSet)
public:
    static constexpr u32 kMagic = 0x52534353; // "SCSR"
    static constexpr u32 kVersion = 1;
    static constexpr u32 kHeaderBytes = 16;
    static constexpr u32 kCurveHeaderBytes = 28;

    struct Entry {
        u16 reserved;
        s16 curve[3]; // direct, send, LFE; below 0 none
    };
    struct Curve {
        u32 count[2]; // points of the front and of the rear half
        f32 maxDistance;
        f32 startValue[2];
        f32 endValue[2];
    };
    struct Point {
        f32 x; // fraction of maxDistance, ascending
        f32 y;
    };

    rSoundCurveSet();
    ~rSoundCurveSet() override;
    const char* getExt() override { return "scsr"; }
    // Refuses (keeping what was loaded before) a short read, a wrong magic or version, and tables
    // or curves that leave the image.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    // 1.0 without an image, for an entry number past the entries or an entry without that curve.
    f32 evaluateDirect(s32 entry, f32 distance, s32 direction) const {
        return evaluateKind(entry, 0, distance, direction);
    }
    f32 evaluateSend(s32 entry, f32 distance, s32 direction) const {
        return evaluateKind(entry, 1, distance, direction);
    }
    f32 evaluateLfe(s32 entry, f32 distance, s32 direction) const {
        return evaluateKind(entry, 2, distance, direction);
    }
    // `direction` 2048 and on is the rear half.
    static f32 evaluateCurve(const Curve& curve, const Point* points, f32 distance, s32 direction);

    u32 getEntryCount() const { return mEntryCount; }
    u32 getCurveCount() const { return mCurveCount; }

private:
    f32 evaluateKind(s32 entry, u32 kind, f32 distance, s32 direction) const;
    void freeImage();

    u8* mpImage = nullptr;
    u32 mImageSize = 0;
    u32 mEntryCount = 0;
    u32 mCurveCount = 0;
    const Entry* mpEntries = nullptr;
    const u32* mpCurveOffsets = nullptr; // checked offsets into the image
};
static_assert(sizeof(rSoundCurveSet::Entry) == 8);
static_assert(sizeof(rSoundCurveSet::Curve) == rSoundCurveSet::kCurveHeaderBytes);

// Numbered directional curves ("sdsr"): a linear factor at an angle given as a fraction of pi.
class rSoundDirectionalSet : public cResource {
    DV_DECLARE_CLASS(rSoundDirectionalSet)
public:
    static constexpr u32 kMagic = 0x52534453; // "SDSR"
    static constexpr u32 kVersion = 1;
    static constexpr u32 kHeaderBytes = 16;
    static constexpr u32 kNone = 0xFFFFFFFFu;

    struct Entry {
        u32 number;
        u32 curveOffset; // kNone: no curve
    };
    struct Curve {
        u32 elementCount;
        f32 valueAt0;
        f32 valueAt1;
        u32 elementOffset; // kNone: no elements
    };
    struct Element {
        f32 position;
        f32 value;
    };

    rSoundDirectionalSet();
    ~rSoundDirectionalSet() override;
    const char* getExt() override { return "sdsr"; }
    // Refuses (keeping what was loaded before) a short read, a wrong magic or version, and tables
    // or elements that leave the image.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    // The curve `number` at x (0 straight ahead, 1 behind); 1.0 for a number no entry has.
    f32 evaluate(u32 number, f32 x) const;

    u32 getEntryCount() const { return mEntryCount; }
    const SoundNumberIndex& getNumberIndex() const { return mNumberIndex; }

private:
    const Curve* curveOf(const Entry& entry) const;
    const Element* elementsOf(const Curve& curve) const;
    void freeImage();

    u8* mpImage = nullptr;
    u32 mImageSize = 0;
    u32 mEntryCount = 0;
    u32 mCurveCount = 0;
    const Entry* mpEntries = nullptr;
    SoundNumberIndex mNumberIndex{&sDTI};
};

// A speaker setting's directional curve at the cosine of the angle between the speaker's facing
// and the direction to the listener; values in dB become gains.
f32 evaluateDirectionalCurve(const rSoundRequest::DirectionalCurve& curve,
                             const rSoundRequest::DirectionalElement* elements, f32 cosine);
// Channel `channel` of `set` in listener space (out[0..2]) and its directional gain (out[3]).
// Without a set or past its speakers: the origin and gain 1. A coordinate mode other than 0-2
// counts as 0.
void evaluateSpeaker(f32 out[4], const rSoundRequest::SpeakerTables* tables,
                     const rSoundRequest::SpeakerSet* set, u32 channel, const Matrix44& worldToListener,
                     const Matrix44& emitterToWorld);
