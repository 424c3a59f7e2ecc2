#include "engine/app/motion_list.h"

DV_DEFINE_CLASS(rMotionList)

rMotionList::~rMotionList() = default;

void rMotionList::addMotion(std::unique_ptr<Motion> motion) {
    mMotions.push_back(std::move(motion));
    mHasData = true;
}

void rMotionList::unload() {
    mMotions.clear();
    mHasData = false;
}

const Motion* rMotionList::getMotion(u32 index) const {
    return index < mMotions.size() ? mMotions[index].get() : nullptr;
}

namespace {

// Moves the cursor to the last key whose frame is not after `time` (the first key when all are).
template <class Key> void seekMotionKey(MotionTrackCursor* cursor, const std::vector<Key>& keys, f32 time) {
    u32 key = cursor->mKey < keys.size() ? cursor->mKey : 0;
    while (key + 1 < keys.size() && keys[key + 1].frame <= time)
        ++key;
    while (key > 0 && time < keys[key].frame)
        --key;
    cursor->mKey = key;
    cursor->mKeyStart = keys[key].frame;
}

// The weight of the key after the cursor's; 0 when time is before the key or there is no next one.
template <class Key>
f32 motionKeyWeight(const MotionTrackCursor* cursor, const std::vector<Key>& keys, f32 time) {
    const u32 key = cursor->mKey;
    if (key + 1 >= keys.size() || time <= keys[key].frame)
        return 0.0f;
    const f32 span = keys[key + 1].frame - keys[key].frame;
    if (span <= 0.0f)
        return 1.0f;
    const f32 weight = (time - keys[key].frame) / span;
    return weight < 1.0f ? weight : 1.0f;
}

template <class Track> MotionTrackCursor* startMotionCursor(MotionTrackCursor* cursor, const Track* track) {
    cursor->mpTrack = track;
    cursor->mKey = 0;
    cursor->mKeyStart = 0.0f;
    cursor->mParam = track->mParam;
    return cursor;
}

} // namespace

MotionTrackCursor* initVectorTrackCursor(MotionTrackCursor* cursor, const MotionVectorTrack* track) {
    return startMotionCursor(cursor, track);
}

MotionTrackCursor* initFloatTrackCursor(MotionTrackCursor* cursor, const MotionFloatTrack* track) {
    return startMotionCursor(cursor, track);
}

void evaluateVectorTrack(Vector4* out, MotionTrackCursor* cursor, f32 time) {
    const auto* track = static_cast<const MotionVectorTrack*>(cursor->mpTrack);
    if (!track || track->mKeys.empty()) {
        *out = Vector4{};
        return;
    }
    seekMotionKey(cursor, track->mKeys, time);
    const f32 t = motionKeyWeight(cursor, track->mKeys, time);
    const Vector4& a = track->mKeys[cursor->mKey].value;
    const Vector4& b = t > 0.0f ? track->mKeys[cursor->mKey + 1].value : a;
    *out =
        Vector4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

f32 evaluateFloatTrack(MotionTrackCursor* cursor, f32 time) {
    const auto* track = static_cast<const MotionFloatTrack*>(cursor->mpTrack);
    if (!track || track->mKeys.empty())
        return 0.0f;
    seekMotionKey(cursor, track->mKeys, time);
    const f32 t = motionKeyWeight(cursor, track->mKeys, time);
    const f32 a = track->mKeys[cursor->mKey].value;
    const f32 b = t > 0.0f ? track->mKeys[cursor->mKey + 1].value : a;
    return a + (b - a) * t;
}
