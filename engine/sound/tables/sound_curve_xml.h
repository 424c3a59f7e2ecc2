#pragma once

// The editable XML forms of the sound's curves and speaker settings: a distance curve ("scvr.xml"),
// up to four directional curves ("sdcr.xml") and a speaker setting ("sssr.xml"). Plain object graphs
// read and written by the object serializer; the sound system itself plays only the binary sets.
//
// Threads: resources of the resource manager, used by tools on one thread.

#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/math/math_types.h"

class rSoundCurveXml : public cResource {
    DV_DECLARE_CLASS(rSoundCurveXml)
public:
    static constexpr u32 kMaxPoints = 32;
    static constexpr const char* kRootName = "SoundCurve";

    // One point in between: `mDistance` a fraction of the curve's maximum distance, `mValue` in dB.
    class Element : public DvObject {
        DV_DECLARE_CLASS(Element)
    public:
        void registerProperties(DvPropertyList* list) override;
        f32 mDistance = 0.0f;
        f32 mValue = 0.0f;
    };

    class Curve : public DvObject {
        DV_DECLARE_CLASS(Curve)
    public:
        // The values at distance 0 and at the maximum distance (dB) and the owned points in between.
        struct Half {
            f32 zeroDistValue = 0.0f;
            f32 maxDistValue = -96.0f;
            DvArray points;
        };
        Curve();
        ~Curve() override;
        void registerProperties(DvPropertyList* list) override;
        Element* point(u32 half, u32 i) const {
            return static_cast<Element*>(mElements[half].points.getAt(i));
        }

        f32 mMaxDistance = 1000.0f;
        Half mElements[2];
    };

    rSoundCurveXml();
    ~rSoundCurveXml() override = default;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "scvr.xml"; }
    // False when the serializer refuses the document (what was read so far stays), or when a point
    // list holds more than kMaxPoints points or an entry that is no point (both lists emptied).
    bool load(DvStream* stream) override;
    // Distances past 1 are written as 1; the points keep their own values.
    bool save(DvStream* stream) override;
    // Empties both point lists.
    void unload() override;

    bool mEnable = false;
    Curve mCurve;
};

class rSoundDirectionalCurveXml : public cResource {
    DV_DECLARE_CLASS(rSoundDirectionalCurveXml)
public:
    static constexpr u32 kCurves = 4;
    static constexpr const char* kRootName = "SoundDirectionalCurve";

    class Element : public DvObject {
        DV_DECLARE_CLASS(Element)
    public:
        void registerProperties(DvPropertyList* list) override;
        f32 mAngle = 0.0f;
        f32 mValue = 0.0f;
    };

    class Curve : public DvObject {
        DV_DECLARE_CLASS(Curve)
    public:
        Curve();
        ~Curve() override;
        void registerProperties(DvPropertyList* list) override;
        Element* element(u32 i) const { return static_cast<Element*>(mElements.getAt(i)); }

        DvArray mElements; // owned
        f32 mZeroRadianValue = 0.0f;
        f32 mPiRadianValue = 0.0f;
        bool mEnable = false;
    };

    // Four empty curves.
    rSoundDirectionalCurveXml();
    ~rSoundDirectionalCurveXml() override;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "sdcr.xml"; }
    // False when the serializer refuses the document (what was read so far stays), or when the curve
    // list or an element list holds an entry of another class or none (then four empty curves).
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Empties the first curve's element list.
    void unload() override;

    Curve* curve(u32 i) const { return static_cast<Curve*>(mCurves.getAt(i)); }
    DvArray mCurves; // owned

private:
    void makeDefaultCurves();
};

class rSoundSpeakerSetXml : public cResource {
    DV_DECLARE_CLASS(rSoundSpeakerSetXml)
public:
    static constexpr u32 kSpeakers = 6;
    static constexpr const char* kRootName = "SoundSpeakerSet";

    rSoundSpeakerSetXml();
    // Releases the six curve references.
    ~rSoundSpeakerSetXml() override;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "sssr.xml"; }
    // False when the serializer refuses the document (what was read so far stays), or when it names
    // more than six speakers or a curve of another class (that reference is dropped).
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;

    // The counted reference of speaker i; null passes none. Ignored past the six.
    void setDirectionalCurve(u32 i, rSoundDirectionalCurveXml* curve);
    rSoundDirectionalCurveXml* getDirectionalCurve(u32 i) const {
        return i < kSpeakers ? static_cast<rSoundDirectionalCurveXml*>(mpDirectionalCurve[i]) : nullptr;
    }

    u32 mCoordinate = 0; // 0 listener space, 1 world space, 2 the emitter's space
    u32 mSpeakerSetting = 0;
    Vector3 mSpeakerPosition[kSpeakers] = {};
    Vector3 mSpeakerOrientation[kSpeakers] = {}; // radians about x, y and z

private:
    cResource* mpDirectionalCurve[kSpeakers] = {}; // counted
};
