/*
 * Forwards group begin and end calls to the installed primitive system, answering 1 when that
 * system or the context is missing; the end call turns adjacent sub-contexts into the pointer
 * array the system takes.
 */
#include "engine/view/primitive_groups.h"

#include "engine/render/draw/draw_context.h"
#include "engine/view/primitive_system.h"

#include <algorithm>

namespace {

constexpr u32 kNoPrimitiveSystem = 1;

} // namespace

u32 beginPrimGroup(cDraw* context, bool allContexts, u8 value) {
    sPrimitive* primitive = sPrimitive::spInstance;
    if (!primitive || !context)
        return kNoPrimitiveSystem;
    return static_cast<u32>(primitive->pushGroup(context, nullptr, allContexts, value));
}

u32 endPrimGroup(cDraw* context, cDraw* subContexts, u32 count) {
    sPrimitive* primitive = sPrimitive::spInstance;
    if (!primitive || !context)
        return kNoPrimitiveSystem;
    // The system draws a run per sub-context and never more runs than it has lists.
    cDraw* contexts[sPrimitive::kListCount] = {};
    const u32 used = std::min(count, sPrimitive::kListCount);
    for (u32 i = 0; subContexts && i < used; ++i)
        contexts[i] = &subContexts[i];
    // Without sub-contexts a non-zero count still merges the lists, and the runs then draw into
    // `context`.
    return static_cast<u32>(primitive->drawGroup(context, subContexts ? contexts : nullptr, used));
}
