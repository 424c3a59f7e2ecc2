/*
 * Exercises `rDeformWeightMap` end to end: files are described as a `DwmFileSpec`, turned into
 * bytes by `writeDwmFile`, loaded through a stream, then checked field by field, by reading GPU
 * objects back, or by saving and comparing bytes. The hand-made file anchors the writer, which
 * most of the other tests rely on. The second half feeds cut or altered files, failed allocations
 * and failed GPU locks, and expects a refusal to leave the map empty with a logged reason. The
 * exception is a failed lock, which the load survives and the save does not.
 */
#include "engine/model/leaf/deform_weight_map.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/fixtures/model/dwm_file_writer.h"
#include "tests/fixtures/model/hand_made_dwm.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using model_fixtures::DwmFile;
using model_fixtures::DwmFileSpec;
using model_fixtures::DwmLayerSpec;
using model_fixtures::writeDwmFile;

namespace {

// Byte k of image i of layer l, as the hand-made file's description gives it.
u8 dwmPatternByte(u32 l, u32 i, u32 k) {
    // Neighbouring images of a layer start 16 apart, so data taken from the wrong image shows at
    // its first byte. Layer 0, image 3, byte 5 gives 48 + 5 = 53; layer 1, image 13, byte 0 gives
    // 128 + 208 = 336, which wraps to 80.
    return static_cast<u8>((l * 128 + i * 16 + k) & 0xFF);
}

u32 dwmRowBytes(u32 image) {
    // 32 texels of four 32-bit floats for images 10 and 11, of four 16-bit floats for the others.
    return image == 10 || image == 11 ? 32 * 4 * 4 : 32 * 4 * 2;
}

// The size follows from the row width, so two rows of image 10 make 1024 bytes and two rows of
// image 9 make 512. The byte index runs on across rows instead of restarting at each one.
std::vector<u8> dwmPatternImage(u32 l, u32 i, u32 rows) {
    std::vector<u8> image(rows * dwmRowBytes(i));
    for (u32 k = 0; k < image.size(); ++k)
        image[k] = dwmPatternByte(l, i, k);
    return image;
}

// Fills all 14 images from the layer index, so callers choose only the three leading words and the
// vertex bytes. `l` must be the layer's position in the file, because the checks rebuild the
// expected images from that same index.
DwmLayerSpec dwmPatternLayer(u32 l, u32 word0, u32 rows, u32 word2, std::vector<u8> vertices) {
    DwmLayerSpec layer;
    layer.word0 = word0, layer.rowNum = rows, layer.word2 = word2;
    for (u32 i = 0; i < 14; ++i)
        layer.images[i] = dwmPatternImage(l, i, rows);
    layer.vertices = std::move(vertices);
    return layer;
}

// Settings travel as raw 32-bit words, so a float has to go in by its bit pattern; a plain
// conversion would store 2.5f as the integer 2.
u32 dwmF32Bits(f32 v) {
    return std::bit_cast<u32>(v);
}

// The hand-made file (tests/fixtures/model/hand_made_dwm.cpp) described to the writer.
DwmFileSpec dwmHandMadeDescription() {
    // Fields not set here keep the spec's defaults, and the load test checks several of those too,
    // such as 10.0f for setting 5.
    DwmFileSpec spec;
    spec.settings[0] = 1;                  // setting 1
    spec.settings[3] = dwmF32Bits(2.5f);   // setting 4
    spec.settings[7] = 1;                  // setting 8
    spec.settings[10] = 0x1234;            // setting 11
    spec.settings[19] = 7;                 // setting 20
    spec.settings[20] = dwmF32Bits(1.0f);  // gravity
    spec.settings[21] = dwmF32Bits(-2.0f); //
    spec.settings[22] = dwmF32Bits(3.0f);  //
    // Gravity takes three words but counts as one setting, so the offset between index and number
    // changes here: up to setting 20 the index is the number minus one, from setting 22 on it is
    // the number plus one.
    spec.settings[27] = 0xFFFFFFFB;        // setting 26
    spec.settings[29] = dwmF32Bits(0.25f); // setting 28
    spec.settings[30] = 1;                 // setting 29
    spec.layers = {
        dwmPatternLayer(0, 0xA0A0A001, 1, 0xB0B0B002, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}),
        dwmPatternLayer(1, 0xA0A0A011, 2, 0xB0B0B012, {0xE0, 0xE1, 0xE2, 0xE3})};
    spec.tail = 0x7A117A11;
    spec.listA = {5, 6};
    spec.listB = {0x0B0B0B0B};
    spec.listC = {0x0C0C0C0C};
    return spec;
}

// Returns the map's own verdict, so a test can expect either outcome. The stream and the copy die
// on return, which means whatever the tests check afterwards has to be held by the map itself.
bool dwmLoad(rDeformWeightMap& map, const std::vector<u8>& bytes) {
    std::vector<u8> copy = bytes; // exactly the file's bytes, so a read past them is seen
    DvMemoryStream in(copy.data(), static_cast<u32>(copy.size()), DvMemoryStream::kModeReadable);
    return map.load(&in);
}

// The bytes a save wrote; false with nothing when it failed.
bool dwmSave(rDeformWeightMap& map, std::vector<u8>* bytes) {
    DvMemoryStream out;
    const bool ok = map.save(&out);
    const u8* at = out.getBuffer();
    // `tell()` after the save is the number of bytes written, so only those are taken from the
    // stream's buffer. They must be copied before `out` goes out of scope. Earlier contents of
    // `bytes` are replaced, also when the save failed.
    bytes->assign(at, at + out.tell());
    return ok;
}

// Gives an empty vector when the lock yields no pointer, so a comparison with a non-empty expected
// image fails instead of reading through null.
std::vector<u8> dwmTextureRows(nDraw::Texture* texture, u32 rows, u32 rowBytes) {
    std::vector<u8> got;
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    if (!locked.pointer)
        return got;
    for (u32 r = 0; r < rows; ++r) {
        // Rows lie `pitch` bytes apart, which may be more than `rowBytes`. Stepping by the pitch
        // and copying only `rowBytes` leaves padding out, so the result can be compared with the
        // tightly packed image in the file.
        const u8* row = static_cast<const u8*>(locked.pointer) + size_t{r} * locked.pitch;
        got.insert(got.end(), row, row + rowBytes);
    }
    texture->unlock(0);
    return got;
}

// Reads the buffer's full `mSize`, so comparing the result with the expected bytes checks the size
// as well as the contents. A lock that returns null gives an empty vector.
std::vector<u8> dwmBufferBytes(nDraw::VertexBuffer* buffer) {
    std::vector<u8> got;
    if (const u8* at = buffer->lock(0)) {
        got.assign(at, at + buffer->mSize);
        buffer->unlock();
    }
    return got;
}

// Writes the low byte first, matching the file's byte order: 0x135 becomes 35 01 00 00. It
// overwrites in place and does not grow the vector, so `at + 4` must not pass the end.
void dwmPutU32(std::vector<u8>& bytes, u32 at, u32 value) {
    for (u32 k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<u8>(value >> (8 * k));
}

// The state shared by a new map, an unloaded one and one whose load was refused. Settings, magic
// and version are left out on purpose, because they can survive a refusal; tests that care about
// them check them separately.
void dwmExpectEmpty(const rDeformWeightMap& map) {
    EXPECT_EQ(map.mpLayer, nullptr);
    EXPECT_EQ(map.getLayerCount(), 0u);
    EXPECT_EQ(map.mpQuad, nullptr);
    EXPECT_EQ(map.mLayerNum, 0u);
    EXPECT_EQ(map.mpListA, nullptr);
    EXPECT_EQ(map.mListANum, 0u);
    EXPECT_EQ(map.mTailValue, 0u);
    EXPECT_EQ(map.mpListB, nullptr);
    EXPECT_EQ(map.mpListC, nullptr);
    EXPECT_EQ(map.mListBNum, 0u);
}

// A good file of two layers (N = 4 with 24 bytes of vertex data, N = 3 with none) and all three
// lists.
DwmFileSpec dwmTwoLayerSpec() {
    DwmFileSpec spec;
    // The sizes matter to the tests that cut this file: layer 0 takes 12 + 16384 + 4 + 24 = 16424
    // bytes and layer 1 takes 12 + 12288 + 4 = 12304. With the header, the tail and the lists the
    // file comes to 28904 bytes. Changing a size here shifts the cases that depend on how much is
    // left.
    std::vector<u8> vertices(24);
    for (u32 k = 0; k < vertices.size(); ++k)
        vertices[k] = static_cast<u8>(0x40 + k);
    spec.layers = {dwmPatternLayer(0, 10, 4, 20, vertices), dwmPatternLayer(1, 11, 3, 21, {})};
    spec.tail = 99;
    spec.listA = {1, 2, 3};
    spec.listB = {4, 5};
    spec.listC = {6, 7};
    return spec;
}

// Adds nothing of its own; the base supplies the GPU setup and `mInstrumentation`, through which
// tests make a named GPU call fail.
class DeformWeightMapTest : public GpuObjectTest {};

// Ties the writer to bytes that were not produced by it. Without this check, a mistake shared by
// writer and loader could pass the round-trip tests. The sum below comes to 136 + 4120 + 8212 + 28
// = 12496 bytes.
TEST_F(DeformWeightMapTest, TheWriterWritesTheHandMadeFileByteForByte) {
    const std::vector<u8> hand = model_fixtures::handMadeDwmFile();
    EXPECT_EQ(writeDwmFile(dwmHandMadeDescription()).bytes, hand);
    // Header, two layers of 12 + 4096 N + 4 + S bytes, tail, A, two words, B, two words.
    EXPECT_EQ(hand.size(), 0x88u + (16 + 4096 * 1 + 8) + (16 + 4096 * 2 + 4) + 4 + 4 + 8 + 4 + 8);
}

TEST_F(DeformWeightMapTest, TheHandMadeFileLoadsIntoItsFieldsAndGpuObjects) {
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, model_fixtures::handMadeDwmFile()));
    EXPECT_EQ(map.mMagic, 0x004D5744u);
    EXPECT_EQ(map.mVersion, 53);

    const DeformWeightSettings& s = map.mSettings;
    EXPECT_TRUE(s.mSetting1);
    EXPECT_FALSE(s.mSetting2);
    EXPECT_EQ(s.mSetting4, 2.5f);
    EXPECT_EQ(s.mSetting5, 10.0f);
    EXPECT_TRUE(s.mSetting8);
    EXPECT_EQ(s.mSetting11, 0x1234u);
    EXPECT_EQ(s.mSetting12, 0x3FFFFFFFu);
    EXPECT_EQ(s.mSetting14, 1u);
    EXPECT_EQ(s.mSetting16, 3.0f);
    EXPECT_TRUE(s.mSetting17);
    EXPECT_TRUE(s.mSetting18);
    EXPECT_EQ(s.mSetting20, 7u);
    EXPECT_EQ(s.mGravity.x, 1.0f);
    EXPECT_EQ(s.mGravity.y, -2.0f);
    EXPECT_EQ(s.mGravity.z, 3.0f);
    // The file stores only three gravity floats; w is not read from it and stays 0.
    EXPECT_EQ(s.mGravity.w, 0.0f);
    EXPECT_EQ(s.mSetting23, 1.0f);
    // The stored word 0xFFFFFFFB is read as a signed value, giving -5.
    EXPECT_EQ(s.mSetting26, -5);
    EXPECT_EQ(s.mSetting27, -1);
    EXPECT_EQ(s.mSetting28, 0.25f);
    EXPECT_TRUE(s.mSetting29);

    EXPECT_EQ(map.mLayerNum, 2u);
    ASSERT_EQ(map.getLayerCount(), 2u);
    // An index equal to the count gives null, so a caller can probe past the last layer without
    // reading outside the array.
    EXPECT_EQ(map.getLayer(2), nullptr);
    struct LayerCase {
        u32 word0, rows, word2;
        std::vector<u8> vertices;
    } const layers[] = {
        {0xA0A0A001, 1, 0xB0B0B002, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}},
        {0xA0A0A011, 2, 0xB0B0B012, {0xE0, 0xE1, 0xE2, 0xE3}},
    };
    for (u32 l = 0; l < 2; ++l) {
        SCOPED_TRACE(l);
        const DeformWeightLayer* layer = map.getLayer(l);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->mWord0, layers[l].word0);
        EXPECT_EQ(layer->mRowNum, layers[l].rows);
        EXPECT_EQ(layer->mWord2, layers[l].word2);
        for (u32 i = 0; i < 14; ++i) {
            SCOPED_TRACE(i);
            nDraw::Texture* texture = layer->mpMap[i];
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getWidth(), 32u);
            EXPECT_EQ(texture->getHeight(), layers[l].rows);
            EXPECT_EQ(texture->getLevelCount(), 1u);
            // The format has to agree with the row width: images 10 and 11, with 16-byte texels,
            // use one format, and the other twelve, with 8-byte texels, use the other.
            EXPECT_EQ(texture->getFormat(), i == 10 || i == 11 ? 1u : 2u);
            EXPECT_EQ(texture->getUsageType(), 4u);
            EXPECT_EQ(dwmTextureRows(texture, layers[l].rows, dwmRowBytes(i)),
                      dwmPatternImage(l, i, layers[l].rows));
        }
        ASSERT_NE(layer->mpVertices, nullptr);
        EXPECT_EQ(layer->mpVertices->getUsageType(), 4u);
        EXPECT_EQ(dwmBufferBytes(layer->mpVertices), layers[l].vertices);
    }
    EXPECT_EQ(map.mTailValue, 0x7A117A11u);
    ASSERT_EQ(map.mListANum, 2u);
    EXPECT_EQ(map.mpListA[0], 5u);
    EXPECT_EQ(map.mpListA[1], 6u);
    ASSERT_EQ(map.mListBNum, 1u);
    EXPECT_EQ(map.mpListB[0], 0x0B0B0B0Bu);
    EXPECT_EQ(map.mpListC[0], 0x0C0C0C0Cu);
}

TEST_F(DeformWeightMapTest, TheQuadIsAStripOverClipSpace) {
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, writeDwmFile(dwmTwoLayerSpec()).bytes));
    ASSERT_NE(map.mpQuad, nullptr);
    EXPECT_EQ(map.mpQuad->getUsageType(), 4u);
    // Four vertices of two floats each give the 32 bytes expected below, with no further
    // attributes per vertex.
    const std::vector<u8> bytes = dwmBufferBytes(map.mpQuad);
    ASSERT_EQ(bytes.size(), 32u);
    // In x, y pairs: top left, bottom left, top right, bottom right. As a strip, the first three
    // points cover one half of the square and the last three the other; swapping the middle two
    // would break that order.
    const f32 expected[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
    f32 got[8];
    std::memcpy(got, bytes.data(), sizeof got);
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(got[k], expected[k]) << k;
}

TEST_F(DeformWeightMapTest, OnlyTheVersionWordsLowByteIsCompared) {
    // The version is cut to a byte before the comparison: 0x135 and 0xFFFFFF35 both end in 0x35,
    // which is 53, while 0x3500 ends in 0 and is refused. The magic is compared in full, so a
    // change in its lowest or its highest byte is enough to refuse the file.
    struct Case {
        u32 magic;
        u32 version;
        bool loads;
    } const cases[] = {
        {0x004D5744, 53, true},  {0x004D5744, 0x135, true},   {0x004D5744, 0xFFFFFF35, true},
        {0x004D5744, 54, false}, {0x004D5744, 0x3500, false}, {0x004D5745, 53, false},
        {0x444D5744, 53, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.magic << " " << c.version);
        DwmFileSpec spec = dwmTwoLayerSpec();
        spec.magic = c.magic;
        spec.version = c.version;
        spec.settings[3] = dwmF32Bits(5.0f);
        rDeformWeightMap map;
        // A marker that differs from the 5.0f in the file: finding 42 afterwards proves that a
        // refused header does not touch the settings, and finding 5 proves that an accepted one
        // replaces them.
        map.mSettings.mSetting4 = 42.0f;
        LogCapture log;
        EXPECT_EQ(dwmLoad(map, writeDwmFile(spec).bytes), c.loads);
        // The file's magic and version byte are kept either way.
        EXPECT_EQ(map.mMagic, c.magic);
        EXPECT_EQ(map.mVersion, static_cast<u8>(c.version));
        if (c.loads) {
            EXPECT_EQ(map.getLayerCount(), 2u);
            EXPECT_EQ(map.mSettings.mSetting4, 5.0f);
        } else {
            dwmExpectEmpty(map);
            EXPECT_EQ(map.mSettings.mSetting4, 42.0f);
        }
    }
}

// Two numbers have to stay apart here: `mLayerNum` keeps the file's 0 so that the save can write
// it back, while `getLayerCount()` gives the 1 layer actually held. Looping over `mLayerNum` would
// miss that layer. The three vertex bytes also show that vertex data needs no multiple of four and
// gets no padding.
TEST_F(DeformWeightMapTest, AZeroLayerCountCarriesOneLayerAndSavesAsItCame) {
    DwmFileSpec spec;
    spec.layerNum = 0;
    spec.layers = {dwmPatternLayer(0, 3, 2, 4, {9, 8, 7})};
    const std::vector<u8> file = writeDwmFile(spec).bytes;
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, file));
    EXPECT_EQ(map.mLayerNum, 0u);
    ASSERT_EQ(map.getLayerCount(), 1u);
    EXPECT_EQ(map.getLayer(0)->mWord0, 3u);
    EXPECT_EQ(dwmTextureRows(map.getLayer(0)->mpMap[13], 2, 256), dwmPatternImage(0, 13, 2));
    std::vector<u8> saved;
    ASSERT_TRUE(dwmSave(map, &saved));
    EXPECT_EQ(saved, file);
}

TEST_F(DeformWeightMapTest, ALayerTakesTwelveImagesOfNRowsOf256BytesAndTwoOf512) {
    const DwmFileSpec spec = dwmTwoLayerSpec();
    const DwmFile file = writeDwmFile(spec);
    // Layer size 12 + 12 x 256 x N + 2 x 512 x N + 4 + S, N = 4 and S = 24.
    const u32 n = 4, s = 24;
    EXPECT_EQ(file.layerAt[1] - file.layerAt[0], 12 + 12 * 256 * n + 2 * 512 * n + 4 + s);
    // The loader's own size formula is held against the same sum as the writer's offsets. A row
    // costs 12 x 256 + 2 x 512 = 4096 bytes over the 14 images, so N = 4 and S = 24 give 16424.
    EXPECT_EQ(rDeformWeightMap::layerFileBytes(n, s), 12u + 12 * 256 * n + 2 * 512 * n + 4 + s);
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, file.bytes));
    const DeformWeightLayer* first = map.getLayer(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mRowNum, n);
    // Each image holds exactly its own bytes of the file: a wrong size would shift the next one.
    for (u32 i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const u32 rowBytes = i == 10 || i == 11 ? 512 : 256;
        EXPECT_EQ(dwmTextureRows(first->mpMap[i], n, rowBytes), dwmPatternImage(0, i, n));
    }
    EXPECT_EQ(first->mpVertices->mSize, s);
    // The second layer starts where the formula says: its words and images are in place.
    const DeformWeightLayer* second = map.getLayer(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mWord0, 11u);
    EXPECT_EQ(second->mRowNum, 3u);
    EXPECT_EQ(second->mWord2, 21u);
    EXPECT_EQ(dwmTextureRows(second->mpMap[11], 3, 512), dwmPatternImage(1, 11, 3));
    EXPECT_EQ(second->mpVertices, nullptr); // no vertex data
    EXPECT_EQ(map.mTailValue, 99u);
    ASSERT_EQ(map.mListBNum, 2u);
    EXPECT_EQ(map.mpListC[1], 7u);
}

TEST_F(DeformWeightMapTest, ASaveAfterALoadWritesTheFileBackWithVersion53) {
    struct Case {
        const char* name;
        std::vector<u8> file;
    };
    std::vector<u8> hand = model_fixtures::handMadeDwmFile();
    // Only the low byte of the version is kept on load, so the upper bytes of 0x135 cannot come
    // back. That is why the expected bytes are patched to 53 before the comparison below.
    std::vector<u8> handWide = hand;
    dwmPutU32(handWide, 4, 0x135);
    DwmFileSpec noLists = dwmTwoLayerSpec();
    noLists.listA.clear(), noLists.listB.clear(), noLists.listC.clear();
    DwmFileSpec emptyLayer;
    // The smallest layer a file can hold: three words, no image bytes and a zero S, 16 bytes in
    // all. The check of the layer count against the file size rests on this minimum.
    emptyLayer.layers = {DwmLayerSpec{}}; // N = 0, S = 0
    DwmFileSpec ones;
    ones.layers = {dwmPatternLayer(0, 1, 1, 2, {0x5A})}; // S = 1
    ones.listA = {0xA1};
    ones.listB = {0xB1};
    ones.listC = {0xC1};
    const Case cases[] = {
        {"hand made", hand},
        {"version word 0x135", handWide},
        {"two layers", writeDwmFile(dwmTwoLayerSpec()).bytes},
        {"no lists", writeDwmFile(noLists).bytes},
        {"a layer of no rows", writeDwmFile(emptyLayer).bytes},
        {"one vertex byte and lists of one", writeDwmFile(ones).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rDeformWeightMap map;
        ASSERT_TRUE(dwmLoad(map, c.file));
        std::vector<u8> expected = c.file;
        dwmPutU32(expected, 4, 53);
        std::vector<u8> saved;
        ASSERT_TRUE(dwmSave(map, &saved));
        EXPECT_EQ(saved, expected);
    }
}

// The loader tests the whole word, not its low byte: 0x80000000 would read as false if it were cut
// to eight bits. A save therefore normalises such words, so the file returns with 1 in their place
// and is otherwise unchanged.
TEST_F(DeformWeightMapTest, AnyNonZeroBoolWordIsTrueAndSavesAsOne) {
    DwmFileSpec spec = dwmTwoLayerSpec();
    // Settings 2, 17 and 29 are bools; 0x80000000 and 7 are true.
    spec.settings[1] = 7, spec.settings[16] = 0, spec.settings[30] = 0x80000000u;
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, writeDwmFile(spec).bytes));
    EXPECT_TRUE(map.mSettings.mSetting2);
    EXPECT_FALSE(map.mSettings.mSetting17);
    EXPECT_TRUE(map.mSettings.mSetting29);
    std::vector<u8> saved;
    ASSERT_TRUE(dwmSave(map, &saved));
    spec.settings[1] = 1, spec.settings[30] = 1;
    EXPECT_EQ(saved, writeDwmFile(spec).bytes);
}

// A map with no layers fails to save before it writes a byte, so the caller's stream stays as it
// was. The second half shows that `unload()` brings a used map back to this same state.
TEST_F(DeformWeightMapTest, AnEmptyMapDoesNotSave) {
    rDeformWeightMap map;
    std::vector<u8> saved;
    EXPECT_FALSE(dwmSave(map, &saved));
    EXPECT_TRUE(saved.empty());
    // Nor once what it held is unloaded.
    ASSERT_TRUE(dwmLoad(map, model_fixtures::handMadeDwmFile()));
    map.unload();
    dwmExpectEmpty(map);
    EXPECT_FALSE(dwmSave(map, &saved));
    EXPECT_TRUE(saved.empty());
}

TEST_F(DeformWeightMapTest, WithoutAStreamNothingLoadsOrSaves) {
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, model_fixtures::handMadeDwmFile()));
    // Tried while the map still holds a file, so the refusal can only come from the missing
    // stream. The null load has to come second, since it empties the map.
    EXPECT_FALSE(map.save(nullptr));
    LogCapture log;
    EXPECT_FALSE(map.load(nullptr));
    dwmExpectEmpty(map);
}

// A stream that cannot seek (an archive's member) does not tell how much is left, so only the reads
// themselves find a file cut short.
TEST_F(DeformWeightMapTest, CutFilesFromAStreamThatCannotSeekAreRefused) {
    const DwmFile good = writeDwmFile(dwmTwoLayerSpec());
    // Skips the layer's three words. The vertex data then follows 4 rows of 4096 image bytes and
    // the 4 bytes of S.
    const u32 image0 = good.layerAt[0] + 12;
    const u32 vertices0 = image0 + 4096 * 4 + 4;
    const u32 size = static_cast<u32>(good.bytes.size());
    struct Case {
        const char* name;
        u32 kept;                // bytes of the good file
        const char* failingCall; // a GPU call that fails throughout, or null
        const char* why;
    } const cases[] = {
        {"cut in image 0", image0 + 300, nullptr, "an image cut short, or no memory for its rows"},
        {"cut in the vertex data", vertices0 + 10, nullptr, "vertex data cut short"},
        {"cut in the vertex data of a buffer that cannot be locked", vertices0 + 10, "VertexBuffer::Lock",
         "vertex data cut short"},
        {"cut in the first list", good.listANumAt + 6, nullptr,
         "the first list cut short, or no memory for it"},
        {"cut in the second list", good.listBNumAt + 6, nullptr,
         "the second or third list cut short, or no memory for it"},
        {"cut in the third list", size - 2, nullptr,
         "the second or third list cut short, or no memory for it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count fields are intact in these files; the data simply ends early. The loader
        // therefore believes the counts, sets out to read the data and has to notice the short
        // read itself.
        PieceStream in(std::vector<u8>(good.bytes.begin(), good.bytes.begin() + c.kept), size, false);
        rDeformWeightMap map;
        LogCapture log;
        // With the vertex buffer unlockable there is nowhere to copy the data to, yet the loader
        // still has to go through those bytes and notice that some are missing.
        if (c.failingCall)
            mInstrumentation.injectFault(c.failingCall, static_cast<port::gpu::Result>(-1000), -1);
        const bool loaded = map.load(&in);
        // Cleared before the checks, so the fault cannot leak into the next case.
        mInstrumentation.clearFaults();
        EXPECT_FALSE(loaded);
        dwmExpectEmpty(map);
        EXPECT_TRUE(log.contains(std::string("refused: ") + c.why));
    }
    // The unbroken file loads from the same kind of stream, so the refusals above come from the
    // cuts and not from the lack of seeking.
    PieceStream whole(good.bytes, size, false);
    rDeformWeightMap map;
    ASSERT_TRUE(map.load(&whole));
    ASSERT_EQ(map.mListBNum, 2u);
    EXPECT_EQ(map.mpListC[1], 7u);
}

// Without the stream's size to hold L against, the layer array's own size must: one whose bytes
// pass 4 GiB is refused, not allocated at its size cut to 32 bits.
TEST_F(DeformWeightMapTest, ALayerArrayPast4GiBFromAStreamThatCannotSeekIsRefused) {
    // 64-bit arithmetic is essential in this test: the product must be seen in full in order to
    // pick a count whose low 32 bits look harmless.
    const u64 recordBytes = sizeof(DeformWeightLayer);
    // From the largest L that the 16 file bytes a layer still let through, down to one whose array
    // (the records behind a 16-byte block holding the count) cut to 32 bits is small.
    u64 layers = (0xFFFFFFFFull - 0x88) / 16;
    // Walks down until the size cut to 32 bits is below 64 KiB. An allocation that used the cut
    // size would then be small enough to succeed, and the layers would run far past its end.
    while (((16 + layers * recordBytes) & 0xFFFFFFFFull) >= 0x10000)
        --layers;
    // The search must not have gone down so far that the array really fits in 32 bits, or the case
    // would prove nothing.
    ASSERT_GT(16 + layers * recordBytes, 0xFFFFFFFFull);
    DwmFileSpec spec = dwmTwoLayerSpec();
    spec.layerNum = static_cast<u32>(layers);
    const std::vector<u8> file = writeDwmFile(spec).bytes;
    PieceStream in(file, static_cast<u32>(file.size()), false);
    ScopedRecordedClassMemory memory(rDeformWeightMap::sDTI, kAllocatorTableSize - 1);
    {
        rDeformWeightMap map;
        LogCapture log;
        EXPECT_FALSE(map.load(&in));
        dwmExpectEmpty(map);
        EXPECT_TRUE(log.contains("refused: no memory for the layers"));
    }
    // The refusal comes before any request to the allocator. The map itself lives on the stack, so
    // it adds no call of its own.
    EXPECT_TRUE(memory.memory.calls.empty());
}

// From a seekable stream the remaining size is known, so each count is compared with it before
// anything is allocated or read. The cases come in two kinds: files cut at a chosen byte, and
// files of full length with one count changed. Several counts are picked so that count times
// element size is exactly 2^32 and would wrap to 0 in 32 bits, such as 0x00100000 rows of 4096
// bytes.
TEST_F(DeformWeightMapTest, CraftedFilesAreRefusedWithNothingKept) {
    const DwmFile good = writeDwmFile(dwmTwoLayerSpec());
    const u32 layer0 = good.layerAt[0], layer1 = good.layerAt[1];
    const u32 image0 = layer0 + 12;
    // Ten images of 4 rows and 256 bytes a row come before the first of the two wider ones.
    const u32 image10 = image0 + 10 * 4 * 256;
    const u32 vertices0 = image0 + 4096 * 4 + 4;
    using Edit = std::function<void(std::vector<u8>&)>;
    auto cut = [](u32 size) { return Edit([size](std::vector<u8>& f) { f.resize(size); }); };
    auto put = [](u32 at, u32 value) {
        return Edit([at, value](std::vector<u8>& f) { dwmPutU32(f, at, value); });
    };
    // The reason each refusal logs; null where the misread fields give no one reason.
    const char* const header = "the header cut short";
    // The rows are checked together with the 4 bytes of S behind them, so a file that ends inside
    // S gets this reason too. With N = 4 the layer needs 16388 bytes after its words; a cut one
    // byte before the vertex data leaves 16387.
    const char* const rows = "a layer's row count past the file";
    const char* const vertices = "vertex data past the file";
    // The tail word and the first list's count are covered by this check as well, which is why a
    // cut inside the tail word reports the first list.
    const char* const listA = "the first list past the file";
    // One count serves both lists, so they are checked as a pair of B x 8 bytes. With B = 3 that
    // is 24 bytes, while the file has 16 left.
    const char* const listsBC = "the second and third lists past the file";
    // N = 5 is the case without a fixed reason: its 20480 image bytes still fit in the file, so
    // the loader takes S from the middle of the second layer's images, and what fails next depends
    // on those bytes.
    struct Case {
        const char* name;
        Edit edit;
        const char* why;
    } const cases[] = {
        {"cut in the version", cut(6), "wrong magic or version"},
        {"cut in the settings", cut(100), header},
        {"cut in L", cut(0x86), header},
        {"cut in the layer words", cut(layer0 + 6), "a layer count past the file"},
        {"cut in image 0", cut(image0 + 300), rows},
        {"cut in image 10", cut(image10 + 1000), rows},
        {"cut in S", cut(vertices0 - 2), rows},
        {"cut in S's last byte", cut(vertices0 - 1), rows},
        // The images and S are all there: only the vertex data is missing.
        {"cut right after S", cut(vertices0), vertices},
        {"cut in the vertex data", cut(vertices0 + 10), vertices},
        {"cut right after the first layer", cut(layer1), "a layer cut short"},
        {"an S of 1 at the end of the file",
         [&](std::vector<u8>& f) {
             f.resize(vertices0);
             dwmPutU32(f, vertices0 - 4, 1);
         },
         vertices},
        {"cut in the second layer's words", cut(layer1 + 6), "a layer cut short"},
        {"cut in the second layer", cut(layer1 + 5000), rows},
        {"cut in the tail word", cut(good.tailAt + 2), listA},
        {"cut in the first list", cut(good.listANumAt + 6), listA},
        // The first list is whole: the missing B is what refuses the file.
        {"cut right after the first list", cut(good.listBNumAt), listsBC},
        {"cut in the second list", cut(good.listBNumAt + 6), listsBC},
        {"cut in the third list", cut(static_cast<u32>(good.bytes.size()) - 2), listsBC},
        // The third layer's words are the tail word, A (3, read as N) and the first list's 1.
        {"L past the file", put(0x84, 3), rows},
        {"L of all ones", put(0x84, 0xFFFFFFFF), "a layer count past the file"},
        {"L x 16 wrapping to 0", put(0x84, 0x10000000), "a layer count past the file"},
        {"L of 2^24", put(0x84, 0x01000000), "a layer count past the file"},
        {"N past the file", put(layer0 + 4, 5), nullptr},
        {"N x 4096 wrapping to 0", put(layer0 + 4, 0x00100000), rows},
        {"N x 256 wrapping to 0", put(layer0 + 4, 0x01000000), rows},
        {"N of all ones", put(layer0 + 4, 0xFFFFFFFF), rows},
        {"S past the file", put(vertices0 - 4, 0x10000), vertices},
        {"S of all ones", put(vertices0 - 4, 0xFFFFFFFF), vertices},
        {"A past the file", put(good.listANumAt, 100), listA},
        // Nine words asked, eight left (three of the list, B and the four of the other lists).
        {"A one word past the file", put(good.listANumAt, 9), listA},
        {"A x 4 wrapping to 0", put(good.listANumAt, 0x40000000), listA},
        {"B past the file", put(good.listBNumAt, 3), listsBC},
        {"B x 8 wrapping to 0", put(good.listBNumAt, 0x20000000), listsBC},
        {"B x 4 wrapping to 0", put(good.listBNumAt, 0x40000000), listsBC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> file = good.bytes;
        c.edit(file);
        // Declared outside the block that holds the map, so the map is destroyed first and the
        // check for live blocks after it covers its destructor too.
        ScopedRecordedClassMemory memory(rDeformWeightMap::sDTI, kAllocatorTableSize - 1);
        {
            rDeformWeightMap map;
            // A map that held a file keeps its settings when the next one is refused.
            ASSERT_TRUE(dwmLoad(map, model_fixtures::handMadeDwmFile()));
            // Forgets the requests made for the hand-made file, so the bounds below judge only the
            // load of the broken one.
            memory.memory.calls.clear();
            LogCapture log;
            RecordingAllocator scratch;
            {
                // Temporary blocks are recorded for this one load only; the narrow scope ends the
                // redirection before the results are examined.
                ScopedAllocatorEntry temporary(kMemTemporary, &scratch);
                EXPECT_FALSE(dwmLoad(map, file));
            }
            // Nothing is allocated that the file could not fill: a count is checked before it
            // sizes a block.
            const u64 size = file.size();
            for (const RecordingAllocator::Call& call : scratch.calls)
                EXPECT_LE(call.size, std::max<u64>(size, rDeformWeightMap::kStreamBufferBytes));
            // A layer needs at least 16 file bytes, so the file size limits how many layer records
            // may be asked for, with at least one allowed because L = 0 still means a layer. For
            // the full 28904 bytes that is 1806 records, plus the 16 bytes in front that hold the
            // count.
            for (const RecordingAllocator::Call& call : memory.memory.calls)
                EXPECT_LE(call.size, 16 + sizeof(DeformWeightLayer) * std::max<u64>(1, size / 16));
            EXPECT_TRUE(scratch.live.empty());
            dwmExpectEmpty(map);
            // This value comes from the hand-made file. It survives even when the refusal comes at
            // the last list, long after the new header was read, so the settings must not be
            // stored until the rest of the file has been accepted.
            EXPECT_EQ(map.mSettings.mSetting11, 0x1234u);
            EXPECT_TRUE(log.contains("refused: " + std::string(c.why ? c.why : "")));
            std::vector<u8> saved;
            EXPECT_FALSE(dwmSave(map, &saved));
        }
        EXPECT_TRUE(memory.memory.live.empty());
    }
    rDeformWeightMap map;
    EXPECT_TRUE(dwmLoad(map, good.bytes)); // the unbroken file loads
}

// Every allocation of a load, failed one at a time: the load is refused and nothing stays held.
TEST_F(DeformWeightMapTest, AFailedAllocationRefusesTheFileAndKeepsNothing) {
    const std::vector<u8> file = model_fixtures::handMadeDwmFile();
    // Each case names one source of memory and knows how to put a recorder on it. `install`
    // returns that recorder and leaves the scope object in the caller's pointer, so the
    // redirection lasts as long as the caller's locals.
    struct Case {
        const char* name;
        std::function<RecordingAllocator&(std::unique_ptr<ScopedRecordedClassMemory>&,
                                          std::unique_ptr<ScopedAllocatorEntry>&, RecordingAllocator&)>
            install;
        // What every refusal of the case logs.
        const char* why;
        // What it logs from the second allocation on, when that differs.
        const char* laterWhy = nullptr;
    };
    // Builds an installer for one class. The inner lambda outlives this call, but `record` is
    // itself a reference, so what it captures is the static class record and not something that
    // ends with the call.
    const auto classMemory = [](DvDTI& record) {
        return [&record](std::unique_ptr<ScopedRecordedClassMemory>& scoped,
                         std::unique_ptr<ScopedAllocatorEntry>&, RecordingAllocator&) -> RecordingAllocator& {
            scoped = std::make_unique<ScopedRecordedClassMemory>(record, kAllocatorTableSize - 1);
            return scoped->memory;
        };
    };
    const Case cases[] = {
        {"the map's class memory", classMemory(rDeformWeightMap::sDTI), "refused: "},
        {"texture objects", classMemory(nDraw::Texture::sDTI), "refused: no memory for a texture"},
        // The layers' vertex buffers and the quad.
        {"vertex buffer objects", classMemory(nDraw::VertexBuffer::sDTI), "refused: no memory for the "},
        {"temporary blocks",
         [](std::unique_ptr<ScopedRecordedClassMemory>&, std::unique_ptr<ScopedAllocatorEntry>& entry,
            RecordingAllocator& own) -> RecordingAllocator& {
             entry = std::make_unique<ScopedAllocatorEntry>(kMemTemporary, &own);
             return own;
         },
         // The reader's buffer first, then one block an image.
         "refused: ", "refused: an image cut short, or no memory for its rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 calls = 0;
        {
            RecordingAllocator own;
            std::unique_ptr<ScopedRecordedClassMemory> scoped;
            std::unique_ptr<ScopedAllocatorEntry> entry;
            RecordingAllocator& memory = c.install(scoped, entry, own);
            rDeformWeightMap map;
            ASSERT_TRUE(dwmLoad(map, file));
            map.unload();
            // A clean load and unload counts the allocations, and the loop below then fails each
            // of them by its index. Because the same file is loaded each time, index `fail` stands
            // for the same request in both passes.
            calls = static_cast<u32>(memory.calls.size());
            EXPECT_TRUE(memory.live.empty());
        }
        // Without a recorded call the loop below would not run, and the case would pass without
        // having tested anything.
        ASSERT_GT(calls, 0u);
        for (u32 fail = 0; fail < calls; ++fail) {
            SCOPED_TRACE(fail);
            RecordingAllocator own;
            std::unique_ptr<ScopedRecordedClassMemory> scoped;
            std::unique_ptr<ScopedAllocatorEntry> entry;
            RecordingAllocator& memory = c.install(scoped, entry, own);
            // Set after the recorder is installed and before the map exists, so the index counts
            // from the load's first request, as it did in the counting pass.
            memory.failCall = static_cast<int>(fail);
            {
                rDeformWeightMap map;
                LogCapture log;
                EXPECT_FALSE(dwmLoad(map, file));
                dwmExpectEmpty(map);
                EXPECT_TRUE(log.contains(fail > 0 && c.laterWhy ? c.laterWhy : c.why));
            }
            // Checked after the map is gone: whatever the load had obtained before the failing
            // request must have been given back by then.
            EXPECT_TRUE(memory.live.empty());
        }
    }
}

// A failed lock is not a reason to refuse the file: the loader moves past the bytes it cannot
// store and goes on, so the layer words, the tail and the lists still come out right. Only the
// contents of the affected objects are missing.
TEST_F(DeformWeightMapTest, RowsOfATextureThatCannotBeLockedAreDroppedAndTheMapDoesNotSave) {
    struct Case {
        const char* call;
        bool texturesFilled;
        bool verticesFilled;
    } const cases[] = {
        {"Texture::LockRect", false, true},
        {"VertexBuffer::Lock", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        rDeformWeightMap map;
        // A failure without a standard name: the render system ends the program on the named ones.
        mInstrumentation.injectFault(c.call, static_cast<port::gpu::Result>(-1000), -1);
        LogCapture log;
        // What follows the unreadable data is still read from its place.
        const bool loaded = dwmLoad(map, model_fixtures::handMadeDwmFile());
        std::vector<u8> saved;
        // Saving has to read the objects back through the same locks, so it runs while the fault
        // is still in force.
        const bool savedOk = dwmSave(map, &saved);
        // From here on the helpers can lock again; otherwise their empty result would hide what
        // the load really left in the objects.
        mInstrumentation.clearFaults();
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(savedOk);
        EXPECT_EQ(map.getLayer(1)->mWord2, 0xB0B0B012u);
        EXPECT_EQ(map.mTailValue, 0x7A117A11u);
        EXPECT_EQ(map.mpListC[0], 0x0C0C0C0Cu);
        const std::vector<u8> image = dwmTextureRows(map.getLayer(0)->mpMap[3], 1, 256);
        // The comparison is itself the value under test: the image must match when only vertex
        // locks failed, and must differ when texture locks failed.
        EXPECT_EQ(image == dwmPatternImage(0, 3, 1), c.texturesFilled);
        const std::vector<u8> vertices = dwmBufferBytes(map.getLayer(1)->mpVertices);
        EXPECT_EQ(vertices == std::vector<u8>({0xE0, 0xE1, 0xE2, 0xE3}), c.verticesFilled);
    }
}

TEST_F(DeformWeightMapTest, AMapMissingATextureDoesNotSave) {
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, model_fixtures::handMadeDwmFile()));
    // A reference to the slot in the layer, so that setting it to null changes the map and not a
    // local copy. Released but not cleared, the texture would be released again when the map is
    // torn down.
    nDraw::Texture*& image = map.mpLayer[1].mpMap[5];
    image->release();
    image = nullptr;
    std::vector<u8> saved;
    EXPECT_FALSE(dwmSave(map, &saved));
}

// The second file has fewer layers and no lists, so anything left over from the first would show
// up as a wrong count or a pointer that is not null.
TEST_F(DeformWeightMapTest, AReloadReplacesWhatWasHeld) {
    rDeformWeightMap map;
    ASSERT_TRUE(dwmLoad(map, model_fixtures::handMadeDwmFile()));
    DwmFileSpec one;
    one.layers = {dwmPatternLayer(0, 77, 1, 78, {})};
    ASSERT_TRUE(dwmLoad(map, writeDwmFile(one).bytes));
    EXPECT_EQ(map.getLayerCount(), 1u);
    EXPECT_EQ(map.getLayer(0)->mWord0, 77u);
    EXPECT_EQ(map.mListANum, 0u);
    EXPECT_EQ(map.mpListA, nullptr);
    EXPECT_EQ(map.mListBNum, 0u);
    // Settings come from the new file: its defaults.
    EXPECT_FALSE(map.mSettings.mSetting1);
    EXPECT_EQ(map.mSettings.mSetting11, 0x7FFFFFFFu);
}

// Needs no GPU fixture, because nothing is loaded: the map is only found by name through the class
// records, created and inspected. Its magic and version already hold the accepted values, but it
// has no layers.
TEST(DeformWeightMapClassTest, TheMapIsACreatableResourceWithTheTableDefaults) {
    DvDTI* record = DvDTI::findByName("rDeformWeightMap", &DvDTI::rootRecord);
    ASSERT_EQ(record, &rDeformWeightMap::sDTI);
    EXPECT_EQ(record->parent(), &cResource::sDTI);
    EXPECT_TRUE(record->isCreatable());
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    // The object comes from the class's own allocation path, so its address is checked for 16-byte
    // alignment here.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    // The cast is unchecked and relies on the test above that the record found by name is the one
    // belonging to `rDeformWeightMap`.
    auto& map = static_cast<rDeformWeightMap&>(*made);
    EXPECT_STREQ(map.getExt(), "dwm");
    EXPECT_EQ(map.mAttr, 22u); // bits 1, 2 and 4: read from the native folder
    EXPECT_EQ(map.mMagic, 0x004D5744u);
    EXPECT_EQ(map.mVersion, 53);
    dwmExpectEmpty(map);
    const DeformWeightSettings& s = map.mSettings;
    EXPECT_FALSE(s.mSetting1 || s.mSetting2 || s.mSetting3 || s.mSetting6 || s.mSetting8 || s.mSetting9 ||
                 s.mSetting10 || s.mSetting13 || s.mSetting29);
    EXPECT_TRUE(s.mSetting17 && s.mSetting18);
    // Exact comparison is fine for these defaults: they are small whole numbers, which a 32-bit
    // float holds without rounding.
    struct FloatCase {
        f32 value, expected;
    } const floats[] = {{s.mSetting4, 80.0f},   {s.mSetting5, 10.0f}, {s.mSetting7, 0.0f},
                        {s.mSetting16, 3.0f},   {s.mSetting19, 1.0f}, {s.mSetting22, 0.0f},
                        {s.mSetting23, 1.0f},   {s.mSetting24, 1.0f}, {s.mSetting25, 1.0f},
                        {s.mSetting28, 100.0f}, {s.mGravity.x, 0.0f}, {s.mGravity.y, -980.0f},
                        {s.mGravity.z, 0.0f},   {s.mGravity.w, 0.0f}};
    for (const FloatCase& f : floats)
        EXPECT_EQ(f.value, f.expected);
    EXPECT_EQ(s.mSetting11, 0x7FFFFFFFu);
    EXPECT_EQ(s.mSetting12, 0x3FFFFFFFu);
    EXPECT_EQ(s.mSetting14, 1u);
    EXPECT_EQ(s.mSetting15, 0x3FFFFFFFu);
    EXPECT_EQ(s.mSetting20, 1u);
    EXPECT_EQ(s.mSetting26, -1);
    EXPECT_EQ(s.mSetting27, -1);
}

} // namespace
