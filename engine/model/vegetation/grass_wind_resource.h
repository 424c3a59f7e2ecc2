#pragma once

// The grass-wind animation ("grw"): key-framed curves in [0, 1], each naming an f32 property of a
// grass effect unit and mapped onto [mMin, mMax] there, with the animation's length, its end
// behaviour (loop or die), the unit kind it was made for and the priority it gives that unit.
// The resource is only read while it plays; the player (grass_effect.h) binds and drives it.

#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/text/dv_string.h"

class rGrassWind : public cResource {
    DV_DECLARE_CLASS(rGrassWind)
public:
    static constexpr u32 kMagic = 0x00575247; // "GRW\0"
    static constexpr u16 kVersion = 3396;
    static constexpr u32 kMaxNameLength = 255; // the name buffer holds 256 bytes with the NUL

    // One curve: a name and K key words, ascending in frame. A key word holds the frame in bits
    // 17-31 and a 16-bit fraction in bits 1-16.
    class cParamSet : public DvObject {
        DV_DECLARE_CLASS(cParamSet)
    public:
        static constexpr u32 kMaxFrame = 0x7FFF;

        explicit cParamSet(const char* name = "");
        // Frees the keys.
        ~cParamSet() override;
        cParamSet(const cParamSet&) = delete;
        cParamSet& operator=(const cParamSet&) = delete;

        void registerProperties(DvPropertyList* list) override;
        // L, the name with its NUL, mMax, mMin, K and the keys. False when the stream takes fewer
        // bytes than given.
        virtual bool save(DvStream* stream);
        // The record as save writes it. False (the set unchanged) for a name longer than
        // kMaxNameLength, a key count past the bytes the stream still has, a short read or no
        // memory for the keys.
        virtual bool load(DvStream* stream);
        // Every set in memory is whole: the resource writes them all.
        virtual bool isValid() { return true; }

        // The curve at frame time `time`, in [0, 1]: 0 without keys, the first key's value before
        // it, the last key's from it on, linear between (with the untruncated time) otherwise.
        f32 evaluate(f32 time) const;

        // Replaces the keys with `count` copies from `keys` (null keys: zero words). False, and
        // nothing changed, when no memory is given.
        bool setKeys(const u32* keys, u32 count);

        static u32 keyFrame(u32 key) { return key >> 17; }
        static u32 keyValueBits(u32 key) { return (key >> 1) & 0xFFFFu; }
        // 0 for 0, 1 for 65535.
        static f32 keyValue(u32 key);
        static u32 makeKey(u32 frame, u32 value16) { return (frame << 17) | ((value16 & 0xFFFFu) << 1); }

        DvString mName;
        f32 mMax = 1.0f;
        f32 mMin = 0.0f;
        u32 mParamNum = 0;
        u32* mpParams = nullptr; // from the class allocator, 16-byte aligned

    private:
        void freeKeys();
    };

    // mAttr 0x12; mDTI names uGrassWindDirection.
    rGrassWind();
    // Deletes every parameter set.
    ~rGrassWind() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "grw"; }
    // Appends the file's sets behind those already held and takes its header fields. A wrong magic
    // or version, a bad set or a file cut short gives false and changes nothing.
    bool load(DvStream* stream) override;
    // The header and every valid set, in array order. False when the stream takes fewer bytes.
    bool save(DvStream* stream) override;

    u32 getParamSetNum() const { return mParamSetArray.getLength(); }
    // Null past the count.
    cParamSet* getParamSet(u32 index) const { return static_cast<cParamSet*>(mParamSetArray.getAt(index)); }
    // Takes ownership of `set` (appended last). False, and `set` not taken, when no memory is given.
    bool addParamSet(cParamSet* set);

    DvArray mParamSetArray; // does not auto-delete: the destructor deletes the sets
    u32 mMaxFrame = 100;
    u32 mDTI;
    bool mLoop = false;
    bool mAutoDeath = false;
    u32 mPriority = 127;
};
