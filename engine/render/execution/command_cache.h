#pragma once

// A command cache: draw commands a unit recorded once, kept so that later frames replay them
// without recording them again. The cache copies the commands and the state records they name into
// one block of its own (records shared by consecutive draws once), remembers which parameter
// values are patched from the context at replay, and keeps a checksum of the bindings of the
// shader-function parameters the captured shaders depend on. Replay copies the block into the
// frame's command memory, patches the values and adds one key per enabled draw.

#include "engine/app/draw_resource.h"
#include "engine/render/draw/draw_records.h"

class cDraw;

namespace nDraw {

class CommandCache : public Resource {
    DV_DECLARE_CLASS(CommandCache)
public:
    static constexpr u32 kMaxBindings = 32;
    static constexpr u32 kMaxTracked = 64;

    struct CachedKey {
        u32 key;
        u32 offset; // of the command in the block
    };
    struct Binding {
        u32 word = 0;             // bit 0 the target record (never made by capture), 1-12 slot, 13-31 count
        u32* mpEntries = nullptr; // byte offsets in the block of the value words to patch
    };

    // An empty cache (no keys).
    CommandCache() = default;
    ~CommandCache() override;

    // A cache of the captured keys (their commands in the frame's command memory at `commandBase`)
    // with the context's parameter slots; null when the capture does not fit one (more than 32
    // patched parameters or 64 tracked slots, a sequence number at or past the key count) or
    // memory runs out. `keys` are not changed.
    static CommandCache* capture(const DrawSortKey* keys, u32 count, const u8* commandBase,
                                 const ShaderParamSlot* slots);

    // The tracked slots' current tags give the stored checksum.
    bool isValid(const ShaderParamSlot* slots) const;
    // Adds the enabled draws to the context; false when a patched slot holds null.
    bool replay(cDraw* context);

    u32 drawCount() const { return mDrawCount; }
    u32 trackedCount() const { return mCounts & 0x3FFFFFFu; }
    u32 bindingCount() const { return mCounts >> 26; }
    u32 trackedSlot(u32 i) const { return mTracked[i]; }
    const Binding& binding(u32 i) const { return mBindings[i]; }
    u32 checksum() const { return mChecksum; }
    u32 blockSize() const { return mBlockSize; }
    const u8* block() const { return mpBlock; }
    // The cached command of key `i` (in the cache's own block).
    const u8* command(u32 i) const { return mpBlock + mpKeys[i].offset; }
    // A draw is replayed only while the bit of its command's sequence number is set.
    void setEnabled(u32 sequence, bool on);
    bool isEnabled(u32 sequence) const;

private:
    u32 computeChecksum(const ShaderParamSlot* slots) const;
    bool track(u32 handle, const ShaderParamSlot* slots, u32 depth, u8* visited);

    u8* mpBlock = nullptr;
    u32 mBlockSize = 0;
    u32 mBlockTop = 0;
    CachedKey* mpKeys = nullptr;
    u32 mKeyCount = 0;
    Binding mBindings[kMaxBindings];
    u16 mTracked[kMaxTracked] = {};
    u32 mDrawCount = 0;
    u32 mCounts = 0; // bits 0-25 tracked slots, 26-31 binding records
    u32* mpEnableMask = nullptr;
    u32 mChecksum = 0;
};

} // namespace nDraw
