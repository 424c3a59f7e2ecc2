// Feeds arbitrary bytes to the motion-list loader. A refused file keeps nothing; a loaded one must
// hand out only records inside its image, and every track, with a cursor walked forward, back and
// past both ends, must keep its cursor on keys inside the image.
#include "engine/app/motion_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/model/hand_made_lmt.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void writeLmtSeeds(fuzzing::SeedWriter& seeds) {
    using namespace model_fixtures;
    seeds.write("hand_made", handMadeLmtFile());
    seeds.write("every_kind", LmtBuilder::everyKind().build().bytes);
    LmtBuilder none;
    seeds.write("empty_list", none.build().bytes);
}

bool insideImage(const rMotionList& list, const void* p, u64 bytes) {
    const auto* at = static_cast<const u8*>(p);
    return at >= list.mpData && at + bytes <= list.mpData + list.mDataSize;
}

// Times in the order a player might ask for them, then outside the motion.
constexpr f32 kFuzzTimes[] = {0.0f, 0.5f, 2.0f, 1.5f, 7.25f, 3.0f, 0.25f, -2.0f, 100.0f, 0.0f};

void walkVectorTrack(const rMotionList& list, const rMotionList::MotionData* motion,
                     const rMotionList::Track* track) {
    check(insideImage(list, track, sizeof(*track)));
    TrackCursor cursor;
    initTrackCursor(&cursor, &list, motion, track);
    const u32 size = vectorKeySize(track->mKind);
    const f32 last = static_cast<f32>(motion->mFrameNum - 1);
    for (f32 time : kFuzzTimes) {
        Vector4 out;
        evaluateVectorTrack(&out, &cursor, time);
        evaluateVectorTrack(&out, &cursor, last);
        if (cursor.mpKey)
            check(insideImage(list, cursor.mpKey, size));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeLmtSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Key walks are linear in the image: larger inputs only slow the search down.
    if (size > (1u << 16))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rMotionList list;
    if (!list.load(&in)) {
        check(!list.hasData() && list.getMotion(0) == nullptr && list.getMotionNum() == 0);
        return 0;
    }
    for (u32 i = 0; i < list.getMotionNum(); ++i) {
        const rMotionList::MotionData* motion = list.getMotion(i);
        if (!motion)
            continue;
        check(insideImage(list, motion, sizeof(*motion)) && motion->mFrameNum >= 1);
        for (u32 t = 0; t < motion->mTrackNum; ++t)
            walkVectorTrack(list, motion, list.getTrack(motion, t));
        for (u32 page = 0; page < 4; ++page) {
            const rMotionList::SequencePage* p = list.getSequencePage(motion, page);
            check((p != nullptr) == (motion->mSequenceOffset != 0));
            if (p && p->mSpanNum > 0)
                check(insideImage(list, list.getSequenceSpans(p),
                                  sizeof(rMotionList::SequenceSpan) * p->mSpanNum));
        }
        const rMotionList::KeyFrameTrack* keyFrames = list.getKeyFrameTracks(motion);
        check((keyFrames != nullptr) == (motion->keyFrameTrackNum() != 0));
        for (u32 k = 0; keyFrames && k < motion->keyFrameTrackNum(); ++k)
            if (keyFrames[k].mKeyNum)
                check(insideImage(list, list.getKeyFrameKeys(&keyFrames[k]),
                                  u64{sizeof(rMotionList::KeyFrameKey)} * keyFrames[k].mKeyNum));
        if (const rMotionList::CameraCut* cut = list.getCameraCut(i)) {
            TrackCursor cursor;
            initFloatTrackCursor(&cursor, &list, &cut->mFov);
            for (f32 time : kFuzzTimes) {
                (void)evaluateFloatTrack(&cursor, time);
                if (cursor.mpKey)
                    check(insideImage(list, cursor.mpKey, floatKeySize(cut->mFov.mKind)));
            }
        }
    }
    list.unload();
    check(!list.hasData());
    return 0;
}
