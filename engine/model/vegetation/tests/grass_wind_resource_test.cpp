/*
 * Checks how a grass wind resource is created, loaded, saved, exposed as properties and evaluated
 * as key curves. Test files are assembled in memory by a small byte builder and read through a
 * memory stream; saved output is compared with the builder's bytes, so loader and writer are
 * measured against a layout spelled out here. Refused loads run on a resource that already holds
 * data, to show that nothing changes before a load has fully succeeded. The curve tests compute
 * their expected values in double precision, apart from the code under test.
 */
#include "engine/model/vegetation/grass_wind_resource.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/grass_wind.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using cParamSet = rGrassWind::cParamSet;

// A "grw" file written byte by byte, apart from the resource's own writer.
struct GrwFile {
    std::vector<u8> bytes;

    // Returning the builder itself lets fields be chained in file order; the wider writers all end
    // up here.
    GrwFile& u8s(u8 v) {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first, whatever the host's byte order: 3396 is 0x0D44 and is written as 44 0D. The
    // 32-bit writer splits into halves the same way.
    GrwFile& u16s(u16 v) { return u8s(v & 0xFF).u8s(v >> 8); }
    GrwFile& u32s(u32 v) { return u16s(v & 0xFFFF).u16s(v >> 16); }
    // Writes the bit pattern, not a converted number: 1.0f becomes 00 00 80 3F.
    GrwFile& f32s(f32 v) { return u32s(std::bit_cast<u32>(v)); }
    // Appends the characters and a terminating zero. The zero is not part of the length that a
    // record stores in front of its name.
    GrwFile& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return u8s(0);
    }
    // Magic, version, reserved, mDTI, mMaxFrame, mPriority, mLoop, mAutoDeath, n.
    static GrwFile header(u32 setNum, u32 dti = 0x1234, u32 maxFrame = 60, u32 priority = 9, bool loop = true,
                          bool autoDeath = false) {
        GrwFile f;
        // The header takes 26 bytes: magic at 0, version at 4, reserved at 6, mDTI at 8, mMaxFrame
        // at 12, mPriority at 16, the two flags at 20 and 21, the set count at 22. Tests below
        // patch and cut files at these offsets, so a change here must be carried over to them.
        f.u8s('G').u8s('R').u8s('W').u8s(0).u16s(3396).u16s(0);
        f.u32s(dti).u32s(maxFrame).u32s(priority).u8s(loop).u8s(autoDeath).u32s(setNum);
        return f;
    }
    // A record with keys (frame, 16-bit value).
    GrwFile& set(const std::string& name, f32 maxValue, f32 minValue,
                 const std::vector<std::pair<u32, u32>>& keys) {
        // The length leaves out the terminator, so a record takes 4 + length + 1 + 4 + 4 + 4 bytes
        // plus 4 for each key. The maximum comes before the minimum.
        u32s(static_cast<u32>(name.size())).text(name).f32s(maxValue).f32s(minValue);
        u32s(static_cast<u32>(keys.size()));
        // The frame fills the upper 15 bits, the value the 16 below, and bit 0 stays clear. The
        // packing is spelled out instead of calling makeKey, so that a mistake there shows up as a
        // difference. Frames above 32767 would lose their top bits.
        for (auto [frame, value] : keys)
            u32s(frame << 17 | value << 1);
        return *this;
    }
};

// Takes the bytes by value because the stream reads from this local copy. The copy is gone on
// return, so the later checks also rely on the resource having its own storage.
bool loadGrwInto(rGrassWind& resource, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

// The stream position after saving serves as the file length, and the bytes are copied out before
// the stream is destroyed. EXPECT is used because ASSERT macros need a function that returns void.
std::vector<u8> savedGrw(rGrassWind& resource) {
    DvMemoryStream out;
    EXPECT_TRUE(resource.save(&out));
    const u8* at = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(at, at + out.tell());
}

// The key value as the format defines it, in double precision.
double grwFraction(u32 v) {
    // 65535 × 65537 is 2^32 - 1, so the top value gives just under 1 and rounds to 1.0f, while 0
    // gives exactly 0. The floating-point factor keeps the product from wrapping in 32 bits.
    return v * 65537.0 / 4294967296.0;
}

// Returns a raw pointer that the caller has to place: the tests either pass it to addParamSet or
// wrap it in a unique_ptr. An empty key list is allowed and must still make setKeys succeed.
cParamSet* makeGrwSet(const char* name, const std::vector<std::pair<u32, u32>>& keys) {
    auto* set = new cParamSet(name);
    std::vector<u32> words;
    for (auto [frame, value] : keys)
        words.push_back(cParamSet::makeKey(frame, value));
    EXPECT_TRUE(set->setKeys(words.data(), static_cast<u32>(words.size())));
    return set;
}

// Goes through the type registry by name, so it also covers registration and newInstance. The
// record is asserted before it is used, since a failed lookup would make the following calls
// meaningless.
TEST(GrassWindResource, StartsWithItsDefaultsAndIsCreatableByName) {
    DvDTI* record = DvDTI::findByName("rGrassWind", &DvDTI::rootRecord);
    ASSERT_EQ(record, &rGrassWind::sDTI);
    EXPECT_EQ(record->parent(), &cResource::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    auto& resource = static_cast<rGrassWind&>(*made);
    EXPECT_EQ(resource.mAttr, 0x12u);
    EXPECT_STREQ(resource.getExt(), "grw");
    EXPECT_EQ(resource.mMaxFrame, 100u);
    EXPECT_EQ(resource.mDTI, uGrassWindDirection::sDTI.id());
    EXPECT_NE(resource.mDTI, 0u);
    EXPECT_EQ(resource.mPriority, 127u);
    EXPECT_FALSE(resource.mLoop);
    EXPECT_FALSE(resource.mAutoDeath);
    EXPECT_EQ(resource.getParamSetNum(), 0u);

    DvDTI* set = DvDTI::findByName("rGrassWind::cParamSet", &DvDTI::rootRecord);
    ASSERT_EQ(set, &cParamSet::sDTI);
    std::unique_ptr<DvObject> madeSet(set->newInstance());
    ASSERT_NE(madeSet, nullptr);
    const auto& fresh = static_cast<const cParamSet&>(*madeSet);
    EXPECT_STREQ(fresh.mName.text(), "");
    EXPECT_EQ(fresh.mMax, 1.0f);
    EXPECT_EQ(fresh.mMin, 0.0f);
    EXPECT_EQ(fresh.mParamNum, 0u);
    EXPECT_EQ(fresh.mpParams, nullptr);
}

// The values differ from the resource's defaults, so a field the loader skipped would be noticed.
// The second set has neither name nor keys, which must load as a null key pointer and evaluate to
// 0.
TEST(GrassWindResource, LoadsTheHeaderAndEverySet) {
    GrwFile file = GrwFile::header(2, 0xABCD0123u, 250, 33, false, true);
    file.set("mAmplification", 4.0f, -2.0f, {{0, 0}, {10, 65535}, {40, 1234}});
    file.set("", 1.0f, 0.0f, {});
    rGrassWind resource;
    ASSERT_TRUE(loadGrwInto(resource, file.bytes));
    EXPECT_EQ(resource.mDTI, 0xABCD0123u);
    EXPECT_EQ(resource.mMaxFrame, 250u);
    EXPECT_EQ(resource.mPriority, 33u);
    EXPECT_FALSE(resource.mLoop);
    EXPECT_TRUE(resource.mAutoDeath);
    ASSERT_EQ(resource.getParamSetNum(), 2u);
    const cParamSet* first = resource.getParamSet(0);
    EXPECT_STREQ(first->mName.text(), "mAmplification");
    EXPECT_EQ(first->mMax, 4.0f);
    EXPECT_EQ(first->mMin, -2.0f);
    ASSERT_EQ(first->mParamNum, 3u);
    // The loaded word must equal the stored one bit for bit: frame 10 and value 65535 give 1310720
    // + 131070 = 1441790.
    EXPECT_EQ(first->mpParams[1], 10u << 17 | 65535u << 1);
    // Key storage has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first->mpParams) % 16, 0u);
    EXPECT_EQ(cParamSet::keyFrame(first->mpParams[2]), 40u);
    EXPECT_EQ(cParamSet::keyValueBits(first->mpParams[2]), 1234u);
    const cParamSet* second = resource.getParamSet(1);
    EXPECT_STREQ(second->mName.text(), "");
    EXPECT_EQ(second->mParamNum, 0u);
    EXPECT_EQ(second->mpParams, nullptr);
    EXPECT_EQ(second->evaluate(3.0f), 0.0f);
}

TEST(GrassWindResource, AFileWithoutSetsIsAnAnimationWithoutCurves) {
    rGrassWind resource;
    ASSERT_TRUE(loadGrwInto(resource, GrwFile::header(0, 7, 0, 200, true, true).bytes));
    EXPECT_EQ(resource.getParamSetNum(), 0u);
    EXPECT_EQ(resource.mMaxFrame, 0u);
    EXPECT_EQ(resource.mPriority, 200u);
    EXPECT_TRUE(resource.mLoop);
    EXPECT_TRUE(resource.mAutoDeath);
}

// Loading does not clear the resource first: the held set keeps index 0 and the loaded one follows
// at index 1.
TEST(GrassWindResource, ALoadAppendsBehindTheSetsAlreadyHeld) {
    rGrassWind resource;
    ASSERT_TRUE(resource.addParamSet(makeGrwSet("held", {{0, 1}})));
    GrwFile file = GrwFile::header(1);
    file.set("loaded", 1.0f, 0.0f, {{0, 2}});
    ASSERT_TRUE(loadGrwInto(resource, file.bytes));
    ASSERT_EQ(resource.getParamSetNum(), 2u);
    EXPECT_STREQ(resource.getParamSet(0)->mName.text(), "held");
    EXPECT_STREQ(resource.getParamSet(1)->mName.text(), "loaded");
}

// Broken files are refused and leave the resource as it was: its sets, its header fields.
TEST(GrassWindResource, RefusesBrokenFilesAndKeepsWhatItHad) {
    // Builds a record that ends right after its key count. At 4 bytes a key, 0x40000000 keys need
    // 2^32 bytes, which is 0 in 32-bit arithmetic, so a size check done in u32 would let that
    // count through.
    auto withKeyCount = [](u32 count) {
        GrwFile f = GrwFile::header(1);
        f.u32s(1).text("a").f32s(1.0f).f32s(0.0f).u32s(count);
        return f.bytes;
    };
    auto cut = [](std::vector<u8> bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    // The broken variants below start from this valid file or from an otherwise well-formed one,
    // so that each refusal has a single cause.
    GrwFile good = GrwFile::header(1);
    good.set("mFrequency", 1.0f, 0.0f, {{0, 0}, {5, 100}});

    std::vector<u8> badMagic = good.bytes;
    badMagic[2] = 'X';
    std::vector<u8> badVersion = good.bytes;
    // Changes the low version byte from 0x44 to 0x45, turning 3396 into 3397: a version one higher
    // is refused too.
    badVersion[4] = 0x45;
    GrwFile longName = GrwFile::header(1);
    longName.set(std::string(300, 'n'), 1.0f, 0.0f, {});
    GrwFile longestName = GrwFile::header(1);
    // 256 is the first length refused; the end of this test loads 255, which pins the limit from
    // both sides.
    longestName.set(std::string(256, 'n'), 1.0f, 0.0f, {});
    GrwFile keysPastEnd = GrwFile::header(1);
    keysPastEnd.set("a", 1.0f, 0.0f, {{0, 1}, {1, 2}});
    // Drops the last byte of the second key, so the count of 2 promises 8 bytes and only 7 are
    // there.
    keysPastEnd.bytes.resize(keysPastEnd.bytes.size() - 1);
    GrwFile secondSetBroken = GrwFile::header(2);
    secondSetBroken.set("first", 1.0f, 0.0f, {{0, 1}}).set("second", 1.0f, 0.0f, {});
    // The second record has no keys and ends with its count, so this cuts that count in half. The
    // first set is complete by then and must still not reach the resource.
    secondSetBroken.bytes.resize(secondSetBroken.bytes.size() - 2);

    // The cut at 20 bytes ends just behind mPriority. A loader that stored fields as it read them
    // would already have overwritten mMaxFrame and mPriority by then.
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    } const cases[] = {
        {"wrong magic", badMagic},
        {"wrong version", badVersion},
        {"name of 300 characters", longName.bytes},
        {"name of 256 characters", longestName.bytes},
        {"key count past the end", keysPastEnd.bytes},
        {"key count near 2^32", withKeyCount(0xFFFFFFFFu)},
        {"key count of 2^30", withKeyCount(0x40000000u)},
        {"set count past the end", GrwFile::header(0x7FFFFFFF).bytes},
        {"header cut short", cut(good.bytes, 20)},
        {"magic cut short", cut(good.bytes, 3)},
        {"name cut short", cut(good.bytes, 26 + 4 + 5)},
        {"second set cut short", secondSetBroken.bytes},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rGrassWind resource;
        ASSERT_TRUE(resource.addParamSet(makeGrwSet("held", {{0, 1}})));
        // 77 and 5 differ from the 60 and 9 that the files carry, and mLoop stays at its default
        // of false while the files say true, so a partly applied header is visible.
        resource.mMaxFrame = 77;
        resource.mPriority = 5;
        EXPECT_FALSE(loadGrwInto(resource, c.bytes));
        ASSERT_EQ(resource.getParamSetNum(), 1u);
        EXPECT_STREQ(resource.getParamSet(0)->mName.text(), "held");
        EXPECT_EQ(resource.mMaxFrame, 77u);
        EXPECT_EQ(resource.mPriority, 5u);
        EXPECT_FALSE(resource.mLoop);
    }
    // Every cut of a good file of two sets is refused, wherever it falls in a field.
    GrwFile whole = GrwFile::header(2);
    whole.set("mFrequency", 1.0f, 0.0f, {{0, 0}, {5, 100}}).set("mPhase", 2.0f, -1.0f, {{3, 7}});
    // Control for the loop below: the uncut file loads, so the refusals there come from the cut
    // alone.
    ASSERT_TRUE(loadGrwInto(*std::make_unique<rGrassWind>(), whole.bytes));
    // The file has 26 + 35 + 27 = 88 bytes, so lengths 0 to 87 are tried. The full length is left
    // out because it is valid.
    for (size_t keep = 0; keep < whole.bytes.size(); ++keep) {
        rGrassWind resource;
        EXPECT_FALSE(loadGrwInto(resource, cut(whole.bytes, keep))) << "kept " << keep;
        EXPECT_EQ(resource.getParamSetNum(), 0u) << "kept " << keep;
    }
    // The longest name that fits still loads.
    GrwFile longest = GrwFile::header(1);
    longest.set(std::string(255, 'n'), 1.0f, 0.0f, {});
    rGrassWind resource;
    ASSERT_TRUE(loadGrwInto(resource, longest.bytes));
    EXPECT_EQ(std::strlen(resource.getParamSet(0)->mName.text()), 255u);
}

TEST(GrassWindResource, SavesTheFileLayoutAndLoadsItBack) {
    rGrassWind resource;
    resource.mDTI = 0x89ABCDEFu;
    resource.mMaxFrame = 321;
    resource.mPriority = 64;
    resource.mLoop = true;
    resource.mAutoDeath = true;
    // The last key is the largest the packing can hold: frame 32767 and value 65535 give
    // 0xFFFFFFFE.
    cParamSet* first = makeGrwSet("mFrequency", {{0, 0}, {7, 40000}, {32767, 65535}});
    first->mMax = 2.5f;
    first->mMin = -0.5f;
    ASSERT_TRUE(resource.addParamSet(first));
    // A default set must save as an empty name, a maximum of 1, a minimum of 0 and no keys, which
    // is what the second expected record spells out.
    ASSERT_TRUE(resource.addParamSet(new cParamSet()));

    GrwFile expected = GrwFile::header(2, 0x89ABCDEFu, 321, 64, true, true);
    expected.set("mFrequency", 2.5f, -0.5f, {{0, 0}, {7, 40000}, {32767, 65535}});
    expected.set("", 1.0f, 0.0f, {});
    const std::vector<u8> bytes = savedGrw(resource);
    // Compares the whole file with the independent builder. A round trip alone would miss an error
    // that writer and loader share.
    EXPECT_EQ(bytes, expected.bytes);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[6], 0u); // reserved
    EXPECT_EQ(bytes[7], 0u);

    rGrassWind back;
    ASSERT_TRUE(loadGrwInto(back, bytes));
    EXPECT_EQ(back.mDTI, resource.mDTI);
    EXPECT_EQ(back.mMaxFrame, resource.mMaxFrame);
    EXPECT_EQ(back.mPriority, resource.mPriority);
    EXPECT_EQ(back.mLoop, resource.mLoop);
    EXPECT_EQ(back.mAutoDeath, resource.mAutoDeath);
    ASSERT_EQ(back.getParamSetNum(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const cParamSet* a = resource.getParamSet(i);
        const cParamSet* b = back.getParamSet(i);
        EXPECT_STREQ(b->mName.text(), a->mName.text());
        EXPECT_EQ(b->mMax, a->mMax);
        EXPECT_EQ(b->mMin, a->mMin);
        // Stops on a count mismatch before the loop indexes both key arrays. The second set has no
        // keys, so its key pointer is not read.
        ASSERT_EQ(b->mParamNum, a->mParamNum);
        for (u32 k = 0; k < a->mParamNum; ++k)
            EXPECT_EQ(b->mpParams[k], a->mpParams[k]);
    }
    // Saving the loaded copy must give the same bytes again, so nothing is lost or normalised on
    // the way.
    EXPECT_EQ(savedGrw(back), bytes);
}

// Save reports failure for a name of 256 characters, the same length that load refuses, so it does
// not claim success for a file that could not be read back.
TEST(GrassWindResource, ANameTheFormatCannotHoldIsNotSaved) {
    rGrassWind resource;
    ASSERT_TRUE(resource.addParamSet(new cParamSet(std::string(256, 'n').c_str())));
    DvMemoryStream out;
    EXPECT_FALSE(resource.save(&out));
}

// The properties scene data and the tools reach the resource and its sets through.
TEST(GrassWindResource, ListsItsFieldsAndKeysAsProperties) {
    std::unique_ptr<cParamSet> set(makeGrwSet("mFrequency", {{0, 5}, {3, 6}, {9, 7}}));
    DvPropertyList setList;
    set->registerProperties(&setList);
    DvProperty* name = setList.find(PropertyType::String, "mName");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->getString(), "mFrequency");
    EXPECT_TRUE(name->hasAttribute(attributesOf(0x10000)));
    // The lookup text is the property's registered name, cast expression included. Changing how
    // the field is registered changes this name and breaks lookups by it.
    DvProperty* keys = setList.find(PropertyType::U32, "reinterpret_cast<u32*>(mpParams)");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->getCount(), 3u);
    // mIndex selects the array element that the next get reads; index 2 is the third key, frame 9
    // with value 7.
    keys->mIndex = 2;
    EXPECT_EQ(keys->getU32(), cParamSet::makeKey(9, 7));
    DvProperty* maxValue = setList.find(PropertyType::F32, "mMax");
    ASSERT_NE(maxValue, nullptr);
    // Setting through the property must write the set's own field, not a copy held by the list.
    maxValue->setF32(3.5f);
    EXPECT_EQ(set->mMax, 3.5f);

    rGrassWind resource;
    DvPropertyList list;
    resource.registerProperties(&list);
    DvProperty* maxFrame = list.find(PropertyType::U32, "mMaxFrame");
    ASSERT_NE(maxFrame, nullptr);
    maxFrame->setU32(12);
    EXPECT_EQ(resource.mMaxFrame, 12u);
    DvProperty* loop = list.find(PropertyType::Bool, "mLoop");
    ASSERT_NE(loop, nullptr);
    loop->setU8(1);
    EXPECT_TRUE(resource.mLoop);
    DvProperty* sets = list.find(PropertyType::Class, "mParamSetArray");
    ASSERT_NE(sets, nullptr);
    // The class property must hand out the address of the resource's own array member.
    EXPECT_EQ(sets->getObject(), &resource.mParamSetArray);
    for (const char* field : {"mDTI", "mPriority"})
        EXPECT_NE(list.find(PropertyType::U32, field), nullptr) << field;
    EXPECT_NE(list.find(PropertyType::Bool, "mAutoDeath"), nullptr);
}

// The time is f32, as evaluate takes it, while the expected value stays double so that its own
// rounding is negligible.
struct GrwCurveCase {
    const char* name;
    std::vector<std::pair<u32, u32>> keys;
    f32 time;
    double expected;
};

// value(b) + (t - frame(b)) / (frame(b + 1) - frame(b)) × (value(b + 1) - value(b)).
double grwBetween(u32 f0, u32 v0, u32 f1, u32 v1, double t) {
    return grwFraction(v0) + (t - f0) / (f1 - f0) * (grwFraction(v1) - grwFraction(v0));
}

// Times outside the keys hold the nearest end value. Where two keys share a frame, the earlier one
// ends the incoming segment and the later one applies from that frame on: just before 5 the curve
// nears 20000, at 5 it is 60000. A time that is not a number yields the first key's value.
TEST(GrassWindCurve, EvaluatesKeysAtTheUntruncatedTime) {
    const std::vector<std::pair<u32, u32>> ramp = {{0, 0}, {10, 65535}};
    const std::vector<std::pair<u32, u32>> late = {{4, 1000}, {8, 50000}, {20, 3000}};
    const std::vector<std::pair<u32, u32>> shared = {{0, 0}, {5, 20000}, {5, 60000}, {10, 10000}};
    const GrwCurveCase cases[] = {
        {"no keys", {}, 4.0f, 0.0},
        {"one key before it", {{6, 30000}}, 0.0f, grwFraction(30000)},
        {"one key on it", {{6, 30000}}, 6.0f, grwFraction(30000)},
        {"one key after it", {{6, 30000}}, 1000.0f, grwFraction(30000)},
        {"ramp at 0", ramp, 0.0f, 0.0},
        {"ramp at 5", ramp, 5.0f, 0.5},
        {"ramp at 9.5", ramp, 9.5f, 0.95},
        {"ramp at 10", ramp, 10.0f, 1.0},
        {"ramp at 12", ramp, 12.0f, 1.0},
        {"before the first key", late, 2.5f, grwFraction(1000)},
        {"between later keys", late, 13.25f, grwBetween(8, 50000, 20, 3000, 13.25)},
        {"just before a key", late, 7.75f, grwBetween(4, 1000, 8, 50000, 7.75)},
        {"two keys on one frame, before", shared, 4.5f, grwBetween(0, 0, 5, 20000, 4.5)},
        {"two keys on one frame, on it", shared, 5.0f, grwFraction(60000)},
        {"two keys on one frame, after", shared, 7.5f, grwBetween(5, 60000, 10, 10000, 7.5)},
        {"only keys on one frame", {{3, 100}, {3, 65535}}, 3.0f, 1.0},
        {"only keys on one frame, before", {{3, 100}, {3, 65535}}, 1.0f, grwFraction(100)},
        {"no number", {{3, 100}, {3, 65535}}, std::numeric_limits<f32>::quiet_NaN(), grwFraction(100)},
        {"no number, one key", {{3, 100}}, std::numeric_limits<f32>::quiet_NaN(), grwFraction(100)},
        {"the last frame", {{0, 0}, {32767, 65535}}, 40000.0f, 1.0},
    };
    for (const GrwCurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<cParamSet> set(makeGrwSet("curve", c.keys));
        const f32 value = set->evaluate(c.time);
        // The tolerance covers f32 rounding and the rounded expectations: halfway up the ramp the
        // exact result is 0.5 less about 1e-10.
        EXPECT_NEAR(value, c.expected, 1e-6);
        EXPECT_FALSE(std::isnan(value));
    }
}

TEST(GrassWindCurve, KeyValuesSpanZeroToOne) {
    for (u32 v : {0u, 1u, 32768u, 65534u, 65535u}) {
        SCOPED_TRACE(v);
        // Exact equality is intended: keyValue must match the double result rounded once to f32,
        // at both ends, next to them and in the middle.
        EXPECT_EQ(cParamSet::keyValue(cParamSet::makeKey(3, v)), static_cast<f32>(grwFraction(v)));
    }
    EXPECT_EQ(cParamSet::keyValue(cParamSet::makeKey(0, 65535)), 1.0f);
}

} // namespace
