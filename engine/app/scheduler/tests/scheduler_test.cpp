/*
 * Checks timeline loading and playback with small "sdl" files assembled in memory. A writer
 * collects tracks, keys and pooled texts and lays them out as bytes, which are loaded into a
 * resource and set on a scheduler unit. Moving that unit drives the reflected properties of a
 * target object, found through a root object that replaces the main system, and the tests compare
 * the target's fields with hand-computed values. Further tests damage single bytes to see loading
 * refused, and follow reference counts when keys carry resources.
 */
#include "engine/app/scheduler/scheduler.h"

#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The object the value tracks drive.
class tSchedTarget : public cUnit {
    DV_DECLARE_CLASS(tSchedTarget)
public:
    tSchedTarget() = default;
    void registerProperties(DvPropertyList* list) override {
        using PT = PropertyType;
        cUnit::registerProperties(list);
        list->append(DvProperty(this, "mValue", PT::F32, 0, &mValue));
        list->append(DvProperty(this, "mCount", PT::S32, 0, &mCount));
        list->append(DvProperty(this, "mFlag", PT::Bool, 0, &mFlag));
        list->append(DvProperty(this, "mVec", PT::Vector4, 0, &mVec));
        list->append(DvProperty(this, "mText", PT::String, 0, &mText));
        list->append(DvProperty(this, "mpRef", PT::ClassRef, 0, &mpRef));
        list->append(DvProperty(this, "mArray", PT::F32, PropertyAttribute::Array, mArray, 3));
        list->append(DvProperty(this, "mpResource", "resource", &mpResource));
        list->append(DvProperty::makeEvent(this, "Fire", PT::Event32, propertyEvent<&tSchedTarget::fire>()));
    }
    void fire(u32 argument) {
        ++mFires;
        mLastArgument = argument;
    }

    // The value and the count start at -1 so that a property no key has written differs from one
    // written with 0.
    f32 mValue = -1.0f;
    s32 mCount = -1;
    bool mFlag = false;
    Vector4 mVec{};
    DvString mText;
    DvObject* mpRef = nullptr;
    f32 mArray[3] = {};
    cResource* mpResource = nullptr;
    int mFires = 0;
    u32 mLastArgument = 0;
};
DV_DEFINE_CLASS(tSchedTarget)

// An object whose properties hold the target, standing in for the main system (not registered).
class tSchedRoot : public DvObject {
    DV_DECLARE_CLASS(tSchedRoot)
public:
    tSchedRoot() = default;
    void registerProperties(DvPropertyList* list) override {
        // Stays null in these tests and is listed ahead of the target, so a search in list order
        // has to get past an empty reference.
        list->append(DvProperty(this, "mpOther", PropertyType::ClassRef, 0, &mpOther));
        list->append(DvProperty(this, "mpTarget", PropertyType::ClassRef, 0, &mpTarget));
    }
    DvObject* mpOther = nullptr;
    DvObject* mpTarget = nullptr;
};
DV_DEFINE_CLASS(tSchedRoot)

void registerSchedulerTestClasses() {
    // The fixtures call this before every test, but the class may be registered once per process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<tSchedTarget>("tSchedTarget", &cUnit::sDTI);
}

u32 schedKey(u32 frame, u32 mode) {
    // The frame must fit in 24 bits or it would spill into the mode; frame 10 with mode 3 gives
    // 0x0300000A.
    return frame | (mode << 24);
}

// Writes "sdl" files: tracks, their keys and values, and a string pool.
class SdlWriter {
public:
    struct Track {
        SchedulerFileTrack file{};
        std::vector<u32> keys;
        std::vector<u8> values;
    };

    SdlWriter() { mPool.push_back(0); } // pool offset 0 is the empty text

    u32 text(const std::string& s) {
        // The offset is taken before the text is appended. The first text lands at 1, since the
        // constructor's NUL occupies 0, and equal texts are stored again rather than shared.
        const u32 offset = static_cast<u32>(mPool.size());
        mPool.insert(mPool.end(), s.begin(), s.end());
        mPool.push_back(0);
        return offset;
    }
    u32 addTrack(u8 type, const std::string& name = "", u32 lineOrParent = 0, u32 classOrIndex = 0,
                 u8 propertyType = 0) {
        Track t;
        t.file.mType = type;
        t.file.mPropertyType = propertyType;
        t.file.mLineOrParent = lineOrParent;
        t.file.mNameOffset = text(name);
        t.file.mClassOrIndex = classOrIndex;
        mTracks.push_back(t);
        // The returned index is what child tracks pass as their parent and what object reference
        // keys store as their value.
        return static_cast<u32>(mTracks.size() - 1);
    }
    // A resource reference in the pool: the class id, then the path.
    u32 resourceRef(u32 classId, const std::string& path) {
        // The returned offset points at the raw four-byte id, with the path starting four bytes
        // later. Nothing aligns the id within the pool.
        const u32 offset = static_cast<u32>(mPool.size());
        const u8* id = reinterpret_cast<const u8*>(&classId);
        mPool.insert(mPool.end(), id, id + 4);
        text(path);
        return offset;
    }
    // The value is copied byte for byte, so T sets the width in the file and must match the track
    // type: f32 for Float, u8 for Bool, a u32 pool offset for String and Resource.
    template <class T> void addKey(u32 track, u32 key, const T& value) {
        mTracks[track].keys.push_back(key);
        const u8* p = reinterpret_cast<const u8*>(&value);
        mTracks[track].values.insert(mTracks[track].values.end(), p, p + sizeof(T));
    }
    // Markers are bare frames: mode 0 and no value bytes.
    void addMarker(u32 track, u32 frame) { mTracks[track].keys.push_back(frame); }

    // Lays out the header, the track table, each track's keys followed by its values, and last the
    // pool. Offsets are read off the growing buffer. With two tracks the table ends at 24 + 2 * 32
    // = 88; if the first is empty and the second has one float key, its key is at 88, its value at
    // 92 and the pool at 96.
    std::vector<u8> bytes() {
        std::vector<u8> out(sizeof(SchedulerFileHeader) + mTracks.size() * sizeof(SchedulerFileTrack));
        for (Track& t : mTracks) {
            t.file.mKeyCount = static_cast<u16>(t.keys.size());
            t.file.mKeyOffset = static_cast<u32>(out.size());
            const u8* k = reinterpret_cast<const u8*>(t.keys.data());
            out.insert(out.end(), k, k + 4 * t.keys.size());
            t.file.mValueOffset = static_cast<u32>(out.size());
            out.insert(out.end(), t.values.begin(), t.values.end());
            // Keeps the next track's keys on a multiple of 4; a Bool track with one key has a
            // single value byte and gets three bytes of padding.
            while (out.size() % 4)
                out.push_back(0);
        }
        header.mPoolOffset = static_cast<u32>(out.size());
        out.insert(out.end(), mPool.begin(), mPool.end());
        std::memcpy(header.mMagic, kSchedulerMagic, 4);
        header.mTrackCount = static_cast<u16>(mTracks.size());
        // The header and the table go in last, over the space reserved at the top, because their
        // offsets and counts are known only now.
        std::memcpy(out.data(), &header, sizeof(header));
        for (size_t i = 0; i < mTracks.size(); ++i)
            std::memcpy(out.data() + sizeof(SchedulerFileHeader) + i * sizeof(SchedulerFileTrack),
                        &mTracks[i].file, sizeof(SchedulerFileTrack));
        return out;
    }

    // By default a file has 100 frames, no floor flag and no marker track. The magic, track count
    // and pool offset given here are overwritten by bytes().
    SchedulerFileHeader header{{}, kSchedulerVersion, 0, 0, 100, 0, 0};
    std::vector<Track> mTracks;

private:
    std::vector<u8> mPool;
};

rScheduler* loadSdl(std::vector<u8> bytes) {
    rScheduler* scheduler = new rScheduler();
    // The stream reads from this function's own copy of the bytes, which is gone on return, so the
    // scheduler must not keep pointers into it.
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    if (!scheduler->load(&stream)) {
        delete scheduler; // no resource manager in these tests: references are not counted
        return nullptr;
    }
    return scheduler;
}

class SchedulerTest : public testing::Test {
protected:
    void SetUp() override {
        registerSchedulerTestClasses();
        mRoot.mpTarget = &mTarget;
        // The root is a static shared by every scheduler unit, so TearDown has to clear it before
        // the fixture's object goes away.
        uScheduler::spObjectRoot = &mRoot;
    }
    void TearDown() override {
        uScheduler::spObjectRoot = nullptr;
        // The unit's records point into the scheduler's track table, so the unit lets go before
        // the schedulers are deleted.
        mUnit.setScheduler(nullptr);
        for (rScheduler* scheduler : mLoaded)
            delete scheduler;
    }

    // An object track bound to the target and a value track of `type` on `property` below it.
    u32 addTargetTrack(u8 type, const char* property, u32 index = 0) {
        // Zero can mean "not made yet" because track 0 is always taken by a named track first. A
        // test that replaces mWriter must reset this index as well, or new tracks would refer to a
        // parent the new file lacks.
        if (mObjectTrack == 0) {
            mWriter.addTrack(SchedulerTrackType::Named, "first"); // track 0: index 0 means null
            mObjectTrack = mWriter.addTrack(SchedulerTrackType::Object, "target", 0, tSchedTarget::sDTI.id());
        }
        return mWriter.addTrack(type, property, mObjectTrack, index);
    }
    void play() {
        rScheduler* scheduler = loadSdl(mWriter.bytes());
        // A failed assertion leaves this helper but not the calling test, which would go on
        // without the new scheduler.
        ASSERT_NE(scheduler, nullptr);
        mUnit.setScheduler(scheduler);
        mLoaded.push_back(scheduler);
    }
    // Sets the frame and evaluates it as a change.
    void evaluateAt(f32 frame) {
        // The unit is paused by default, so the move evaluates the frame set here and does not
        // step past it.
        mUnit.setFrame(frame);
        mUnit.move();
    }

    // Members are destroyed in reverse order, so the unit, root and target go before the manager
    // and the services declared ahead of them.
    FakeMainServices mServices;
    sUnit mManager{4, 64};
    tSchedTarget mTarget;
    tSchedRoot mRoot;
    SdlWriter mWriter;
    u32 mObjectTrack = 0;
    std::vector<rScheduler*> mLoaded;
    uScheduler mUnit;
};

TEST_F(SchedulerTest, FloatTrackInterpolatesLinearlyOrSteps) {
    struct Case {
        u32 mode;
        f32 frame;
        f32 expected;
    };
    // The mode varies on the first key, since the key at or before the frame decides how the span
    // up to the next one is filled. Linear at 2.5 gives 10 * 2.5 / 10 = 2.5, while step still
    // holds 0 at 9.9 and switches exactly at 10. Frame 12 lies past the last key, so its value 10
    // is held although that key is linear.
    for (const Case& c : {Case{3, 5.0f, 5.0f}, Case{3, 2.5f, 2.5f}, Case{0, 5.0f, 0.0f}, Case{0, 9.9f, 0.0f},
                          Case{0, 10.0f, 10.0f}, Case{3, 12.0f, 10.0f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " frame " << c.frame);
        // Each case needs a fresh writer, or its keys would join the tracks of the cases before.
        mWriter = SdlWriter();
        mObjectTrack = 0;
        const u32 track = addTargetTrack(SchedulerTrackType::Float, "mValue");
        mWriter.addKey(track, schedKey(0, c.mode), 0.0f);
        mWriter.addKey(track, schedKey(10, 3), 10.0f);
        play();
        // Keeps marker adjustment from altering fractional frames such as 9.9.
        mUnit.mMarkerAdjust = false;
        evaluateAt(c.frame);
        EXPECT_FLOAT_EQ(mTarget.mValue, c.expected);
    }
}

TEST_F(SchedulerTest, SplineAndCounterModes) {
    const u32 spline = addTargetTrack(SchedulerTrackType::Float, "mValue");
    for (u32 i = 0; i < 4; ++i)
        mWriter.addKey(spline, schedKey(10 * i, 5), static_cast<f32>(i * i));
    const u32 counter = addTargetTrack(SchedulerTrackType::Integer, "mCount");
    // A counter key adds the frames passed since the key to its value: at frame 15 that is 100 +
    // 15 - 4 = 111.
    mWriter.addKey(counter, schedKey(4, 1), s32{100});
    play();
    evaluateAt(15.0f);
    // Catmull-Rom through 0, 1, 4, 9 at t = 0.5: m1 = 2, m2 = 4.
    const f32 t = 0.5f;
    // The cubic coefficient cancels to 0 and the square one is 1, leaving 0.25 + 1 + 1 = 2.25. A
    // linear blend of 1 and 4 would give 2.5, so the result tells the two modes apart.
    const f32 expected = (2 - 8 + 2 + 4) * t * t * t + (12 - 3 - 4 - 4) * t * t + 2 * t + 1;
    EXPECT_FLOAT_EQ(mTarget.mValue, expected);
    EXPECT_EQ(mTarget.mCount, 100 + 15 - 4);
}

TEST_F(SchedulerTest, TriggerFiresOnceWhenTheFrameCrossesIt) {
    const u32 track = addTargetTrack(SchedulerTrackType::Event, "Fire");
    mWriter.addKey(track, schedKey(10, 2), u32{77});
    play();
    mUnit.mPause = false;
    mUnit.setFrame(9.5f);
    mUnit.move(); // evaluates 9.5, moves to 10.5
    EXPECT_EQ(mTarget.mFires, 0);
    mUnit.move(); // evaluates 10.5 (previous 9.5), moves to 11.5
    EXPECT_EQ(mTarget.mFires, 1);
    EXPECT_EQ(mTarget.mLastArgument, 77u);
    // These moves evaluate 11.5 and 12.5. The key is still the latest one passed, but the previous
    // frame is now beyond 10 as well, so it must not fire again.
    mUnit.move();
    mUnit.move();
    EXPECT_EQ(mTarget.mFires, 1);
}

TEST_F(SchedulerTest, OtherValueTypesAndArrayElements) {
    const u32 flag = addTargetTrack(SchedulerTrackType::Bool, "mFlag");
    // A byte of 3 rather than 1 shows that a nonzero value counts as true.
    mWriter.addKey(flag, schedKey(0, 0), u8{3});
    const u32 vec = addTargetTrack(SchedulerTrackType::Vector, "mVec");
    mWriter.addKey(vec, schedKey(0, 3), Vector4{0, 0, 0, 0});
    mWriter.addKey(vec, schedKey(4, 3), Vector4{4, 8, 12, 16});
    const u32 text = addTargetTrack(SchedulerTrackType::String, "mText");
    mWriter.addKey(text, schedKey(0, 0), mWriter.text("hello"));
    const u32 ref = addTargetTrack(SchedulerTrackType::ObjectRef, "mpRef");
    // The value is a track index, resolved to the object that track is bound to, so the target
    // ends up referring to itself.
    mWriter.addKey(ref, schedKey(0, 0), mObjectTrack);
    // The last argument picks the array element; the checks below see element 2 written and
    // element 0 untouched.
    const u32 element = addTargetTrack(SchedulerTrackType::Float, "mArray", 2);
    mWriter.addKey(element, schedKey(0, 0), 6.5f);
    play();
    // Frame 1 is a quarter of the way from key 0 to key 4, so y becomes 8 / 4 = 2 and w becomes 16
    // / 4 = 4.
    evaluateAt(1.0f);
    EXPECT_TRUE(mTarget.mFlag);
    EXPECT_FLOAT_EQ(mTarget.mVec.y, 2.0f);
    EXPECT_FLOAT_EQ(mTarget.mVec.w, 4.0f);
    EXPECT_STREQ(mTarget.mText.text(), "hello");
    EXPECT_EQ(mTarget.mpRef, &mTarget);
    EXPECT_FLOAT_EQ(mTarget.mArray[2], 6.5f);
    EXPECT_FLOAT_EQ(mTarget.mArray[0], 0.0f);
}

TEST_F(SchedulerTest, FrameBeforeTheFirstKeyAppliesNothing) {
    const u32 track = addTargetTrack(SchedulerTrackType::Float, "mValue");
    mWriter.addKey(track, schedKey(5, 0), 3.0f);
    play();
    evaluateAt(2.0f);
    // The only key is at frame 5, so at frame 2 the property keeps its starting -1 and does not
    // take the first key's value early.
    EXPECT_FLOAT_EQ(mTarget.mValue, -1.0f);
    evaluateAt(6.0f);
    EXPECT_FLOAT_EQ(mTarget.mValue, 3.0f);
}

TEST_F(SchedulerTest, LoopingWrapsAndCountsTheNextUpdateAsAChange) {
    const u32 track = addTargetTrack(SchedulerTrackType::Integer, "mCount");
    mWriter.addKey(track, schedKey(0, 1), s32{0}); // counter: the frame itself
    play();
    mUnit.mPause = false;
    mUnit.setFrame(99.0f);
    // Evaluates 99 and then steps to 100, which equals the frame count and wraps to 0. The
    // previous frame goes back to -1, so the next move evaluates again.
    mUnit.move();
    EXPECT_EQ(mTarget.mCount, 99);
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 0.0f);
    EXPECT_FLOAT_EQ(mUnit.getPreviousFrame(), -1.0f);
    // A value the counter cannot produce here, so the 0 below proves that the move after the wrap
    // wrote the property.
    mTarget.mCount = -5;
    mUnit.move();
    EXPECT_EQ(mTarget.mCount, 0);
}

TEST_F(SchedulerTest, WithoutLoopTheFrameStopsAtTheEnds) {
    // The writer is empty, so this also needs a file with no tracks to load and play.
    play();
    mUnit.mPause = false;
    mUnit.mLoop = false;
    mUnit.setFrame(99.5f);
    // 99.5 + 1 passes the end and is held at 100, the frame count itself and not 99.
    mUnit.move();
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 100.0f);
    mUnit.move();
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 100.0f);
    mUnit.mSpeed = -1.0f;
    mUnit.setFrame(0.5f);
    // Backwards, 0.5 - 1 falls below the start and is held at 0.
    mUnit.move();
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 0.0f);
    mUnit.mLoop = true;
    // With looping on, stepping back from 0 lands on 100, the frame count.
    mUnit.move();
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 100.0f);
}

TEST_F(SchedulerTest, PausedUnitEvaluatesOnceAfterTheFrameIsSetThroughItsProperty) {
    const u32 track = addTargetTrack(SchedulerTrackType::Integer, "mCount");
    mWriter.addKey(track, schedKey(0, 1), s32{0});
    play();
    // The first move evaluates even though the unit is paused, turning the count from -1 into 0.
    mUnit.move();
    EXPECT_EQ(mTarget.mCount, 0);
    DvPropertyList list;
    mUnit.registerProperties(&list);
    DvProperty* frame = list.findByName("Frame");
    ASSERT_NE(frame, nullptr);
    // "Frame" takes a whole number and goes through setFrame, which marks the change the paused
    // unit picks up on its next move. "FrameF" below has the same effect with a float.
    frame->setU32(42);
    mUnit.move();
    EXPECT_EQ(mTarget.mCount, 42);
    mTarget.mCount = -7;
    mUnit.move();
    EXPECT_EQ(mTarget.mCount, -7); // no change, no evaluation
    list.findByName("FrameF")->setF32(43.0f);
    mUnit.move();
    EXPECT_EQ(mTarget.mCount, 43);
    list.clear();
}

TEST_F(SchedulerTest, FloorFlagEvaluatesWholeFrames) {
    const u32 track = addTargetTrack(SchedulerTrackType::Float, "mValue");
    mWriter.addKey(track, schedKey(0, 3), 0.0f);
    mWriter.addKey(track, schedKey(10, 3), 10.0f);
    // Bit 24 sits just above the 24-bit frame count, so the count still reads as 100.
    mWriter.header.mFrameWord = 100 | (1u << 24);
    play();
    evaluateAt(5.75f);
    EXPECT_TRUE(mUnit.mFloorFrame);
    // 5.75 is evaluated as 5; without the flag the linear keys would give 5.75.
    EXPECT_FLOAT_EQ(mTarget.mValue, 5.0f);
}

class SchedulerMarkerTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        // Takes index 0, because a marker track of 0 in the header means there is none.
        mWriter.addTrack(SchedulerTrackType::Named, "first");
        const u32 markers = mWriter.addTrack(SchedulerTrackType::Named, "markers");
        for (u32 frame : {0u, 30u, 60u})
            mWriter.addMarker(markers, frame);
        mWriter.header.mMarkerTrack = markers;
    }
};

TEST_F(SchedulerMarkerTest, MarkerNumberFrameAndClamping) {
    play();
    mUnit.setFrame(45.0f);
    // Marker 1 covers frames 30 up to 60, so 45 lies 15 frames into it.
    EXPECT_EQ(mUnit.getMarkerNo(), 1u);
    EXPECT_FLOAT_EQ(mUnit.getMarkerFrame(), 15.0f);
    // 30 + 40 = 70 would enter the next section, so the frame stops one short of marker 60. A
    // negative offset is held at the section's own marker.
    mUnit.setMarkerFrame(40.0f);
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 59.0f);
    mUnit.setMarkerFrame(-3.0f);
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 30.0f);
    // There are three markers, so 7 is taken as the last one.
    mUnit.setMarkerNo(7);
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 60.0f);
    // No marker follows 60, so the frame count closes the section: 60 + 80 is held at 100 - 1 =
    // 99.
    mUnit.setMarkerFrame(80.0f);
    EXPECT_FLOAT_EQ(mUnit.getFrame(), 99.0f);
    EXPECT_EQ(mUnit.getMarkerNo(), 2u);
}

TEST_F(SchedulerMarkerTest, MarkerAdjustHoldsTheFrameBeforeAMarker) {
    const u32 track = addTargetTrack(SchedulerTrackType::Float, "mValue");
    // The two linear keys make the value equal the evaluated frame, so the checks read the
    // adjusted frame directly.
    mWriter.addKey(track, schedKey(0, 3), 0.0f);
    mWriter.addKey(track, schedKey(100, 3), 100.0f);
    play();
    // 29.5 is less than one frame before the marker at 30 and is held at 29; 28.5 is farther away
    // and stays. This keeps interpolation from blending into the section that starts at the
    // marker.
    EXPECT_FLOAT_EQ(mUnit.adjustToMarker(29.5f), 29.0f);
    EXPECT_FLOAT_EQ(mUnit.adjustToMarker(28.5f), 28.5f);
    evaluateAt(29.5f);
    EXPECT_FLOAT_EQ(mTarget.mValue, 29.0f);
    mUnit.mMarkerAdjust = false;
    evaluateAt(29.25f);
    EXPECT_FLOAT_EQ(mTarget.mValue, 29.25f);
}

TEST_F(SchedulerTest, WithoutMarkerTrackMarkerNumberIsZero) {
    play();
    mUnit.setFrame(45.0f);
    // The whole timeline then counts as a single section starting at frame 0.
    EXPECT_EQ(mUnit.getMarkerNo(), 0u);
    EXPECT_FLOAT_EQ(mUnit.getMarkerFrame(), 45.0f);
}

TEST_F(SchedulerTest, UnitTrackCreatesAndRecreatesItsUnit) {
    mWriter.addTrack(SchedulerTrackType::Named, "first");
    // For a unit track the third argument is the move line, 2 here, not a parent index.
    const u32 unitTrack = mWriter.addTrack(SchedulerTrackType::Unit, "made", 2, tSchedTarget::sDTI.id());
    mWriter.mTracks[unitTrack].file.mGroupLow = 0x4;
    const u32 value = mWriter.addTrack(SchedulerTrackType::Float, "mValue", unitTrack);
    mWriter.addKey(value, schedKey(0, 0), 8.0f);
    play();
    mUnit.move();
    ASSERT_EQ(mUnit.getUnitTrackCount(), 1u);
    cUnit* first = mUnit.getUnitOfTrack(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getMoveLine(), 2u);
    EXPECT_NE(first->mUnitGroup & 0x4, 0u);
    // The value track below it is bound on the next frame that counts as a change.
    mUnit.setFrame(1.0f);
    mUnit.move();
    EXPECT_FLOAT_EQ(static_cast<tSchedTarget*>(first)->mValue, 8.0f);

    first->kill();
    // The unit's frame has not changed since the last move, yet the missing unit is replaced: unit
    // tracks are looked after apart from value evaluation.
    mUnit.move();
    cUnit* second = mUnit.getUnitOfTrack(0);
    ASSERT_NE(second, nullptr);
    // The killed unit has not been deleted yet, so the new one cannot have been given the same
    // address.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isAlive());
    mManager.move(); // the manager deletes the dead one in its passes

    // By default the scheduler's kill takes the units it made with it and drops its records. The
    // made unit is just marked here and goes away in the manager's later passes.
    mUnit.kill();
    EXPECT_EQ(second->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(mUnit.getTrackRecordCount(), 0u);
    for (int i = 0; i < 4; ++i)
        mManager.move();
}

TEST_F(SchedulerTest, ManagerTearDownDeletesTheMadeUnitBeforeItsScheduler) {
    // The made unit on line 0, the scheduler on line 1: the manager deletes the unit first and the
    // scheduler's own deletion must not reach for it.
    mWriter.addTrack(SchedulerTrackType::Named, "first");
    mWriter.addTrack(SchedulerTrackType::Unit, "made", 0, tSchedTarget::sDTI.id());
    rScheduler* scheduler = loadSdl(mWriter.bytes());
    ASSERT_NE(scheduler, nullptr);
    mLoaded.push_back(scheduler);
    // Allocated on its own because the manager deletes the units added to it; the fixture's unit
    // member could not be handed over.
    auto* owned = new uScheduler();
    ASSERT_TRUE(mManager.add(1, owned));
    owned->setScheduler(scheduler);
    owned->move();
    ASSERT_NE(owned->getUnitOfTrack(0), nullptr);
    ASSERT_EQ(mManager.getLine(0).head(), owned->getUnitOfTrack(0));
    mManager.reset();
    EXPECT_EQ(mManager.getLine(1).head(), nullptr);
}

TEST_F(SchedulerTest, UnitTrackOfAClassThatIsNoUnitIsDisabled) {
    mWriter.addTrack(SchedulerTrackType::Named, "first");
    mWriter.addTrack(SchedulerTrackType::Unit, "notunit", 0, rTestText::sDTI.id());
    mWriter.addTrack(SchedulerTrackType::Unit, "unknown", 0, 0x12345678);
    play();
    mUnit.move();
    EXPECT_EQ(mUnit.getUnitOfTrack(0), nullptr);
    EXPECT_EQ(mUnit.getUnitOfTrack(1), nullptr);
    // A disabled track keeps its record with a null track pointer, so record indexes go on
    // matching the file's track indexes.
    EXPECT_EQ(mUnit.getTrackRecord(1).mpTrack, nullptr);
    EXPECT_EQ(mUnit.getTrackRecord(2).mpTrack, nullptr);
    EXPECT_EQ(mManager.getLine(0).head(), nullptr);
}

TEST_F(SchedulerTest, TracksWhoseObjectOrPropertyIsMissingAreDisabled) {
    const u32 missing = addTargetTrack(SchedulerTrackType::Float, "mNoSuchValue");
    mWriter.addKey(missing, schedKey(0, 0), 1.0f);
    // The root holds nothing of this class, so the object track finds no match and is disabled.
    const u32 other = mWriter.addTrack(SchedulerTrackType::Object, "other", 0, uScheduler::sDTI.id());
    play();
    mUnit.move();
    EXPECT_EQ(mUnit.getTrackRecord(missing).mpTrack, nullptr);
    EXPECT_EQ(mUnit.getTrackRecord(other).mpTrack, nullptr);
    // Losing a child track does not undo its parent's binding.
    EXPECT_EQ(mUnit.getTrackRecord(mObjectTrack).mpObject, &mTarget);
}

TEST(SchedulerLoadTest, RefusesBadHeadersAndOutOfFileData) {
    auto base = [] {
        SdlWriter w;
        w.addTrack(SchedulerTrackType::Named, "first");
        const u32 t = w.addTrack(SchedulerTrackType::Float, "mValue", 0);
        w.addKey(t, schedKey(0, 0), 1.0f);
        return w;
    };
    {
        SdlWriter w = base();
        // The undamaged file has to load, or the refusals below would prove nothing about the
        // single change each makes.
        rScheduler* good = loadSdl(w.bytes());
        ASSERT_NE(good, nullptr);
        EXPECT_EQ(good->getTrackCount(), 2u);
        EXPECT_EQ(good->getFrameCount(), 100u);
        EXPECT_FALSE(good->getFloorFlag());
        delete good;
    }
    struct Case {
        const char* what;
        void (*spoil)(SdlWriter&, std::vector<u8>&);
    };
    // Offsets are into the file of base(): 4 is the version, 6 the track count, 16 the marker
    // track and 20 the pool offset. The second track's entry starts at 24 + 32 = 56, with the key
    // count's high byte at +3, the parent at +4, the name at +8, the keys at +24 and the values at
    // +28. A high byte of 0x40 makes 0x4001 keys, and parent 2 is the first index past two tracks.
    const Case cases[] = {
        {"version", [](SdlWriter&, std::vector<u8>& b) { b[4] = 20; }},
        {"magic", [](SdlWriter&, std::vector<u8>& b) { b[0] = 'X'; }},
        {"track table past the end", [](SdlWriter&, std::vector<u8>& b) { b[6] = 200; }},
        {"name offset", [](SdlWriter&, std::vector<u8>& b) { b[24 + 32 + 8] = 0xF0; }},
        {"pool offset", [](SdlWriter&, std::vector<u8>& b) { std::memset(b.data() + 20, 0xFF, 4); }},
        {"key offset", [](SdlWriter&, std::vector<u8>& b) { std::memset(b.data() + 24 + 32 + 24, 0x7F, 4); }},
        {"value offset",
         [](SdlWriter&, std::vector<u8>& b) { std::memset(b.data() + 24 + 32 + 28, 0x7F, 4); }},
        {"key count", [](SdlWriter&, std::vector<u8>& b) { b[24 + 32 + 3] = 0x40; }},
        {"parent index", [](SdlWriter&, std::vector<u8>& b) { b[24 + 32 + 4] = 2; }},
        {"marker track", [](SdlWriter&, std::vector<u8>& b) { b[16] = 9; }},
        {"text without NUL", [](SdlWriter&, std::vector<u8>& b) { b.back() = 'x'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdlWriter w = base();
        std::vector<u8> bytes = w.bytes();
        c.spoil(w, bytes);
        EXPECT_EQ(loadSdl(bytes), nullptr);
    }
    {
        SCOPED_TRACE("object reference past the tracks");
        SdlWriter w = base();
        const u32 ref = w.addTrack(SchedulerTrackType::ObjectRef, "mpRef", 0);
        // This file has tracks 0 to 2, so 3 is the lowest index that must be refused.
        w.addKey(ref, schedKey(0, 0), u32{3});
        EXPECT_EQ(loadSdl(w.bytes()), nullptr);
    }
    {
        SCOPED_TRACE("string past the pool");
        SdlWriter w = base();
        const u32 text = w.addTrack(SchedulerTrackType::String, "mText", 0);
        w.addKey(text, schedKey(0, 0), u32{0x100000});
        EXPECT_EQ(loadSdl(w.bytes()), nullptr);
    }
    {
        SCOPED_TRACE("too short for the header");
        std::vector<u8> bytes(10, 0);
        EXPECT_EQ(loadSdl(bytes), nullptr);
    }
}

TEST(SchedulerClassTest, EditClassIsHiddenUnderTheUnit) {
    EXPECT_EQ(uSchedulerEdit::sDTI.parent(), &uScheduler::sDTI);
    EXPECT_TRUE(uSchedulerEdit::sDTI.isHidden());
    rScheduler scheduler;
    EXPECT_STREQ(scheduler.getExt(), "sdl");
    EXPECT_EQ(scheduler.mAttr, ResourceAttr::Native);
    // With nothing loaded the getters answer 0, and so do the marker getters of a unit that has no
    // scheduler.
    EXPECT_EQ(scheduler.getTrackCount(), 0u);
    uScheduler unit;
    EXPECT_TRUE(unit.mPause);
    EXPECT_EQ(unit.getMarkerNo(), 0u);
    EXPECT_FLOAT_EQ(unit.getMarkerFrame(), 0.0f);
}

// Resource tracks: the resources their keys name are made by the running resource manager when
// the file loads, and each key hands its own to the property, holding a reference there.
class SchedulerResourceTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        registerSchedulerTestClasses();
        registerAppTestClasses();
        ResourceFolderTest::SetUp();
        mRoot.mpTarget = &mTarget;
        uScheduler::spObjectRoot = &mRoot;
    }
    void TearDown() override {
        uScheduler::spObjectRoot = nullptr;
        mUnit.setScheduler(nullptr);
        // The target holds a counted reference of its own and has no destructor to release it, so
        // this has to happen before the base fixture is taken down.
        if (mTarget.mpResource)
            cResource::release(mTarget.mpResource);
        mTarget.mpResource = nullptr;
        delete mpScheduler;
        mpScheduler = nullptr;
        ResourceFolderTest::TearDown();
    }

    tSchedTarget mTarget;
    tSchedRoot mRoot;
    uScheduler mUnit;
    rScheduler* mpScheduler = nullptr;
};

TEST_F(SchedulerResourceTest, KeysHandTheirResourcesToTheProperty) {
    writeFile("resource/movie/a.txt", "alpha");
    writeFile("resource/movie/b.txt", "beta");
    SdlWriter writer;
    writer.addTrack(SchedulerTrackType::Named, "first");
    const u32 object = writer.addTrack(SchedulerTrackType::Object, "target", 0, tSchedTarget::sDTI.id());
    const u32 track = writer.addTrack(SchedulerTrackType::Resource, "mpResource", object);
    // The key stores a pool offset; the path there has no extension, and the class supplies the
    // rest needed to find a.txt.
    writer.addKey(track, schedKey(0, 0), writer.resourceRef(rTestText::sDTI.id(), "movie\\a"));
    writer.addKey(track, schedKey(10, 0), writer.resourceRef(rTestText::sDTI.id(), "movie\\b"));
    writer.addKey(track, schedKey(20, 0), writer.resourceRef(0x7EADBEEF, "movie\\a")); // no such class
    writer.addKey(track, schedKey(30, 0), writer.resourceRef(rTestText::sDTI.id(), "movie\\a"));
    writer.addKey(track, schedKey(40, 0), u32{0}); // no resource
    mpScheduler = loadSdl(writer.bytes());
    ASSERT_NE(mpScheduler, nullptr);

    const SchedulerTrack* loaded = mpScheduler->getTrack(track);
    ASSERT_EQ(loaded->mResources.size(), 5u);
    auto* a = dynamic_cast<rTestText*>(loaded->mResources[0]);
    auto* b = dynamic_cast<rTestText*>(loaded->mResources[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->isLoaded());
    EXPECT_EQ(a->mText, "alpha");
    EXPECT_EQ(b->mText, "beta");
    EXPECT_EQ(loaded->mResources[2], nullptr);
    EXPECT_EQ(loaded->mResources[3], a); // the same file is one resource
    EXPECT_EQ(loaded->mResources[4], nullptr);
    EXPECT_EQ(a->mRefCount, 2); // keys 0 and 3

    mUnit.setScheduler(mpScheduler);
    struct Step {
        f32 frame;
        cResource* held;
        s32 aCount, bCount;
    };
    // The file itself holds two references to a and one to b, and the property adds one to
    // whichever it has. At 5 that makes 3 and 1, at 10 it makes 2 and 2, and at 25 the unknown
    // class clears the property, giving 2 and 1. The last step goes back from 45 to 12, so the
    // swap must also work in reverse.
    for (const Step& step : {Step{5, a, 3, 1}, Step{10, b, 2, 2}, Step{25, nullptr, 2, 1}, Step{35, a, 3, 1},
                             Step{45, nullptr, 2, 1}, Step{12, b, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "frame " << step.frame);
        mUnit.setFrame(step.frame);
        mUnit.move();
        EXPECT_EQ(mTarget.mpResource, step.held);
        EXPECT_EQ(a->mRefCount, step.aCount);
        EXPECT_EQ(b->mRefCount, step.bCount);
    }

    // Unloading the file lets go of its resources; the property keeps its own reference.
    mUnit.setScheduler(nullptr);
    // b stands at 2 after the last step and at 3 with this reference; deleting the scheduler takes
    // away the file's one. The release at the end leaves the property's own for TearDown.
    cResource::addRef(b);
    delete mpScheduler;
    mpScheduler = nullptr;
    EXPECT_EQ(b->mRefCount, 2); // the property's and this test's
    cResource::release(b);
}

} // namespace
