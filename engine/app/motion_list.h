#pragma once

// A motion list with linear-key tracks, held in memory: what the motion camera reads of a motion
// list and its track cursors. The model library replaces it with its own resource and track formats
// under the same names.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

#include <memory>
#include <vector>

struct MotionVectorKey {
    f32 frame = 0.0f;
    Vector4 value{};
};

struct MotionFloatKey {
    f32 frame = 0.0f;
    f32 value = 0.0f;
};

// Keys in rising frame order; between two keys the value is interpolated linearly, before the first
// and after the last it is held.
struct MotionVectorTrack {
    u32 mType = 0;
    f32 mParam = 0.0f; // copied into the cursor, not read by the evaluation
    std::vector<MotionVectorKey> mKeys;
};

struct MotionFloatTrack {
    u32 mType = 0;
    f32 mParam = 0.0f;
    std::vector<MotionFloatKey> mKeys;
};

// The play position within one track: its current key and that key's start time.
struct MotionTrackCursor {
    const void* mpTrack = nullptr;
    u32 mKey = 0;
    f32 mKeyStart = 0.0f;
    f32 mParam = 0.0f;
};

// A camera cut: its length, a type value and the position, target, up-rotation (quaternion) and
// field-of-view tracks.
struct Motion {
    u32 mFrameCount = 0;
    u32 mType = 0;
    MotionVectorTrack mPosition;
    MotionVectorTrack mTarget;
    MotionVectorTrack mUpRotation;
    MotionFloatTrack mFov;
};

class rMotionList : public cResource {
    DV_DECLARE_CLASS(rMotionList)
public:
    rMotionList() = default;
    ~rMotionList() override;

    // Appends a motion (null leaves an empty slot) and gives the list its data.
    void addMotion(std::unique_ptr<Motion> motion);
    // Drops every motion and the data block: the list reads as not loaded.
    void unload() override;

    // False while the list has no data (not loaded).
    bool hasData() const { return mHasData; }
    u32 getMotionNum() const { return static_cast<u32>(mMotions.size()); }
    // Null past the last motion and for an empty slot.
    const Motion* getMotion(u32 index) const;

private:
    bool mHasData = false;
    std::vector<std::unique_ptr<Motion>> mMotions;
};

// The cursor starts at the track's first key with start time 0 and takes the track's parameter
// word. The track must not be null. Returns the cursor.
MotionTrackCursor* initVectorTrackCursor(MotionTrackCursor* cursor, const MotionVectorTrack* track);
MotionTrackCursor* initFloatTrackCursor(MotionTrackCursor* cursor, const MotionFloatTrack* track);

// The track's value at `time` (frames), moving the cursor's key forward or back as needed. A track
// without keys gives zero.
void evaluateVectorTrack(Vector4* out, MotionTrackCursor* cursor, f32 time);
f32 evaluateFloatTrack(MotionTrackCursor* cursor, f32 time);
