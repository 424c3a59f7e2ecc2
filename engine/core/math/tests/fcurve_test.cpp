/*
 * Exercises three things: evaluation of a single stretch between two curve keys, a sine oscillator
 * whose amplitude follows the logistic map, and the curve object with its keys. The segment and
 * oscillator tests are pure arithmetic on small records, with expected values worked by hand. The
 * object tests run in a fixture that sends curve and key allocations to a recording allocator, so
 * they can check ownership as well as content. The last test saves a curve as binary, loads it,
 * saves that copy as XML and loads it again, comparing each result with the original.
 */
#include "engine/core/math/fcurve.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/core_test_support.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/core/xml/xml_object_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Sets only these three fields; the tangents and side values keep the record's defaults, which the
// tests below count on being 0.
FCurveKeyRecord keyAt(s32 frame, u32 interpolation, f32 value) {
    FCurveKeyRecord key;
    key.frame = frame;
    key.interpolation = interpolation;
    key.value = value;
    return key;
}

TEST(FCurveSegment, EvaluatesEachInterpolationKind) {
    namespace I = FCurveInterpolation;
    // `value` (5 and 9) differs from `right` and `left` (2 and 8) on purpose, so reading the wrong
    // field changes the result.
    FCurveKeyRecord hermiteStart = keyAt(0, I::Hermite, 5.0f);
    hermiteStart.right = 2.0f;
    hermiteStart.rtany = 0.3f; // slope 3 over the ten frames
    // The end key's own kind plays no part: the start key's kind decides how the stretch is
    // evaluated.
    FCurveKeyRecord hermiteEnd = keyAt(10, I::Linear, 9.0f);
    hermiteEnd.left = 8.0f;

    struct Case {
        const char* what;
        FCurveKeyRecord k0;
        FCurveKeyRecord k1;
        f32 frame;
        f32 expected;
    };
    // Linear over 0..10 from 1 to 3 gives 1 + 2 x 0.5 = 2 at frame 5 and 1 + 2 x 1.5 = 4 at frame
    // 15. The Hermite middle, t = 0.5, is 2 + 1.5 + 3 - 1.125 = 5.375.
    const Case cases[] = {
        {"linear inside", keyAt(0, I::Linear, 1.0f), keyAt(10, I::Linear, 3.0f), 5.0f, 2.0f},
        {"linear past the end key, not clamped", keyAt(0, I::Linear, 1.0f), keyAt(10, I::Linear, 3.0f), 15.0f,
         4.0f},
        {"default value whatever the keys", keyAt(0, I::Default, 1.0f), keyAt(10, I::Linear, 3.0f), 5.0f,
         -6.5f},
        {"constant", keyAt(0, I::Constant, 1.0f), keyAt(10, I::Linear, 3.0f), 7.0f, 1.0f},
        {"unknown kind", keyAt(0, 7, 1.0f), keyAt(10, I::Linear, 3.0f), 5.0f, 0.0f},
        // The "right" and "left" values, not "value": 2 + 3t + 12t^2 - 9t^3.
        {"hermite start", hermiteStart, hermiteEnd, 0.0f, 2.0f},
        {"hermite middle", hermiteStart, hermiteEnd, 5.0f, 5.375f},
        {"hermite end", hermiteStart, hermiteEnd, 10.0f, 8.0f},
    };
    // The default of -6.5 is passed to every case, but only the Default kind may return it; an
    // unknown kind gives 0 instead.
    for (const Case& c : cases)
        EXPECT_NEAR(evaluateFCurveSegment(c.frame, c.k0, c.k1, -6.5f), c.expected, 1e-5f) << c.what;
}

TEST(FCurveSegment, BezierSolvesTheFrameHandlesForTheParameter) {
    // All tangents 0: X(u) = Y(u) = 10 (3u^2 - 2u^3), so frame 5 is u = 1/2. The slope there is 15, so a
    // parameter within 2^-21 keeps the value within 15 x 2^-21.
    const FCurveKeyRecord k0 = keyAt(0, FCurveInterpolation::Bezier, 0.0f);
    const FCurveKeyRecord k1 = keyAt(10, FCurveInterpolation::Linear, 10.0f);
    EXPECT_NEAR(evaluateFCurveSegment(5.0f, k0, k1, 0.0f), 5.0f, 15.0f / (1 << 21));

    // Handles pulled a third of the way in make X linear (X(u) = 30u), while the value handles give
    // Y(u) = 3u (1 - u)^2 x 4 + 3u^2 (1 - u) x 4 = 12u (1 - u). Frame 15 is u = 1/2: Y = 3.
    FCurveKeyRecord s0 = keyAt(0, FCurveInterpolation::Bezier, 0.0f);
    // Handles are offsets from their own key: the frame points are 0, 0 + 10, 30 - 10 and 30, and
    // the value points 0, 4, 4 and 0.
    s0.rtanx = 10.0f;
    s0.rtany = 4.0f;
    FCurveKeyRecord s1 = keyAt(30, FCurveInterpolation::Linear, 0.0f);
    s1.ltanx = -10.0f;
    s1.ltany = 4.0f;
    // The slope of Y is 12 (1 - 2u), never steeper than 12 within the stretch, which sets the
    // tolerance for a parameter error of 2^-21.
    EXPECT_NEAR(evaluateFCurveSegment(15.0f, s0, s1, 0.0f), 3.0f, 12.0f / (1 << 21));
    // Frame 6 is u = 0.2: Y = 12 x 0.2 x 0.8 = 1.92.
    EXPECT_NEAR(evaluateFCurveSegment(6.0f, s0, s1, 0.0f), 1.92f, 12.0f / (1 << 21));
}

TEST(FCurveSegment, KeysOnOneFrameGiveTheStartValueNotNaN) {
    namespace I = FCurveInterpolation;
    FCurveKeyRecord hermite = keyAt(4, I::Hermite, 5.0f);
    hermite.right = 2.0f;
    hermite.rtany = 1.0f;
    FCurveKeyRecord end = keyAt(4, I::Linear, 7.0f);
    end.left = 6.0f;
    // One frame on the keys and one past them: with a stretch of zero length, a plain division
    // would give 0/0 for the first and 5/0 for the second.
    for (f32 frame : {4.0f, 9.0f}) {
        // Linear falls back to the start key's `value`, Hermite to its `right`. A NaN compares
        // unequal to everything, so it would fail here.
        EXPECT_EQ(evaluateFCurveSegment(frame, keyAt(4, I::Linear, 3.0f), end, 0.0f), 3.0f) << frame;
        EXPECT_EQ(evaluateFCurveSegment(frame, hermite, end, 0.0f), 2.0f) << frame;
        // The Bezier search needs no division: it ends on a parameter in [0, 1], so a value between
        // the two keys'.
        const f32 bezier = evaluateFCurveSegment(frame, keyAt(4, I::Bezier, 3.0f), end, 0.0f);
        EXPECT_GE(bezier, 3.0f) << frame;
        EXPECT_LE(bezier, 7.0f) << frame;
    }
}

// The sine the table gives for a phase: its nearest entry.
f32 tableSine(f32 phase) {
    // The remainder folds phase 1 onto entry 0, as both are the same point of the cycle; phase
    // 0.25 is entry 1024, where the sine is 1.
    const long index = std::lround(static_cast<double>(phase) * 4096.0) % 4096;
    return static_cast<f32>(std::sin(static_cast<double>(index) * 2.0 * std::numbers::pi / 4096.0));
}

TEST(LogisticSine, EachWrapOfThePhaseStepsTheLogisticMap) {
    struct Case {
        const char* what;
        // The initialisers are the amplitude, the map's rate, the phase and a factor applied to
        // the step: the third case moves from 0.1 by 0.1 x 2 to 0.3.
        LogisticSine start;
        f32 step;
        f32 amplitude; // after the step
        f32 phase;
    };
    const Case cases[] = {
        // 4 x 0.5 x (1 - 0.5) = 1.
        {"forward past 1", {0.5f, 4.0f, 0.9f, 1.0f}, 0.35f, 1.0f, 0.25f},
        {"backward past 0", {0.5f, 4.0f, 0.1f, 1.0f}, -0.35f, 1.0f, 0.75f},
        {"inside", {0.5f, 4.0f, 0.1f, 2.0f}, 0.1f, 0.5f, 0.3f},
        // 3 x 0.2 x 0.8 = 0.48; far past 1 still wraps once.
        {"two cycles ahead", {0.2f, 3.0f, 0.5f, 1.0f}, 2.125f, 0.48f, 0.625f},
    };
    for (const Case& c : cases) {
        LogisticSine oscillator = c.start;
        const f32 sample = logisticSineStep(&oscillator, c.step);
        EXPECT_NEAR(oscillator.amplitude, c.amplitude, 1e-6f) << c.what;
        EXPECT_NEAR(oscillator.phase, c.phase, 1e-6f) << c.what;
        // The sample is taken after the step, with the new phase and the new amplitude: the first
        // case gives sin(90 degrees) x 1 = 1.
        EXPECT_NEAR(sample, tableSine(c.phase) * c.amplitude, 1e-6f) << c.what;
    }
}

// A step of 0 never wraps, exactly 0 and 1 included: phase and amplitude stay, and so does the sample.
TEST(LogisticSine, AStepOfZeroKeepsPhaseAndAmplitude) {
    for (const f32 phase : {0.0f, 0.25f, 0.6f, 1.0f}) {
        // The factor of 0 cancels the step of 1 passed below. A stray wrap would show at once,
        // since the map would turn 0.3 into 4 x 0.3 x 0.7 = 0.84.
        LogisticSine oscillator{0.3f, 4.0f, phase, 0.0f};
        for (int i = 0; i < 100; ++i) {
            const f32 sample = logisticSineStep(&oscillator, 1.0f);
            // Exact equality over 100 calls also rules out slow drift, and requires phase 1 to
            // stay 1 rather than become 0.
            ASSERT_EQ(oscillator.phase, phase) << i;
            ASSERT_EQ(oscillator.amplitude, 0.3f) << phase << " call " << i;
            ASSERT_NEAR(sample, tableSine(phase) * 0.3f, 1e-7f) << phase << " call " << i;
        }
    }
}

// Each call wraps at most once and steps the map once per wrap: rate 4 from 0.5 gives 1, then 0.
TEST(LogisticSine, ConsecutiveWrapsFollowTheLogisticMap) {
    // Phases and steps are multiples of 1/8, which floats hold exactly, so the comparisons below
    // need no tolerance.
    LogisticSine oscillator{0.5f, 4.0f, 0.5f, 1.0f};
    const struct {
        f32 step;
        f32 amplitude;
        f32 phase;
    } steps[] = {
        {0.625f, 1.0f, 0.125f}, // wrap
        {0.625f, 1.0f, 0.75f},  // none
        {0.625f, 0.0f, 0.375f}, // wrap: 4 x 1 x (1 - 1)
        {-0.5f, 0.0f, 0.875f},  // wrap backwards; 0 stays 0
    };
    for (const auto& s : steps) {
        // The oscillator carries over from row to row, so each row's start is the previous row's
        // result: 0.125 + 0.625 = 0.75 crosses nothing, and 0.75 + 0.625 = 1.375 wraps to 0.375.
        const f32 sample = logisticSineStep(&oscillator, s.step);
        EXPECT_EQ(oscillator.amplitude, s.amplitude) << s.phase;
        EXPECT_EQ(oscillator.phase, s.phase);
        EXPECT_NEAR(sample, tableSine(s.phase) * s.amplitude, 1e-7f) << s.phase;
    }
}

TEST(LogisticSine, ANegativeStepAcrossZeroLandsJustBelowOne) {
    struct Case {
        const char* what;
        LogisticSine start;
        f32 step;
        f32 amplitude;
        f32 phase;
    };
    // 3.9 x 0.3 x 0.7 = 0.819.
    const Case cases[] = {
        {"a hair past 0", {0.3f, 3.9f, 0x1p-9f, -1.0f}, 0x1p-8f, 0.819f, 1.0f - 0x1p-9f},
        {"onto 0 exactly", {0.3f, 3.9f, 0.25f, -1.0f}, 0.25f, 0.3f, 0.0f},
        {"two cycles back, one step", {0.3f, 3.9f, 0.125f, -1.0f}, 2.25f, 0.819f, 0.875f},
        {"onto 1 exactly", {0.3f, 3.9f, 0.75f, 1.0f}, 0.25f, 0.3f, 1.0f},
    };
    for (const Case& c : cases) {
        LogisticSine oscillator = c.start;
        const f32 sample = logisticSineStep(&oscillator, c.step);
        EXPECT_NEAR(oscillator.amplitude, c.amplitude, 1e-6f) << c.what;
        EXPECT_EQ(oscillator.phase, c.phase) << c.what;
        // Uses the oscillator's actual amplitude, because the expected one is only matched to
        // 1e-6, looser than the tolerance here.
        EXPECT_NEAR(sample, tableSine(c.phase) * oscillator.amplitude, 1e-7f) << c.what;
    }
}

// The table lookup stays within one table step of the exact sine, over the whole cycle.
TEST(LogisticSine, TheSampleIsTheSineWithinOneTableStep) {
    // The nearest entry is at most half a table step away and the sine's slope never exceeds 1, so
    // a full step leaves room for float rounding.
    const f64 tableStep = 2.0 * std::numbers::pi / 4096.0;
    LogisticSine oscillator{0.75f, 3.9f, 0.0f, 1.0f};
    // 997 shares no factor with 4096, so the phases fall at varying distances from the table
    // entries instead of landing on them.
    for (int i = 0; i < 997; ++i) {
        const f32 sample = logisticSineStep(&oscillator, 1.0f / 997.0f);
        const f64 amplitude = oscillator.amplitude; // stepped once, should the sum pass 1
        const f64 exact = std::sin(2.0 * std::numbers::pi * static_cast<f64>(oscillator.phase)) * amplitude;
        ASSERT_NEAR(sample, exact, tableStep * amplitude) << "phase " << oscillator.phase;
    }
}

// DvFCurve and its keys from a recording allocator, so a test sees every key freed.
class FCurveObjects : public testing::Test {
protected:
    // The initialisers save both categories before the body replaces them. `memory` is declared
    // ahead of mEntry, so it exists when its address is taken and is destroyed after mEntry.
    FCurveObjects()
        : mCurveCategory(DvFCurve::sDTI.category()), mKeyCategory(DvFCurve::Key::sDTI.category()),
          mEntry(kMemResource, &memory) {
        DvFCurve::sDTI.setCategory(kMemResource);
        DvFCurve::Key::sDTI.setCategory(kMemResource);
    }
    // The type descriptors are static and outlive the fixture, so their categories must be put
    // back for whatever runs next.
    ~FCurveObjects() override {
        DvFCurve::sDTI.setCategory(mCurveCategory);
        DvFCurve::Key::sDTI.setCategory(mKeyCategory);
    }

    // A factory-made curve with three keys of distinct values.
    DvFCurve* makeSample() {
        // A new curve already has two keys, so one push makes three. The caller owns the curve and
        // must delete it before the fixture goes.
        auto* curve = static_cast<DvFCurve*>(DvFCurve::sDTI.newInstance());
        curve->mDefaultValue = 0.75f;
        auto* third = static_cast<DvFCurve::Key*>(DvFCurve::Key::sDTI.newInstance());
        curve->mKeys.push(third);
        // Key 0 gets frame -5, kind 1, value 1, rtany 1.125 and left -1. The seven floats of a key
        // all differ, so swapped fields show, and each is a short binary fraction that can survive
        // a trip through text exactly.
        for (u32 i = 0; i < 3; ++i) {
            DvFCurve::Key* key = curve->getKey(i);
            key->frame = static_cast<s32>(10 * i) - 5;
            key->interpolation = 1 + i;
            const f32 base = static_cast<f32>(i + 1);
            key->value = base;
            key->rtany = base + 0.125f;
            key->ltany = base + 0.25f;
            key->right = base + 0.375f;
            key->left = -base;
            key->rtanx = base + 0.5f;
            key->ltanx = base + 0.625f;
        }
        return curve;
    }

    static void expectSameCurve(const DvFCurve& loaded, const DvFCurve& original) {
        EXPECT_EQ(loaded.mDefaultValue, original.mDefaultValue);
        // The lengths must match before the loop, which indexes both curves by the original's
        // count.
        ASSERT_EQ(loaded.mKeys.getLength(), original.mKeys.getLength());
        for (u32 i = 0; i < original.mKeys.getLength(); ++i) {
            const DvFCurve::Key* a = loaded.getKey(i);
            const DvFCurve::Key* b = original.getKey(i);
            ASSERT_NE(a, nullptr) << i;
            // A different address proves that loading made keys of its own instead of sharing the
            // original's.
            EXPECT_NE(a, b) << i;
            EXPECT_EQ(a->getDTI(), &DvFCurve::Key::sDTI) << i;
            EXPECT_EQ(a->frame, b->frame) << i;
            EXPECT_EQ(a->interpolation, b->interpolation) << i;
            EXPECT_EQ(a->value, b->value) << i;
            EXPECT_EQ(a->rtany, b->rtany) << i;
            EXPECT_EQ(a->ltany, b->ltany) << i;
            EXPECT_EQ(a->right, b->right) << i;
            EXPECT_EQ(a->left, b->left) << i;
            EXPECT_EQ(a->rtanx, b->rtanx) << i;
            EXPECT_EQ(a->ltanx, b->ltanx) << i;
        }
    }

    RecordingAllocator memory;

private:
    u32 mCurveCategory;
    u32 mKeyCategory;
    ScopedAllocatorEntry mEntry;
};

TEST_F(FCurveObjects, ANewCurveHasTwoLinearKeysOnFrameZero) {
    std::unique_ptr<DvFCurve> curve(static_cast<DvFCurve*>(DvFCurve::sDTI.newInstance()));
    ASSERT_NE(curve, nullptr);
    // The first recorded call is the curve's own block; its keys are allocated after it.
    EXPECT_EQ(memory.calls.front().alignment, 16u);
    EXPECT_EQ(memory.calls.front().classId, DvFCurve::sDTI.id());
    EXPECT_EQ(curve->mDefaultValue, 0.0f);
    ASSERT_EQ(curve->mKeys.getLength(), 2u);
    // The array is not set to delete its elements, yet DeletingTheCurveDeletesItsKeys requires the
    // keys to go when the curve does.
    EXPECT_FALSE(curve->mKeys.isAutoDelete());
    for (u32 i = 0; i < 2; ++i) {
        const DvFCurve::Key* key = curve->getKey(i);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(memory.ownsBlock(key));
        EXPECT_EQ(key->frame, 0);
        EXPECT_EQ(key->interpolation, FCurveInterpolation::Linear);
        const f32 fields[] = {key->value, key->rtany, key->ltany, key->right,
                              key->left,  key->rtanx, key->ltanx};
        for (f32 field : fields)
            EXPECT_EQ(field, 0.0f) << i;
    }
    // Its one stretch has no length: evaluated at its start.
    EXPECT_EQ(evaluateFCurveSegment(3.0f, *curve->getKey(0), *curve->getKey(1), 1.0f), 0.0f);
}

TEST_F(FCurveObjects, DeletingTheCurveDeletesItsKeys) {
    DvFCurve* curve = makeSample();
    ASSERT_EQ(memory.live.size(), 4u); // the curve and three keys
    delete curve;
    EXPECT_TRUE(memory.live.empty());
}

TEST_F(FCurveObjects, PropertiesInOrder) {
    DvFCurve curve;
    DvPropertyList list;
    curve.registerProperties(&list);
    expectEntries(list, {{"mKeys", propertyFlags(PropertyType::Class, 0)},
                         {"mDefaultValue", propertyFlags(PropertyType::F32, 0)}});
    // The class property refers to the array inside this curve, not to a copy.
    EXPECT_EQ(list.getAt(0)->getObject(), &curve.mKeys);

    DvFCurve::Key key;
    DvPropertyList keyList;
    key.registerProperties(&keyList);
    const u32 f = propertyFlags(PropertyType::F32, 0);
    expectEntries(keyList, {{"frame", propertyFlags(PropertyType::S32, 0)},
                            {"interpolation", propertyFlags(PropertyType::U32, 0)},
                            {"value", f},
                            {"rtany", f},
                            {"ltany", f},
                            {"right", f},
                            {"left", f},
                            {"rtanx", f},
                            {"ltanx", f}});
    // The fields are the key's own.
    EXPECT_EQ(keyList.getAt(0)->mpField, &key.frame);
    // With entry 0 above, this checks both ends of the nine-entry list.
    EXPECT_EQ(keyList.getAt(8)->mpField, &key.ltanx);
}

TEST_F(FCurveObjects, RoundTripsThroughTheBinaryAndXmlObjectFiles) {
    std::unique_ptr<DvFCurve> original(makeSample());

    DvMemoryStream binary;
    {
        // Each save and load gets a serializer of its own, so no state can carry over from one to
        // the next.
        ObjectSerializer serializer(0x10000);
        ASSERT_TRUE(serializer.saveBinary(&binary, 0, original.get(), SerializeMode::Scene, nullptr));
    }
    DvObject* fromBinary = nullptr;
    {
        // tell() is the number of bytes written, so only those are handed to the loader.
        PieceStream stream({binary.getBuffer(), binary.getBuffer() + binary.tell()}, 1u << 20);
        ObjectSerializer serializer(0x10000);
        fromBinary = serializer.loadBinary(&stream, 0, nullptr, SerializeMode::Scene);
    }
    ASSERT_NE(fromBinary, nullptr);
    // The exact type is confirmed before the static_cast that relies on it.
    ASSERT_EQ(fromBinary->getDTI(), &DvFCurve::sDTI);
    expectSameCurve(*static_cast<DvFCurve*>(fromBinary), *original);

    SinkStream xml;
    {
        ObjectSerializer serializer(0x10000);
        // Saves the copy loaded from binary, not the original, so the final comparison covers both
        // formats in sequence.
        ASSERT_TRUE(serializer.saveXml(&xml, kSceneDocumentName, fromBinary, SerializeMode::Scene, false));
    }
    EXPECT_NE(textOf(xml.bytes).find("name=\"mDefaultValue\""), std::string::npos);
    DvObject* fromXml = nullptr;
    {
        PieceStream stream(xml.bytes, 1u << 20);
        ObjectSerializer serializer(0x10000);
        fromXml = serializer.loadXml(&stream, kSceneDocumentName, nullptr, SerializeMode::Scene, false);
    }
    ASSERT_NE(fromXml, nullptr);
    ASSERT_EQ(fromXml->getDTI(), &DvFCurve::sDTI);
    expectSameCurve(*static_cast<DvFCurve*>(fromXml), *original);

    // Every key made by the loads goes with its curve.
    delete fromBinary;
    delete fromXml;
    original.reset();
    // Nothing may remain once all three curves are gone, including any keys that were replaced
    // during loading.
    EXPECT_TRUE(memory.live.empty());
}

} // namespace
