#include "engine/app/unit/unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/tone/tone_map_control.h"

// The scene system's tone map of a view. It lives with the tone-map control because it calls the
// control's own operation, which the render library below cannot see.

void sScene::applyToneMap(cDraw* ctx) {
    const u32 view = ctx->mDrawMode;
    uToneMapControl* chosen = nullptr;
    cUnit* const* objects = getBucketObjects(kSceneToneMap);
    const u32 count = getBucket(kSceneToneMap).mCount;
    for (u32 i = 0; i < count; ++i) {
        cUnit* object = objects[i];
        if (object == nullptr || !isDrawable(object))
            continue;
        if ((object->getDrawMode() & ctx->mViewMask) == 0)
            continue;
        if (view >= uToneMapControl::kViews || ((object->getDrawView() >> view) & 1u) == 0)
            continue;
        // Only a control has the operation; another unit that reports category 6 is passed over.
        if (auto* control = dynamic_cast<uToneMapControl*>(object))
            chosen = control;
    }
    if (chosen != nullptr)
        chosen->applyToneMap(ctx);
    else
        writeNeutralToneMap(ctx);
}
