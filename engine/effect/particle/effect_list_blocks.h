#pragma once

// The particle code's windows on an effect list's blocks: from a block's body offset to the end of
// the body, read through EffectDataView's checks.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/resource/effect_list.h"

// Empty for offset 0, an offset past the body or no list.
inline EffectDataView effectListBlock(const rEffectList* list, u32 bodyOffset) {
    if (list == nullptr || list->mpBody == nullptr || bodyOffset == 0)
        return EffectDataView();
    return EffectDataView(list->mpBody, list->mBodySize).from(bodyOffset);
}

// A block's sub-block or track at a block-relative offset; empty for 0.
inline EffectDataView subBlock(EffectDataView block, u32 offset) {
    return offset == 0 ? EffectDataView() : block.from(offset);
}

inline Vector4 readVec3(EffectDataView block, u32 at) {
    return {block.f32At(at), block.f32At(at + 4), block.f32At(at + 8), 0.0f};
}
