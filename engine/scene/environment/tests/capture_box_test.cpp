/*
 * Pins down the capture box record byte for byte, then the editor properties over it and the unit
 * that works on a copy of it. The file tests build a record by hand, push it through a memory
 * stream into an rISC and compare the fields, or save the resource and compare bytes. The
 * definition tests drive a uISC::ISC through its property list and check the cluster words
 * underneath. The unit tests bind resources to a uISC and follow the reference counts and the
 * copying in both directions: setResISC reads the resource's definition, move writes it back.
 */
#include "engine/scene/environment/capture_box.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/image_space_capture_unit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace capture_box_test {

namespace CBF = capture_box_file;

// Copies four bytes in the host's byte order and does not grow the vector, so the caller must have
// sized it to at least at + 4.
void put32(std::vector<u8>& bytes, size_t at, u32 v) {
    std::memcpy(bytes.data() + at, &v, 4);
}
// Goes through the bit pattern, so a float lands in the file exactly and can later be compared
// with EXPECT_EQ instead of a tolerance.
void putF(std::vector<u8>& bytes, size_t at, f32 v) {
    put32(bytes, at, std::bit_cast<u32>(v));
}
u32 get32(const std::vector<u8>& bytes, size_t at) {
    u32 v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A file laid out by hand from the format's offsets, every value distinct.
std::vector<u8> handMadeFile() {
    // 228 is the sum of the parts: 8 bytes of magic and version, 64 of cluster words, 12 for the
    // id, joint and flag, 80 for the box and 64 for the joint matrix.
    std::vector<u8> f(228, 0);
    put32(f, 0, 0x00435349);
    put32(f, 4, 1);
    // Word 0 becomes 0x01010101 and word 15 becomes 0x10101010, so a loader that shifts or swaps
    // words is caught by value.
    for (u32 w = 0; w < 16; ++w)
        put32(f, 8 + 4 * w, 0x01010101u * (w + 1));
    put32(f, 72, 77);
    put32(f, 76, 3);
    put32(f, 80, 2); // any non-zero value reads as true
    // The first sixteen floats are the box's matrix and the last four its extent: i = 16 lands at
    // 84 + 64 = 148 with 16.5, the extent's x.
    for (u32 i = 0; i < 20; ++i)
        putF(f, 84 + 4 * i, 0.5f + static_cast<f32>(i));
    // Negative values keep the joint matrix apart from the box, so a read that starts in the wrong
    // block cannot pass by coincidence.
    for (u32 i = 0; i < 16; ++i)
        putF(f, 164 + 4 * i, -1.0f - static_cast<f32>(i));
    return f;
}

// Hands the loader a stream that ends after exactly `size` bytes, which is how the tests imitate a
// cut file. `size` must not exceed bytes.size(). The copy is needed because the stream takes a
// writable pointer, and no bytes at all are passed as a null buffer.
bool loadBytes(rISC& resource, const std::vector<u8>& bytes, size_t size) {
    std::vector<u8> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    DvMemoryStream in(copy.empty() ? nullptr : copy.data(), static_cast<u32>(size),
                      DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

// Takes the stream's position after saving as the number of bytes written, and copies them out
// before the local stream is destroyed. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<u8> saved(rISC& resource) {
    DvMemoryStream out;
    EXPECT_TRUE(resource.save(&out));
    const u8* base = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(base, base + out.tell());
}

// ---- the file ----

TEST(CaptureBoxFile, TheHandMadeFileLoadsEveryFieldFromItsOffset) {
    rISC r;
    ASSERT_TRUE(loadBytes(r, handMadeFile(), 228));
    for (u32 w = 0; w < 16; ++w)
        EXPECT_EQ(r.mClusterBits[w], 0x01010101u * (w + 1)) << w;
    EXPECT_EQ(r.mIscID, 77u);
    EXPECT_EQ(r.mJoint, 3u);
    EXPECT_TRUE(r.mUseBack);
    // Walks the matrix as sixteen consecutive floats, row by row: i = 6 is m[1][2], stored at 84 +
    // 24 = 108 with the value 6.5.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ((&r.mCam.coord.m[0][0])[i], 0.5f + static_cast<f32>(i)) << i;
    EXPECT_EQ(r.mCam.extent.x, 16.5f);
    EXPECT_EQ(r.mCam.extent.y, 17.5f);
    EXPECT_EQ(r.mCam.extent.z, 18.5f);
    EXPECT_EQ(r.mCam.extent.w, 19.5f);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ((&r.mJointMatrix.m[0][0])[i], -1.0f - static_cast<f32>(i)) << i;

    // Written back: the same bytes, with the flag as 1.
    std::vector<u8> expected = handMadeFile();
    // The hand-made file stores 2 in the flag. Loading turns it into a bool, so saving can give
    // back just 1; every other byte has to survive the round trip unchanged.
    put32(expected, 80, 1);
    EXPECT_EQ(saved(r), expected);
}

TEST(CaptureBoxFile, ADefaultResourceSavesAndLoadsTheSame228Bytes) {
    rISC fresh;
    const std::vector<u8> bytes = saved(fresh);
    ASSERT_EQ(bytes.size(), 228u);
    EXPECT_EQ(get32(bytes, 0), 0x00435349u);
    EXPECT_EQ(get32(bytes, 4), 1u);
    // A fresh box has every cluster switched on, so a cleared bit in a saved file is a deliberate
    // exclusion.
    for (u32 w = 0; w < 16; ++w)
        EXPECT_EQ(get32(bytes, 8 + 4 * w), 0xFFFFFFFFu) << w;
    EXPECT_EQ(get32(bytes, 72), 0u);
    EXPECT_EQ(get32(bytes, 76), 0u);
    EXPECT_EQ(get32(bytes, 80), 0u);
    // An identity matrix followed by the extent 100, 100, 100, 0. The joint matrix check below
    // reuses the first sixteen entries, because that matrix also starts as identity.
    const f32 cam[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 100, 100, 100, 0};
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(std::bit_cast<f32>(get32(bytes, 84 + 4 * i)), cam[i]) << i;
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(std::bit_cast<f32>(get32(bytes, 164 + 4 * i)), cam[i]) << i;

    rISC loaded;
    // The file holds the default id 0, so a different value is planted first; without it, a load
    // that skipped the field would still pass.
    loaded.mIscID = 9;
    ASSERT_TRUE(loadBytes(loaded, bytes, bytes.size()));
    EXPECT_EQ(saved(loaded), bytes);
}

TEST(CaptureBoxFile, RefusedFilesChangeNothing) {
    // Each case overwrites one word of a good file at `at` and then offers the first `size` bytes.
    // The two short cases write the correct magic back, so their length is the sole reason for
    // refusal.
    struct Case {
        const char* what;
        size_t at;
        u32 value;
        size_t size;
    };
    // The versions on both sides of 1 are refused. The \"ISC \" magic differs from the accepted
    // one in its top byte alone, 0x20 against 0x00, and the big-endian one has the same four bytes
    // reversed.
    const Case cases[] = {
        {"version 2", 4, 2, 228},
        {"version 0", 4, 0, 228},
        {"magic \"ISC \"", 0, 0x20435349, 228},
        {"big-endian magic", 0, 0x49534300, 228},
        {"no bytes", 0, 0x00435349, 0},
        {"the magic only", 0, 0x00435349, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> file = handMadeFile();
        put32(file, c.at, c.value);
        rISC r;
        // 5 is neither the default 0 nor the file's 77, so it reveals both a load that resets the
        // resource before failing and one that stores fields too early.
        r.mIscID = 5;
        EXPECT_FALSE(loadBytes(r, file, c.size));
        EXPECT_EQ(r.mIscID, 5u);
        EXPECT_EQ(r.mClusterBits[0], 0xFFFFFFFFu);
        EXPECT_EQ(r.mCam.extent.x, 100.0f);
    }
}

TEST(CaptureBoxFile, AFileCutAnywhereBeforeItsLastByteIsRefusedAndChangesNothing) {
    const std::vector<u8> file = handMadeFile();
    // Every field boundary, and every byte inside a field too.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        // A new resource for each length keeps one failed load from hiding the effect of another.
        // The fields checked below all have defaults that differ from the file's values. At 227
        // bytes everything but the last byte can be read, so load must not store any of these
        // fields until the whole record has arrived.
        rISC r;
        EXPECT_FALSE(loadBytes(r, file, cut)) << cut << " bytes";
        EXPECT_EQ(r.mIscID, 0u) << cut;
        EXPECT_EQ(r.mJoint, 0u) << cut;
        EXPECT_FALSE(r.mUseBack) << cut;
        EXPECT_EQ(r.mClusterBits[15], 0xFFFFFFFFu) << cut;
        EXPECT_EQ(r.mJointMatrix.m[0][0], 1.0f) << cut;
    }
    // The control case: the same bytes uncut do load, so the refusals above come from the length
    // and not from the content.
    rISC whole;
    EXPECT_TRUE(loadBytes(whole, file, file.size()));
}

TEST(CaptureBoxFile, BytesPastTheRecordAreLeftUnread) {
    std::vector<u8> file = handMadeFile();
    // Adds twelve bytes of 0xAB after the 228 of the record. Load must accept them, so it cannot
    // demand that the stream end where the record does.
    file.resize(240, 0xAB);
    rISC r;
    ASSERT_TRUE(loadBytes(r, file, file.size()));
    EXPECT_EQ(r.mIscID, 77u);
}

TEST(CaptureBoxFile, TheResourceReportsItsExtensionAndCreationTime) {
    rISC r;
    EXPECT_STREQ(r.getExt(), "isc");
    EXPECT_EQ(r.mAttr, 16u);
}

// ---- the definition object ----

TEST(CaptureBoxDefinition, AllOffThenClusterFiveLeavesOnlyBitFive) {
    uISC::ISC isc;
    DvPropertyList list;
    isc.registerProperties(&list);
    // Lookup goes by type and name together. The property returned acts on `isc` itself, which is
    // why the checks below read the object's words directly.
    DvProperty* allOff = list.find(PropertyType::Event32, "AllOff");
    DvProperty* shown = list.find(PropertyType::Bool, "ClustersDisp");
    ASSERT_NE(allOff, nullptr);
    ASSERT_NE(shown, nullptr);
    allOff->fireEvent();
    for (u32 w = 0; w < CaptureBox::kClusterWords; ++w)
        EXPECT_EQ(isc.mClusterBits[w], 0u) << w;
    // An array property addresses one element at a time: mIndex has to be set before setU8 or
    // getU8, and it stays in force until changed.
    shown->mIndex = 5;
    shown->setU8(1);
    EXPECT_EQ(isc.mClusterBits[0], 1u << 5);
    for (u32 w = 1; w < CaptureBox::kClusterWords; ++w)
        EXPECT_EQ(isc.mClusterBits[w], 0u) << w;
    EXPECT_EQ(shown->getU8(), 1u);
    // Reading the neighbour proves that getU8 follows the index and extracts a single bit, since
    // the word itself is non-zero here.
    shown->mIndex = 6;
    EXPECT_EQ(shown->getU8(), 0u);
    // Only the low bit of the value counts.
    shown->mIndex = 5;
    shown->setU8(2);
    EXPECT_EQ(isc.mClusterBits[0], 0u);

    DvProperty* allOn = list.find(PropertyType::Event32, "AllOn");
    ASSERT_NE(allOn, nullptr);
    allOn->fireEvent();
    for (u32 w = 0; w < CaptureBox::kClusterWords; ++w)
        EXPECT_EQ(isc.mClusterBits[w], 0xFFFFFFFFu) << w;
}

TEST(CaptureBoxDefinition, ClusterBitNIsBitNMod32OfWordNDiv32AndNoneLiesPast511) {
    // The numbers sit on the edges of words: 0 and 31 are the ends of word 0, 32 and 63 of word 1,
    // 480 and 511 of word 15. 130 is an inner one, word 4 bit 2.
    for (u32 n : {0u, 5u, 31u, 32u, 63u, 130u, 480u, 511u}) {
        SCOPED_TRACE(n);
        CaptureBox box;
        box.setAllClusterBits(false);
        box.mIscID = 0xFFFFFFFFu; // the word after the set
        box.setClusterBit(n, true);
        for (u32 w = 0; w < CaptureBox::kClusterWords; ++w)
            EXPECT_EQ(box.mClusterBits[w], w == n / 32 ? 1u << (n % 32) : 0u) << w;
        // Reads all 512 bits back through clusterBit, so the getter and the setter must agree on
        // the word and bit for each number, not merely for n.
        for (u32 m = 0; m < CaptureBox::kClusterCount; ++m)
            if (box.clusterBit(m) != (m == n)) {
                ADD_FAILURE() << "bit " << m;
            }
        box.setClusterBit(n, false);
        for (u32 w = 0; w < CaptureBox::kClusterWords; ++w)
            EXPECT_EQ(box.mClusterBits[w], 0u) << w;
        // The other words keep their own values.
        for (u32 w = 0; w < CaptureBox::kClusterWords; ++w)
            box.mClusterBits[w] = 0x01010101u * (w + 1);
        // Setting and then clearing must leave bit n at 0 and touch nothing else, whatever the
        // word held. For n = 130, word 4 goes from 0x05050505 to 0x05050501; for n = 5, bit 5 of
        // 0x01010101 was clear already and the word comes back unchanged.
        box.setClusterBit(n, true);
        box.setClusterBit(n, false);
        for (u32 w = 0; w < CaptureBox::kClusterWords; ++w) {
            const u32 pattern = 0x01010101u * (w + 1);
            EXPECT_EQ(box.mClusterBits[w], w == n / 32 ? pattern & ~(1u << (n % 32)) : pattern) << w;
        }
        // Material numbers run to 4095: those past the set address no bit.
        for (u32 past : {512u, 513u, 4095u}) {
            EXPECT_FALSE(box.clusterBit(past)) << past;
            box.setClusterBit(past, false);
        }
        // Clearing bit 512 without a range check would address word 16, bit 0. With the id set to
        // all ones beforehand, such a stray clear would show up here as a zero bit.
        EXPECT_EQ(box.mIscID, 0xFFFFFFFFu);
    }
}

TEST(CaptureBoxDefinition, ClustersDispShows128BitsAndTheRestKeepTheirValuesAndAreSaved) {
    uISC::ISC isc;
    DvPropertyList list;
    isc.registerProperties(&list);
    DvProperty* shown = list.find(PropertyType::Bool, "ClustersDisp");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getCount(), 128u);
    shown->setCount(4); // resizing does nothing
    EXPECT_EQ(shown->getCount(), 128u);
    // Bit 200 is word 6, bit 8, beyond the 128 the property exposes. It is cleared directly so the
    // loop below can be shown to leave it alone.
    isc.setClusterBit(200, false);
    for (u32 n = 0; n < 128; ++n) {
        shown->mIndex = n;
        shown->setU8(0);
    }
    // 128 bits are words 0 to 3. From word 4 on, nothing may have changed except the bit cleared
    // by hand.
    for (u32 w = 0; w < 4; ++w)
        EXPECT_EQ(isc.mClusterBits[w], 0u) << w;
    EXPECT_EQ(isc.mClusterBits[6], ~(1u << 8));
    for (u32 w = 4; w < CaptureBox::kClusterWords; ++w) {
        if (w != 6) {
            EXPECT_EQ(isc.mClusterBits[w], 0xFFFFFFFFu) << w;
        }
    }

    rISC r;
    // Copying the definition must carry all sixteen words, including those the property cannot
    // reach. Word 6 is then found in the file at offset 8 + 24 = 32.
    r.copyDefinitionFrom(isc);
    const std::vector<u8> bytes = saved(r);
    EXPECT_EQ(get32(bytes, 8 + 4 * 6), ~(1u << 8));
    EXPECT_EQ(get32(bytes, 8 + 4 * 15), 0xFFFFFFFFu);
    EXPECT_EQ(get32(bytes, 8), 0u);
}

TEST(CaptureBoxDefinition, PropertiesStandInTheirOrderWithTheirAttributes) {
    uISC::ISC isc;
    DvPropertyList list;
    isc.registerProperties(&list);
    // Collecting name, type and attributes into one comparable value lets a single vector
    // comparison catch a missing, extra, reordered or altered property.
    struct Entry {
        std::string name;
        PropertyType type;
        u32 attributes;
        bool operator==(const Entry&) const = default;
    };
    namespace PA = PropertyAttribute;
    const std::vector<Entry> expected = {
        {"IscID", PropertyType::U32, 0},
        {"Use Back (IscID+1)", PropertyType::Bool, 0},
        {"joint", PropertyType::U32, 0},
        {"cam", PropertyType::Obb, 0},
        {"Render Target Clusters", PropertyType::Group, PA::Transient},
        {"AllOn", PropertyType::Event32, PA::Transient | PA::Tool0008},
        {"AllOff", PropertyType::Event32, PA::Transient | PA::Tool0008},
        {"ClustersDisp", PropertyType::Bool, PA::Accessor | PA::Array},
    };
    std::vector<Entry> got;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        got.push_back({p->mName, p->propertyType(), p->attributes()});
    }
    EXPECT_EQ(got, expected);
    // The two events have the same type and attributes; mCount is checked separately because it is
    // where they differ, 1 for AllOn and 0 for AllOff.
    EXPECT_EQ(list.find(PropertyType::Event32, "AllOn")->mCount, 1u);
    EXPECT_EQ(list.find(PropertyType::Event32, "AllOff")->mCount, 0u);
    // The box through its property.
    Obb box{identityMatrix(), Vector3{1.0f, 2.0f, 3.0f, 4.0f}};
    list.find(PropertyType::Obb, "cam")->setOBB(box);
    EXPECT_EQ(isc.mCam.extent.y, 2.0f);
}

// ---- the unit and its resource ----

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct SavedResourceManager {
    SavedResourceManager() : mpSaved(sResource::mpInstance) {}
    ~SavedResourceManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};
// C++ constructs bases from left to right and destroys them in reverse. With the two swapped, the
// saved pointer would be the new manager, and that pointer would outlive it in the slot.
class ScopedResources : private SavedResourceManager, public sResource {};

TEST(CaptureUnitResource, BindingTakesTheDefinitionAndMoveWritesItBack) {
    ScopedResources resources;
    // A new resource starts with one reference, which belongs to the test. That is why binding it
    // gives 2 and why the test must release it at the end.
    auto* first = new rISC();
    first->mIscID = 12;
    first->mJoint = 4;
    first->mUseBack = true;
    first->setAllClusterBits(false);
    first->setClusterBit(300, true);
    first->mCam.extent = Vector3{1.0f, 2.0f, 3.0f, 9.0f};
    first->mJointMatrix.m[3][1] = 8.0f;
    {
        // The unit lives in an inner scope so that its destructor has run, and has given up its
        // reference, before the last count is checked.
        uISC unit;
        unit.setResISC(first);
        EXPECT_EQ(first->mRefCount, 2);
        EXPECT_EQ(unit.mIsc.mIscID, 12u);
        EXPECT_EQ(unit.mIsc.mJoint, 4u);
        EXPECT_TRUE(unit.mIsc.mUseBack);
        EXPECT_TRUE(unit.mIsc.clusterBit(300));
        EXPECT_FALSE(unit.mIsc.clusterBit(0));
        EXPECT_EQ(unit.mIsc.mCam.extent.z, 3.0f);
        EXPECT_EQ(unit.mIsc.mCam.extent.w, 0.0f) << "the extent's w is not taken";
        EXPECT_EQ(unit.mIsc.mJointMatrix.m[3][1], 8.0f);

        // The same resource again is kept, not freed and taken again.
        unit.setResISC(first);
        EXPECT_EQ(first->mRefCount, 2);
        EXPECT_EQ(unit.getResISC(), first);

        // Edits go to the unit's own copy of the definition. The resource does not see them until
        // move copies them over.
        unit.mIsc.mIscID = 40;
        unit.mIsc.setClusterBit(0, true);
        unit.mIsc.mCam.extent.w = 6.0f;
        unit.move();
        EXPECT_EQ(first->mIscID, 40u);
        EXPECT_TRUE(first->clusterBit(0));
        // The resource's w began as 9 and the unit's is 6, yet 0 arrives: writing back stores zero
        // in w and neither keeps nor copies a value.
        EXPECT_EQ(first->mCam.extent.w, 0.0f);

        // Another takes its place; the first keeps its own reference only.
        auto* second = new rISC();
        unit.setResISC(second);
        EXPECT_EQ(first->mRefCount, 1);
        EXPECT_EQ(second->mRefCount, 2);
        EXPECT_EQ(unit.mIsc.mIscID, 0u);
        // Gives up the test's own reference early, leaving the unit as the sole holder. From the
        // end of this scope on, `second` must not be used.
        cResource::release(second);
        EXPECT_EQ(second->mRefCount, 1);
        // The unit's destructor gives back the last reference.
    }
    EXPECT_EQ(first->mRefCount, 1);
    cResource::release(first);
}

TEST(CaptureUnitResource, ThePropertyRefusesAnotherClassOfResourceAndTheSaveButtonDoesNothing) {
    ScopedResources resources;
    auto* bound = new rISC();
    // Declared after the manager, so it is destroyed first and drops what it holds while the
    // manager still exists.
    uISC unit;
    unit.setResISC(bound);
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* resource = list.findByName("mpResISC");
    ASSERT_NE(resource, nullptr);
    auto* other = new rCloud();
    // The accessor receives the address of a cResource pointer, so the cloud is first stored in a
    // variable of exactly that type; the address of an rCloud pointer would have a different type.
    cResource* otherPointer = other;
    resource->accessorSet(&otherPointer);
    EXPECT_EQ(unit.getResISC(), bound);
    DvProperty* save = list.find(PropertyType::Event32, "Save ISC Resource");
    ASSERT_NE(save, nullptr);
    unit.mIsc.mIscID = 3;
    save->fireEvent();
    // The unit's id is 3 but the resource still has 0, so firing the event did not copy the
    // definition as move does.
    EXPECT_EQ(bound->mIscID, 0u);
    cResource* none = nullptr;
    // Null is accepted where the wrong class was not: it unbinds the resource and returns the
    // unit's reference.
    resource->accessorSet(&none);
    EXPECT_EQ(unit.getResISC(), nullptr);
    EXPECT_EQ(bound->mRefCount, 1);
    cResource::release(bound);
    // A refused resource must not gain a reference, or it would never be freed after the test's
    // own release.
    EXPECT_EQ(other->mRefCount, 1);
    cResource::release(other);
}

TEST(CaptureUnitProperties, OwnEntriesComeFirstAndTheUnitsLast) {
    uISC unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    namespace PA = PropertyAttribute;
    const std::vector<std::string> own = {"mpCamTargetUnit",
                                          "mpDrawTargetUnit[0]",
                                          "mpDrawTargetUnit[1]",
                                          "mpDrawTargetUnit[2]",
                                          "mpDrawTargetUnit[3]",
                                          "mpDrawTargetUnit[4]",
                                          "mpResISC",
                                          "Save ISC Resource",
                                          "mIsc",
                                          "mpTexDepthNorm"};
    // An ASSERT, because the getAt calls below use indices 0 to 9 and need that many entries to
    // exist.
    ASSERT_GT(list.count(), own.size());
    for (u32 i = 0; i < own.size(); ++i)
        EXPECT_EQ(list.getAt(i)->mName, own[i]) << i;
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(list.getAt(i)->propertyType(), PropertyType::ClassRef) << i;
        EXPECT_EQ(list.getAt(i)->attributes(), PA::Accessor | PA::ReferenceOnly) << i;
    }
    EXPECT_EQ(list.getAt(8)->propertyType(), PropertyType::Class);
    // The entry must refer to the member inside this unit, so that edits made through the property
    // reach the live definition.
    EXPECT_EQ(list.getAt(8)->getObject(), &unit.mIsc);
    EXPECT_EQ(list.getAt(9)->attributes(), PA::Bookkeeping | PA::Transient);
    // cUnit's own entries follow.
    DvPropertyList base;
    // The qualified call registers the base class's entries alone. Their number plus the ten above
    // must give the total, so nothing is registered twice or dropped.
    unit.cUnit::registerProperties(&base);
    EXPECT_EQ(list.count(), own.size() + base.count());
}

// ---- the classes ----

TEST(CaptureClasses, TheRegisteredRecordsMakeTheirObjectsWithTheirDefaults) {
    // Searches by name from the root record and compares addresses, so it fails if a class is not
    // linked into the tree or if another record answers to its name.
    DvDTI* resource = DvDTI::findByName("rISC", &DvDTI::rootRecord);
    ASSERT_EQ(resource, &rISC::sDTI);
    EXPECT_EQ(resource->parent(), &cResource::sDTI);
    DvDTI* unit = DvDTI::findByName("uISC", &DvDTI::rootRecord);
    ASSERT_EQ(unit, &uISC::sDTI);
    EXPECT_EQ(unit->parent(), &cUnit::sDTI);
    DvDTI* definition = DvDTI::findByName("uISC::ISC", &DvDTI::rootRecord);
    ASSERT_EQ(definition, &uISC::ISC::sDTI);
    EXPECT_EQ(definition->parent(), &DvObject::sDTI);
    for (DvDTI* record : {resource, unit, definition})
        EXPECT_EQ(record->flags(), 0u) << record->name();

    // The record creates the object on the heap and returns it as a DvObject, which the caller
    // owns and deletes through that base pointer. The static_cast below is valid because this
    // record makes uISC objects.
    DvObject* made = unit->newInstance();
    ASSERT_NE(made, nullptr);
    auto* capture = static_cast<uISC*>(made);
    EXPECT_EQ(capture->getDrawMode(), 1u);
    EXPECT_EQ(capture->getDrawTargetCount(), 5u);
    EXPECT_EQ(capture->mpTexDepthNorm, nullptr);
    EXPECT_EQ(capture->mIsc.mClusterBits[15], 0xFFFFFFFFu);
    EXPECT_EQ(capture->mIsc.mCam.extent.x, 100.0f);
    EXPECT_FALSE(capture->isCamTargetAlive());
    // Left without values on purpose: the unit reports that it has no bounding sphere, and the
    // outputs are not read after a false result.
    f32 x, y, z, r;
    EXPECT_FALSE(capture->getBoundingSphere(&x, &y, &z, &r));
    delete made;

    DvObject* box = definition->newInstance();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isAlive());
    EXPECT_EQ(static_cast<uISC::ISC*>(box)->mJointMatrix.m[2][2], 1.0f);
    delete box;
}

} // namespace capture_box_test
