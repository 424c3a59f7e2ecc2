#pragma once

// Multi filters: one post-process unit per view and kind that collects, every frame, the requests
// of particle filter generators for one kind of screen effect (radial blur, colour correction, god
// rays, bloom), ranks them and draws the best few with the kind's own draw. A multi filter that
// goes a frame without requests removes itself.

#include "engine/render/effect/effect_system.h"
#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/blur/god_rays_filter.h"
#include "engine/scene/blur/radial_blur.h"
#include "engine/scene/tone/color_correct_filter.h"

class rTexture;

// A request of one kind: the header, then the kind's settings record.
template <class Param> struct FilterRequestOf : FilterRequest { Param mParam; };

// One slot of the draw ranking.
struct FilterEntryRank {
    s32 mIndex = -1; // -1: empty
    u32 mPrimaryKey = 0;
    u32 mSecondaryKey = 0;
    s32 mDistance = 0xFFFF;
    u32 mSourceId[3] = {};
    f32 mWeight = 1.0f;
};

// The four best candidates, best first.
struct FilterEntryRanking {
    static constexpr u32 kSlots = 4;
    FilterEntryRank mSlot[kSlots];

    void clear();
    // Before the first slot it beats (primary key, secondary key, smaller distance, weight, source
    // ids, in that order; a tie does not beat); dropped when it beats none.
    void insert(const FilterEntryRank& candidate);
};

class uMultiFilter : public uFilter {
    DV_DECLARE_ABSTRACT_CLASS(uMultiFilter)
public:
    static constexpr u32 kMaxDraw = 4;

    uMultiFilter() = default;
    ~uMultiFilter() override = default;

    void registerProperties(DvPropertyList* list) override;
    // The first move only starts the unit; afterwards a move empties the entry list, or kills the
    // unit when nothing was added since the last one.
    void move() override;
    // Ranks the entries filled since the last move and draws the best mDrawMax, the best last.
    void draw(cDraw* context) override;

    // Frees and reallocates the entries when the count differs.
    void setEntryCount(u32 count);
    // 1-4 (0 gives 1).
    void setDrawMax(u32 count);
    bool hasEntryArray() const { return mpEntries != nullptr; }

    // The kind's operations. allocEntries returns the count it was asked for, also when there is no
    // memory (the array then stays null).
    virtual u32 allocEntries(u32 count) = 0;
    virtual void freeEntries() = 0;
    virtual FilterEntryHeader* getEntry(u32 index) = 0;
    // 0 when the entry is not drawn in this context's view.
    virtual f32 entryWeight(cDraw* context, const FilterEntryHeader* entry) = 0;
    // |plane . p| of the entry's position, truncated.
    virtual s32 entryDistance(const f32 plane[4], u32 index) = 0;
    virtual void drawEntry(cDraw* context, u32 index, f32 factor) = 0;

    u32 mDrawNum = 0;
    u32 mDrawMax = 1;
    u32 mEntry = 0;
    void* mpEntries = nullptr;
    bool mStarted = false;

protected:
    // The common start of every kind's weight: the view masks and the view factor.
    f32 baseWeight(cDraw* context, const FilterEntryHeader* entry) const;
};

// The steps a kind's settings record goes through in an entry: set up, copied from a request, and
// given its resources (named after the filter's class). Most records own textures; the others say
// how they differ.
struct MultiFilterTextureOps {
    template <class P> static void setUp(P& p) { p.reset(); }
    template <class P> static void release(P& p) { p.releaseTextures(); }
    template <class P> static bool hasResources(const P& p) { return p.hasTextures(); }
    template <class P> static void assign(P& to, const P& from) { to.assign(from); }
    template <class P> static void create(P& p, const char* owner) { p.createTextures(owner); }
};

template <class Param> struct MultiFilterParamOps : MultiFilterTextureOps {};

template <> struct MultiFilterParamOps<ColorCorrectParam> : MultiFilterTextureOps {
    static void release(ColorCorrectParam& p) { p.releaseResources(); }
    static bool hasResources(const ColorCorrectParam& p) { return p.hasToneMap(); }
    static void create(ColorCorrectParam& p, const char*) { p.createToneMap(); }
};

template <> struct MultiFilterParamOps<BloomParam> {
    static void setUp(BloomParam& p) { p.setDefaults(); }
    static void release(BloomParam& p) { p.releaseTargets(); }
    static bool hasResources(const BloomParam& p) { return p.hasTargets(); }
    static void assign(BloomParam& to, const BloomParam& from) { to.copyFrom(from); }
    static void create(BloomParam& p, const char* owner) { p.createTargets(owner); }
};

// The entry array of one kind: header and settings record per entry.
template <class Param> class uMultiFilterKind : public uMultiFilter {
public:
    struct Entry {
        FilterEntryHeader mHead;
        Param mParam;
    };

    ~uMultiFilterKind() override { freeEntries(); }

    u32 allocEntries(u32 count) override;
    void freeEntries() override;
    FilterEntryHeader* getEntry(u32 index) override {
        return mpEntries != nullptr ? &entries()[index].mHead : nullptr;
    }
    Entry* entries() { return static_cast<Entry*>(mpEntries); }
    Param* paramOf(u32 index) { return mpEntries != nullptr ? &entries()[index].mParam : nullptr; }

protected:
    using Ops = MultiFilterParamOps<Param>;

    // Fills the next entry from `request`; false when every entry of this frame is used.
    bool addEntry(const FilterRequestOf<Param>& request);
};

class uMultiBlurFilter : public uMultiFilterKind<RadialBlurParam> {
    DV_DECLARE_CLASS(uMultiBlurFilter)
public:
    ~uMultiBlurFilter() override { freeEntries(); }
    static void* operator new(size_t size, size_t alignment) noexcept;

    bool addRequest(const FilterRequestOf<RadialBlurParam>& request, rTexture* mask);
    void freeEntries() override;
    f32 entryWeight(cDraw* context, const FilterEntryHeader* entry) override;
    s32 entryDistance(const f32 plane[4], u32 index) override;
    void drawEntry(cDraw* context, u32 index, f32 factor) override;
};

class uMultiGodRaysFilter : public uMultiFilterKind<GodRaysParam> {
    DV_DECLARE_CLASS(uMultiGodRaysFilter)
public:
    ~uMultiGodRaysFilter() override { freeEntries(); }
    static void* operator new(size_t size, size_t alignment) noexcept;

    bool addRequest(const FilterRequestOf<GodRaysParam>& request) { return addEntry(request); }
    f32 entryWeight(cDraw* context, const FilterEntryHeader* entry) override;
    s32 entryDistance(const f32 plane[4], u32 index) override;
    void drawEntry(cDraw* context, u32 index, f32 factor) override;
};

class uMultiColorCorrectFilter : public uMultiFilterKind<ColorCorrectParam> {
    DV_DECLARE_CLASS(uMultiColorCorrectFilter)
public:
    ~uMultiColorCorrectFilter() override { freeEntries(); }
    static void* operator new(size_t size, size_t alignment) noexcept;

    bool addRequest(const FilterRequestOf<ColorCorrectParam>& request) { return addEntry(request); }
    // Each filled entry's colour matrix from its own correctors.
    void lateMove() override;
    f32 entryWeight(cDraw* context, const FilterEntryHeader* entry) override;
    s32 entryDistance(const f32 plane[4], u32 index) override;
    void drawEntry(cDraw* context, u32 index, f32 factor) override;
};

class uMultiBloomFilter : public uMultiFilterKind<BloomParam> {
    DV_DECLARE_CLASS(uMultiBloomFilter)
public:
    ~uMultiBloomFilter() override { freeEntries(); }
    static void* operator new(size_t size, size_t alignment) noexcept;

    bool addRequest(const FilterRequestOf<BloomParam>& request) { return addEntry(request); }
    f32 entryWeight(cDraw* context, const FilterEntryHeader* entry) override;
    s32 entryDistance(const f32 plane[4], u32 index) override;
    void drawEntry(cDraw* context, u32 index, f32 factor) override;
};

// The operations the effect system reaches the multi filters through.
extern const EffectFilterHooks kMultiFilterHooks;
