#pragma once

// The swing parameters a drawing unit embeds to make its geometry sway in the scene's grass winds:
// which winds act (kind mask and group) and how strongly, and for models the swing resources whose
// per-primitive streams and constants the vertex shader reads, with the depth bias of billboard
// shadows. They keep no state between frames: every draw-time result goes into the draw context.

#include "engine/core/classes/object.h"
#include "engine/core/math/geometry_types.h"
#include "engine/core/math/math_types.h"

class cDraw;
class cResource;
class rSwing;
class rTexture;
struct SwingStreamRecord;
namespace nDraw {
class VertexBuffer;
} // namespace nDraw

class cSwing : public DvObject {
    DV_DECLARE_CLASS(cSwing)
public:
    cSwing() = default;
    ~cSwing() override = default;

    void registerProperties(DvPropertyList* list) override;
    // Has no behaviour of its own.
    virtual DvObject* reserved(u32 argument) {
        (void)argument;
        return nullptr;
    }
    virtual f32 getFrequencyFactor() { return mFrequencyFactor; }
    virtual f32 getWeight() { return mWeight; }

    // The wind rows of up to `maximum` winds that reach `box`.
    void applyWind(cDraw* ctx, const Vector3Pair* box, u32 maximum);

    u32 getWindMask() const { return mWindMask; }
    void setWindMask(u32 mask) { mWindMask = mask; }
    u32 getWindGroup() const { return mWindGroup; }
    void setWindGroup(u32 group) { mWindGroup = group; }

    u32 mWindMask = 0xFFFFFFFFu; // shares a bit with a wind's kind word
    u32 mWindGroup = 1;          // shares a bit with a wind's group
    f32 mFrequencyFactor = 1.0f;
    f32 mWeight = 1.0f;
};

// What a swing model unit keeps while it draws one object: the streams of both resources and
// those last bound. The record counts bound the primitive numbers the tables answer.
struct SwingStreams {
    nDraw::VertexBuffer* mpSwingBuffer = nullptr;
    const SwingStreamRecord* mpSwingTable = nullptr;
    const SwingStreamRecord* mpSwingRecord = nullptr;
    u32 mSwingOffset = 0;
    u32 mSwingStride = 0;
    u8 mSwingLayoutFlag = 0;
    nDraw::VertexBuffer* mpAfterBuffer = nullptr;
    const SwingStreamRecord* mpAfterTable = nullptr;
    const SwingStreamRecord* mpAfterRecord = nullptr;
    u32 mAfterOffset = 0;
    u32 mAfterStride = 0;
    u8 mAfterLayoutFlag = 0;
    u32 mSpare = 0;
    u32 mSwingCount = 0;
    u32 mAfterCount = 0;
};

class cSwingModel : public cSwing {
    DV_DECLARE_CLASS(cSwingModel)
public:
    cSwingModel() = default;
    // Releases the three resources.
    ~cSwingModel() override;
    cSwingModel(const cSwingModel&) = delete;
    cSwingModel& operator=(const cSwingModel&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // The swing resource's when one is set.
    f32 getFrequencyFactor() override;

    rSwing* getSwing() const { return mpSwing; }
    rSwing* getAfterSwing() const { return mpAfterSwing; }
    // A reference on the new resource, then the old one released; null releases only.
    void setSwing(rSwing* swing);
    void setAfterSwing(rSwing* swing);

    // Per object: the swing variants by the resource's flags and mode, the billboard rows and the
    // winds reaching `box`. Nothing without a swing resource.
    void setDrawParameters(cDraw* ctx, const Vector3Pair* box);
    void getStreams(SwingStreams* out) const;
    // The records of primitive `primitive`; none past a table's records.
    void selectPrimitive(SwingStreams* streams, u32 primitive) const;
    // The extra streams of the current primitive on streams 1 and 2, the stream-count variant and
    // the shading switches.
    void bindPrimitiveStreams(cDraw* ctx, SwingStreams* streams);
    // The winds of the primitive's box (none for a static one) and its swing constants; the
    // no-wind variant for a primitive without swing data.
    void applyPrimitiveWind(cDraw* ctx, const Vector3Pair* box, const SwingStreams* streams);
    // The billboard orientation: towards the light in a caster pass, else the camera without its
    // pitch.
    void setBillboardMatrix(cDraw* ctx);
    void setShadingSwitches(cDraw* ctx, bool on, bool choiceA, bool choiceB, bool notShadow);

    f32 mShadowDepthBias = 1000.0f;
    rSwing* mpSwing = nullptr;
    rSwing* mpAfterSwing = nullptr;
    rTexture* mpDepthBiasTexture = nullptr;
};
