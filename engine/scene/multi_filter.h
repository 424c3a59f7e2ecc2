#pragma once

// Multi filters: one post-process unit per view and kind that collects, every frame, the requests
// of particle filter generators for one kind of screen effect (radial blur, colour correction, god
// rays, bloom), ranks them and draws the best few with the kind's own draw. A multi filter that
// goes a frame without requests removes itself.

#include "engine/render/effect_system.h"
#include "engine/scene/bloom_filter.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/god_rays_filter.h"
#include "engine/scene/radial_blur.h"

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
    // Fills the next entry from `request`; false when every entry of this frame is used.
    bool addEntry(const FilterRequestOf<Param>& request);

    // The kind's resource steps.
    virtual void setUpParam(Param& param) = 0;
    virtual void releaseResources(Param& param) = 0;
    virtual bool hasResources(const Param& param) const = 0;
    virtual void assignParam(Param& to, const Param& from) = 0;
    virtual void createResources(Param& param) = 0;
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

protected:
    void setUpParam(RadialBlurParam& p) override { p.reset(); }
    void releaseResources(RadialBlurParam& p) override { p.releaseTextures(); }
    bool hasResources(const RadialBlurParam& p) const override { return p.hasTextures(); }
    void assignParam(RadialBlurParam& to, const RadialBlurParam& from) override { to.assign(from); }
    void createResources(RadialBlurParam& p) override { p.createTextures(sDTI.name()); }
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

protected:
    void setUpParam(GodRaysParam& p) override { p.reset(); }
    void releaseResources(GodRaysParam& p) override { p.releaseTextures(); }
    bool hasResources(const GodRaysParam& p) const override { return p.hasTextures(); }
    void assignParam(GodRaysParam& to, const GodRaysParam& from) override { to.assign(from); }
    void createResources(GodRaysParam& p) override { p.createTextures(sDTI.name()); }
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

protected:
    void setUpParam(ColorCorrectParam& p) override { p.reset(); }
    void releaseResources(ColorCorrectParam& p) override { p.releaseResources(); }
    bool hasResources(const ColorCorrectParam& p) const override { return p.hasToneMap(); }
    void assignParam(ColorCorrectParam& to, const ColorCorrectParam& from) override { to.assign(from); }
    void createResources(ColorCorrectParam& p) override { p.createToneMap(); }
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

protected:
    void setUpParam(BloomParam& p) override { p.setDefaults(); }
    void releaseResources(BloomParam& p) override { p.releaseTargets(); }
    bool hasResources(const BloomParam& p) const override { return p.hasTargets(); }
    void assignParam(BloomParam& to, const BloomParam& from) override { to.copyFrom(from); }
    void createResources(BloomParam& p) override { p.createTargets(sDTI.name()); }
};

// The operations the effect system reaches the multi filters through.
extern const EffectFilterHooks kMultiFilterHooks;
