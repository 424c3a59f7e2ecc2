/*
 * Checks how packed state descriptions and vertex layouts turn into the numbers the device takes.
 * A test fills raw description bytes, builds an nDraw state from them, and compares its packed
 * words with words put together here from separately written constants. The CRC checks then pin
 * down which bytes tell two states apart and which are merely stored. Layout tests do the same for
 * vertex declarations, and the last group compares float conversion with a second implementation
 * and with bytes worked out by hand. The out-of-range tests depend on a warning state shared by
 * the whole process, so the fixture clears it before a test and restores it afterwards.
 */
#include "engine/render/device/render_state.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The device's numbers, written out here so a wrong constant in the code shows.
enum : u32 {
    kTBlendZero = 1,
    kTBlendOne = 2,
    kTBlendSrcColor = 3,
    kTBlendInvSrcColor = 4,
    kTBlendSrcAlpha = 5,
    kTBlendInvSrcAlpha = 6,
    kTBlendDestAlpha = 7,
    kTBlendInvDestAlpha = 8,
    kTBlendDestColor = 9,
    kTBlendInvDestColor = 10,
    kTBlendSrcAlphaSat = 11,
    // The numbering jumps from 11 to 14 here, so a blend factor needs a table; adding one to the
    // code, which is enough for the blend operations, would go wrong from this entry on.
    kTBlendFactor = 14,
    kTBlendInvFactor = 15,
};
// Cull and fill numbers overlap (2 is both clockwise culling and wireframe) and the enum is
// unscoped, so the compiler does not notice when one is used in place of the other.
enum : u32 { kTCullNone = 1, kTCullCW = 2, kTCullCCW = 3, kTFillWire = 2, kTFillSolid = 3 };
enum : u32 {
    kTDeclFloat1 = 0,
    kTDeclFloat2 = 1,
    kTDeclFloat3 = 2,
    kTDeclFloat4 = 3,
    kTDeclUByte4 = 5,
    kTDeclShort2 = 6,
    kTDeclShort4 = 7,
    kTDeclUByte4N = 8,
    kTDeclShort2N = 9,
    kTDeclShort4N = 10,
    kTDeclHalf2 = 15,
    kTDeclHalf4 = 16,
    kTDeclUnused = 17
};
enum : u8 {
    kTUsagePosition = 0,
    kTUsageNormal = 3,
    kTUsageTexCoord = 5,
    kTUsageTangent = 6,
    kTUsageBinormal = 7
};

// Puts back the one-time warning state of the conversion tables, so every test sees fresh tables.
class RenderStateTablesTest : public testing::Test {
protected:
    // The initializer reads the old warning state before the body clears it. Clearing first would
    // save 0, and the destructor would then lose the warnings noted before the test.
    RenderStateTablesTest() : mSaved(nDraw::stateTableWarnings()) { nDraw::setStateTableWarnings(0); }
    ~RenderStateTablesTest() override { nDraw::setStateTableWarnings(mSaved); }

private:
    u32 mSaved;
};

// Raw description bytes, zero-filled, so a field a test does not set reads as code 0. The 32 bytes
// are just enough for a sampler, whose last float sits at offset 28. The writers do not check the
// offset, so it must not exceed 28.
struct StateDescription {
    u8 bytes[32] = {};
    // memcpy puts the value down in the machine's byte order and needs no alignment. Tests mix it
    // with single-byte writes to the same description, so byte 4 is the low byte of word 4 on a
    // little-endian machine.
    void word(u32 offset, u32 value) { std::memcpy(bytes + offset, &value, 4); }
    void real(u32 offset, f32 value) { std::memcpy(bytes + offset, &value, 4); }
};

// Blend word 0 from its fields.
u32 blendWord0(u32 enable, u32 src, u32 dest, u32 op) {
    // Bit 0 stays clear because the conversion does not use it. Nothing is masked: source and
    // destination have eight bits each, and a larger value would spill into the next field. For
    // example (1, 4, 5, 0) gives 0x2 | 0x800 | 0xA0000 = 0xA0802.
    return enable << 1 | src << 9 | dest << 17 | op << 25;
}

// Runs the resource class's own computeCRC over the given bytes through a bare derived type.
// Comparing with it proves which bytes and what length a state hashes, but not that the CRC
// algorithm itself is right, since both sides use the same one.
u32 crcOfWords(const void* data, u32 length) {
    struct Probe : nDraw::Resource {};
    Probe probe;
    probe.computeCRC(data, length);
    return probe.mCRC;
}

TEST_F(RenderStateTablesTest, BlendFactorsAndOperationsConvertByTheirTables) {
    // Indexed by the code in the description; the value is the device's number. Codes 13 to 16 lie
    // inside the table but convert to ZERO, so they are not the out-of-range case and are tested
    // here with the others.
    const u32 factors[17] = {kTBlendZero,      kTBlendOne,          kTBlendSrcColor,    kTBlendInvSrcColor,
                             kTBlendSrcAlpha,  kTBlendInvSrcAlpha,  kTBlendDestAlpha,   kTBlendInvDestAlpha,
                             kTBlendDestColor, kTBlendInvDestColor, kTBlendSrcAlphaSat, kTBlendFactor,
                             kTBlendInvFactor, kTBlendZero,         kTBlendZero,        kTBlendZero,
                             kTBlendZero};
    // The four factor fields take neighbouring codes and the two operations differ, so fields
    // swapped in the conversion show up. At code 16 the factors are codes 16, 0, 1 and 2, giving
    // 1, 1, 2 and 3, and the operations are codes 1 and 2, giving 2 and 3.
    for (u32 code = 0; code < 17; ++code) {
        SCOPED_TRACE(code);
        const u32 op = code % 5; // operation codes 0-4 give ADD=1 .. MAX=5
        StateDescription d;
        d.word(0, blendWord0(1, code, (code + 1) % 17, op));
        d.bytes[4] = static_cast<u8>((code + 2) % 17);
        d.bytes[5] = static_cast<u8>((code + 3) % 17);
        d.bytes[6] = static_cast<u8>((op + 1) % 5);
        // One write mask for each of four targets, all different. The first goes to the top of
        // form word 0, at bit 27; the other three fill form word 1 from bit 0 in steps of four,
        // giving 0xFA1.
        d.bytes[8] = 0x0D;
        d.bytes[9] = 0x01;
        d.bytes[10] = 0x0A;
        d.bytes[11] = 0x0F;
        const nDraw::BlendState state(d.bytes);
        const u32 expectedA = 1u | factors[code] << 1 | factors[(code + 1) % 17] << 6 | (op + 1) << 11 |
                              factors[(code + 2) % 17] << 14 | factors[(code + 3) % 17] << 19 |
                              ((op + 1) % 5 + 1) << 24 | 0xDu << 27;
        EXPECT_EQ(state.mForm[0], expectedA);
        EXPECT_EQ(state.mForm[1], 0x1u | 0xAu << 4 | 0xFu << 8);
        // The hash covers the two converted words, not the description, so descriptions that
        // convert alike share a CRC.
        EXPECT_EQ(state.mCRC, crcOfWords(state.mForm, 8));
    }
}

TEST_F(RenderStateTablesTest, BlendCrcIgnoresTheKeptBytes) {
    StateDescription a;
    a.word(0, blendWord0(1, 4, 5, 0) | 1u); // bit 0 is kept, not converted
    a.bytes[8] = 0xF7;                      // only the low four bits are a mask
    StateDescription b = a;
    // Bytes 12 to 15 are stored but not converted, so changing them must leave the CRC alone.
    for (u32 i = 12; i < 16; ++i)
        b.bytes[i] = static_cast<u8>(0xA0 + i);
    b.bytes[0] &= ~1u;
    b.bytes[8] = 0x07;
    const nDraw::BlendState first(a.bytes);
    const nDraw::BlendState second(b.bytes);
    EXPECT_EQ(first.mCRC, second.mCRC);
    EXPECT_EQ(std::memcmp(second.mDescription, b.bytes, 16), 0); // the description is kept as given

    StateDescription c = a;
    c.bytes[11] = 0x01; // target 3's mask is converted
    EXPECT_NE(nDraw::BlendState(c.bytes).mCRC, first.mCRC);
}

TEST_F(RenderStateTablesTest, CodesOutsideTheTablesMapToTheFirstEntryAndLogOncePerTable) {
    LogCapture log;
    StateDescription blend;
    // 17 and 5 are the first codes past the factor and operation tables, and 255 is the largest an
    // eight-bit field holds; together they test the bounds check at its edge and at its far end.
    blend.word(0, blendWord0(1, 17, 255, 5));
    blend.bytes[4] = 200;
    blend.bytes[6] = 127;
    const nDraw::BlendState b(blend.bytes);
    EXPECT_EQ(b.srcBlend(), kTBlendZero);
    EXPECT_EQ(b.destBlend(), kTBlendZero);
    EXPECT_EQ(b.srcBlendAlpha(), kTBlendZero);
    EXPECT_EQ(b.blendOp(), 1u);
    EXPECT_EQ(b.blendOpAlpha(), 1u);
    // Builds the same bad description a second time. The counts below stay at one although the
    // first object alone had three bad factors, because the warning belongs to the table and not
    // to the object or field.
    const nDraw::BlendState again(blend.bytes);
    EXPECT_EQ(log.count("blend factor"), 1u);
    EXPECT_EQ(log.count("blend operation"), 1u);

    StateDescription raster;
    // Fill code at bit 0 and cull code at bit 3, both 7. The fill table's fallback is solid,
    // whereas a valid code 0 converts to wireframe, so the fallback is not the same as treating
    // the code as zero.
    raster.word(0, 7u | 7u << 3);
    const nDraw::RasterizerState r(raster.bytes);
    EXPECT_EQ(r.mState.fillMode(), kTFillSolid); // not a wireframe
    EXPECT_EQ(r.mState.cullMode(), kTCullNone);
    EXPECT_EQ(r.mMirroredState.cullMode(), kTCullNone);

    StateDescription depth;
    // The comparison and stencil tables have eight entries, so 8 is the first bad code. The
    // back-side codes are chosen to differ from the front ones, which the two-sided check further
    // down relies on.
    depth.word(0, 15u << 2 | 8u << 23 | 15u << 27);
    depth.word(4, 9u | 8u << 4 | 10u << 8 | 11u << 12 | 12u << 16 | 13u << 20);
    const nDraw::DepthStencilState ds(depth.bytes);
    EXPECT_EQ(ds.depthFunc(), 1u);   // NEVER
    EXPECT_EQ(ds.stencilFail(), 1u); // KEEP
    EXPECT_EQ(ds.stencilDepthFail(), 1u);
    EXPECT_EQ(ds.stencilPass(), 1u);
    EXPECT_EQ(ds.stencilFunc(), 1u);
    EXPECT_EQ(ds.backStencilFail(), 1u);
    EXPECT_EQ(ds.backStencilFunc(), 1u);
    // The two sides differ in their codes, though both convert to KEEP and NEVER.
    EXPECT_TRUE(ds.twoSided());

    StateDescription sampler;
    // Address codes for U, V and W at bits 8, 11 and 14; 5 is the first one past the table. The
    // filter code stays 0, which is valid.
    sampler.word(0, 5u << 8 | 6u << 11 | 7u << 14);
    const nDraw::SamplerState s(sampler.bytes);
    EXPECT_EQ(s.addressU(), 1u); // WRAP
    EXPECT_EQ(s.addressV(), 1u);
    EXPECT_EQ(s.addressW(), 1u);

    for (const char* table : {"fill", "cull", "comparison", "stencil operation", "texture address"})
        EXPECT_EQ(log.count(std::string(table) + " code"), 1u) << table;
}

// The description names the side to cull and, in bit 6, whether counter-clockwise is the front;
// the device wants a winding. Setting bit 6 swaps the two windings, the mirrored copy swaps them
// once more, and no culling stays no culling in both. Code 1 with bit 6 set, for example, gives
// CCW, and CW when mirrored.
TEST_F(RenderStateTablesTest, RasterizerCullWindingAndMirroredCopy) {
    struct Case {
        u32 cullCode;
        bool counterClockwiseFront;
        u32 cull;
        u32 mirrored;
    };
    const Case cases[] = {
        {0, false, kTCullNone, kTCullNone}, {0, true, kTCullNone, kTCullNone},
        {1, false, kTCullCW, kTCullCCW},    {1, true, kTCullCCW, kTCullCW},
        {2, false, kTCullCCW, kTCullCW},    {2, true, kTCullCW, kTCullCCW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cullCode << " " << c.counterClockwiseFront);
        StateDescription d;
        d.word(0, 1u | c.cullCode << 3 | (c.counterClockwiseFront ? 1u << 6 : 0u) | 0xBu << 7);
        d.word(4, 1);
        d.real(12, 2.5f);
        const nDraw::RasterizerState state(d.bytes);
        EXPECT_EQ(state.mState.fillMode(), kTFillSolid);
        EXPECT_EQ(state.mState.cullMode(), c.cull);
        EXPECT_EQ(state.mMirroredState.cullMode(), c.mirrored);
        // The four switch bits come from bit 7 of the description and land at bit 16 of the mode
        // word, above the fill mode in bits 0 to 7 and the cull mode from bit 8.
        EXPECT_EQ(state.mState.mModes >> 16, 0xBu);
        EXPECT_EQ(state.mMirroredState.mModes, kTFillSolid | c.mirrored << 8 | 0xBu << 16);
        // Compares the exact bits because one unit of bias is 1/16777215, which rounds to the
        // float just above 2^-24. Dividing by 16777216 would give 0x33800000, a difference a
        // tolerant comparison would miss.
        EXPECT_EQ(std::bit_cast<u32>(state.mState.mDepthBias), 0x33800001u);
        EXPECT_EQ(state.mMirroredState.mSlopeScaledDepthBias, 2.5f);
        // The CRC is taken over the three words of the mirrored state: modes, depth bias and slope
        // bias.
        EXPECT_EQ(state.mCRC, crcOfWords(&state.mMirroredState, 12));
    }
}

TEST_F(RenderStateTablesTest, ShadowCasterRasterizersAndFlagWords) {
    struct Case {
        const char* what;
        u32 flags;
        u32 depthBiasWord;
        u32 fill, cull, mirrored, switches;
        f32 depthBias;
    };
    // In the caster rows bit 8 (0x100) is the second of the four switches, hence 0b0010, and the
    // cull code adds 8 for each step. In 0x049 bit 6 is set too, so cull code 1 turns into
    // counter-clockwise. A bias of 16 gives 16/16777215, about 9.54e-07.
    const Case cases[] = {
        {"caster, cull none", 0x101, 0, kTFillSolid, kTCullNone, kTCullNone, 0b0010, 0.0f},
        {"caster, clockwise", 0x109, 0, kTFillSolid, kTCullCW, kTCullCCW, 0b0010, 0.0f},
        {"caster, counter-clockwise", 0x111, 0, kTFillSolid, kTCullCCW, kTCullCW, 0b0010, 0.0f},
        {"solid, clockwise, counter-clockwise front", 0x049, 0, kTFillSolid, kTCullCCW, kTCullCW, 0, 0.0f},
        {"depth bias 16", 0x001, 16, kTFillSolid, kTCullNone, kTCullNone, 0, 9.536744e-07f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateDescription d;
        d.word(0, c.flags);
        d.word(4, c.depthBiasWord);
        const nDraw::RasterizerState state(d.bytes);
        EXPECT_EQ(state.mState.fillMode(), c.fill);
        EXPECT_EQ(state.mState.cullMode(), c.cull);
        EXPECT_EQ(state.mMirroredState.cullMode(), c.mirrored);
        EXPECT_EQ(state.mState.switches(), c.switches);
        EXPECT_EQ(state.mMirroredState.switches(), c.switches);
        EXPECT_FLOAT_EQ(state.mState.mDepthBias, c.depthBias);
        EXPECT_EQ(state.mState.mSlopeScaledDepthBias, 0.0f);
    }
    // The shadow units' three descriptions are the first three flag words above, nothing else.
    for (u32 cull = 0; cull < 3; ++cull) {
        // The comparison runs over the whole returned description against a zero-filled one, so
        // any other bit set in it fails the test.
        const auto description = nDraw::shadowCasterRasterizerDescription(cull);
        StateDescription expected;
        expected.word(0, 0x101u | cull * 8);
        EXPECT_TRUE(std::equal(description.begin(), description.end(), expected.bytes)) << cull;
    }
    // A cull code past the three known ones falls back to the description without culling.
    const auto outOfRange = nDraw::shadowCasterRasterizerDescription(5);
    EXPECT_EQ(nDraw::RasterizerState(outOfRange.data()).mState.cullMode(), kTCullNone);
}

TEST_F(RenderStateTablesTest, RasterizerDepthBiasIsSignedAndWordTwoIsKept) {
    StateDescription d;
    // The bias word is a two's complement integer. Reading it as unsigned would turn this value
    // into a large positive bias instead of -1.
    d.word(4, static_cast<u32>(-16777215));
    const nDraw::RasterizerState negative(d.bytes);
    EXPECT_EQ(negative.mState.mDepthBias, -1.0f);
    StateDescription e = d;
    // Word two is stored but takes no part in the conversion, so even a striking value there
    // leaves the CRC unchanged.
    e.word(8, 0xDEADBEEF);
    EXPECT_EQ(nDraw::RasterizerState(e.bytes).mCRC, negative.mCRC);
}

TEST_F(RenderStateTablesTest, DepthStencilFieldsAndTheTwoSidedBit) {
    // Front: fail INCRSAT(3), depth-fail DECR(7), pass REPLACE(2), comparison GREATER(4).
    const u32 word0 = 1u | 1u << 1 | 3u << 2 | 1u << 6 | 0x5Au << 7 | 0xC3u << 15 | 3u << 23 | 7u << 27;
    // The front side's pass operation and comparison open the second word; its fail and depth-fail
    // operations are at the top of word 0.
    const u32 front1 = 2u | 4u << 4;
    const auto back = [](u32 fail, u32 depthFail, u32 pass, u32 cmp) {
        return fail << 8 | depthFail << 12 | pass << 16 | cmp << 20;
    };
    struct Case {
        const char* what;
        u32 back;
        bool twoSided;
    };
    // The first row repeats the front codes and must leave the two-sided bit clear. The others
    // change one field at a time, so a comparison that forgot a field would fail in the row named
    // after it.
    const Case cases[] = {
        {"same as front", back(3, 7, 2, 4), false},
        {"back pass differs", back(3, 7, 5, 4), true},
        {"back fail differs", back(0, 7, 2, 4), true},
        {"back depth-fail differs", back(3, 6, 2, 4), true},
        {"back comparison differs", back(3, 7, 2, 7), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateDescription d;
        d.word(0, word0);
        d.word(4, front1 | c.back);
        const nDraw::DepthStencilState state(d.bytes);
        const u32 b = c.back;
        const u32 ops[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // KEEP .. DECR
        const u32 cmps[8] = {1, 2, 3, 4, 5, 6, 7, 8}; // NEVER .. ALWAYS
        // The description lists fail, depth-fail, pass, but the form stores fail, pass,
        // depth-fail, so pass ends word 0 and depth-fail opens word 1. Codes convert to code + 1.
        // With equal sides the words are 0x34C35A53 and 0x00583458; a differing side adds 0x80 to
        // the first.
        const u32 expectedA = 1u | 2u | cmps[3] << 2 | 0x40u | (c.twoSided ? 0x80u : 0u) | 0x5Au << 8 |
                              0xC3u << 16 | ops[3] << 24 | ops[2] << 28;
        const u32 expectedB = ops[7] | cmps[4] << 4 | ops[(b >> 8) & 0xF] << 8 | ops[(b >> 16) & 0xF] << 12 |
                              ops[(b >> 12) & 0xF] << 16 | cmps[(b >> 20) & 0xF] << 20;
        EXPECT_EQ(state.mForm[0], expectedA);
        EXPECT_EQ(state.mForm[1], expectedB);
        EXPECT_EQ(state.mCRC, crcOfWords(state.mForm, 8));
    }
}

TEST_F(RenderStateTablesTest, SamplerFiltersAddressesAndBorderColour) {
    struct Filters {
        u32 mag, min, mip;
    };
    // Indexed by filter code. Codes 9 to 17 repeat the same nine rows, and from 18 up to 255 the
    // three filters are zero, so code 10 gives {1, 1, 2} and code 18 gives {0, 0, 0}.
    const Filters byCode[9] = {{1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {1, 2, 1},
                               {1, 2, 2}, {2, 2, 1}, {2, 2, 2}, {2, 3, 2}};
    for (u32 code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        StateDescription d;
        d.word(0, code);
        const nDraw::SamplerState state(d.bytes);
        const Filters expected = code < 18 ? byCode[code % 9] : Filters{0, 0, 0};
        EXPECT_EQ(state.magFilter(), expected.mag);
        EXPECT_EQ(state.minFilter(), expected.min);
        EXPECT_EQ(state.mipFilter(), expected.mip);
    }

    StateDescription d;
    // Filter code 8, address codes 0, 3 and 4, and a five-bit field holding 16. The address codes
    // become 1, 4 and 5 in the form, and the filters 2, 3 and 2.
    d.word(0, 8u | 0u << 8 | 3u << 11 | 4u << 14 | 16u << 17);
    d.real(4, -0.75f);
    // The level is cut to an integer, so 3.9 becomes 3, stored at bit 26 of form word 0.
    d.real(8, 3.9f);
    d.real(12, 123.0f); // kept
    d.real(16, 1.0f);
    d.real(20, 0.5f);
    d.real(24, 0.25f);
    d.real(28, 0.0f);
    const nDraw::SamplerState state(d.bytes);
    const u32 expectedA = 1u | 4u << 3 | 5u << 6 | 2u << 9 | 3u << 13 | 2u << 17 | 16u << 21 | 3u << 26;
    EXPECT_EQ(state.mForm[0], expectedA);
    // The floats come in the order red, green, blue, alpha, but the packed colour has alpha on
    // top. The product with 255 is truncated: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so
    // 63.
    EXPECT_EQ(state.mForm[1], 0x00FF7F3Fu); // alpha 0, red 255, green 127, blue 63
    EXPECT_EQ(state.mipLODBias(), -0.75f);
    // Twelve bytes here, not eight as for the blend and depth-stencil states.
    EXPECT_EQ(state.mCRC, crcOfWords(state.mForm, 12));
    StateDescription e = d;
    e.real(12, -5.0f);
    EXPECT_EQ(nDraw::SamplerState(e.bytes).mCRC, state.mCRC);
}

TEST_F(RenderStateTablesTest, SamplerValuesOutsideTheirRangesAreHeldToThem) {
    StateDescription d;
    d.real(8, -2.0f);  // minimum LOD below 0
    d.real(16, 7.0f);  // red above 1
    d.real(20, -1.0f); // green below 0
    // NaN fails ordinary range comparisons and needs its own check: blue must come out as 0.
    d.real(24, std::nanf(""));
    d.real(28, 1.0f);
    const nDraw::SamplerState low(d.bytes);
    EXPECT_EQ(low.maxMipLevel(), 0u);
    EXPECT_EQ(low.borderColor(), 0xFFFF0000u);
    // The upper limit is 15, the most that fits in the four bits kept for the level.
    d.real(8, 1000.0f);
    EXPECT_EQ(nDraw::SamplerState(d.bytes).maxMipLevel(), 15u);
}

// A state built without a description is not all zeros. Code 0 still goes through the tables, so
// the blend operations become 1, the factors ZERO and the fill mode wireframe. An empty layout
// still carries its end marker at index 0.
TEST_F(RenderStateTablesTest, NullDescriptionsConvertAsZeros) {
    const nDraw::BlendState blend;
    EXPECT_EQ(blend.mForm[0], kTBlendZero << 1 | kTBlendZero << 6 | 1u << 11 | kTBlendZero << 14 |
                                  kTBlendZero << 19 | 1u << 24);
    const nDraw::RasterizerState raster;
    EXPECT_EQ(raster.mState.mModes, kTFillWire | kTCullNone << 8);
    const nDraw::InputLayout layout;
    EXPECT_EQ(layout.declElementCount(), 0u);
    EXPECT_EQ(layout.declElements()[0].mStream, 0xFFu);
    EXPECT_EQ(layout.stride(), 0u);
}

// ---- vertex layouts ----

struct ExpectedDecl {
    u16 offset;
    u8 type;
    u8 usage;
    u8 usageIndex;
};

// The count is asserted before the loop because the expected size is used to index the
// declaration, including the end marker one past the last element. A failed assertion leaves this
// helper only; the calling test goes on.
void expectDeclaration(const nDraw::InputLayout& layout, const std::vector<ExpectedDecl>& expected) {
    ASSERT_EQ(layout.declElementCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const nDraw::DeclElement& e = layout.declElements()[i];
        EXPECT_EQ(e.mStream, 0u);
        EXPECT_EQ(e.mOffset, expected[i].offset);
        EXPECT_EQ(e.mType, expected[i].type);
        EXPECT_EQ(e.mMethod, 0u);
        EXPECT_EQ(e.mUsage, expected[i].usage);
        EXPECT_EQ(e.mUsageIndex, expected[i].usageIndex);
    }
    const nDraw::DeclElement& end = layout.declElements()[expected.size()];
    EXPECT_EQ(end.mStream, 0xFFu);
    EXPECT_EQ(end.mOffset, 0u);
    EXPECT_EQ(end.mType, kTDeclUnused);
    EXPECT_EQ(end.mUsage, 0u);
    EXPECT_EQ(end.mUsageIndex, 0u);
}

// The argument order differs from makeWord, which takes the source before the offset. The name is
// made from the offset, so elements at different offsets have different names and these reach the
// CRC.
nDraw::VertexElementDesc layoutElement(u32 type, u32 count, u32 offset, bool flag = false, u32 source = 0) {
    return {0x100u + offset, nDraw::VertexElementDesc::makeWord(type, count, source, offset, flag)};
}

// Semantics go by position in the finished declaration, not by the element's name: position,
// normal, tangent, binormal, then texture coordinates counted from 0. An element that splits in
// two therefore moves the semantics of those after it.
TEST_F(RenderStateTablesTest, LayoutDeclaresRunsOfCellsWithTheFixedSemantics) {
    struct Case {
        const char* what;
        std::vector<nDraw::VertexElementDesc> elements;
        std::vector<ExpectedDecl> decl;
        u32 stride;
    };
    // Neighbouring cells of one kind join into a run, which is then cut into pieces of at most
    // four components. Floats of 2 and 3 at offsets 0 and 8 make a run of five: Float4 at 0 and
    // Float1 at 16, with a stride of 20. Where no device type has the exact size the next larger
    // one is used, so three halves become Half4 and the stride rounds up to 8.
    const Case cases[] = {
        {"position and colour",
         {layoutElement(1, 3, 0), layoutElement(10, 4, 12)},
         {{0, kTDeclFloat3, kTUsagePosition, 0}, {12, kTDeclUByte4N, kTUsageNormal, 0}},
         16},
        {"three halves take four", {layoutElement(2, 3, 0)}, {{0, kTDeclHalf4, kTUsagePosition, 0}}, 8},
        {"adjacent floats join, five split 4 + 1",
         {layoutElement(1, 2, 0), layoutElement(1, 3, 8)},
         {{0, kTDeclFloat4, kTUsagePosition, 0}, {16, kTDeclFloat1, kTUsageNormal, 0}},
         20},
        {"a gap ends a run",
         {layoutElement(1, 1, 0), layoutElement(1, 1, 8)},
         {{0, kTDeclFloat1, kTUsagePosition, 0}, {8, kTDeclFloat1, kTUsageNormal, 0}},
         12},
        {"two-byte kinds of one size stay apart",
         {layoutElement(3, 2, 0), layoutElement(4, 2, 4), layoutElement(5, 2, 8), layoutElement(6, 6, 12)},
         {{0, kTDeclShort2, kTUsagePosition, 0},
          {4, kTDeclShort2, kTUsageNormal, 0},
          {8, kTDeclShort2N, kTUsageTangent, 0},
          {12, kTDeclShort4N, kTUsageBinormal, 0},
          {20, kTDeclShort2N, kTUsageTexCoord, 0}},
         24},
        {"byte kinds: one element per four bytes, packed colours one per component",
         {layoutElement(7, 4, 0), layoutElement(9, 8, 4), layoutElement(13, 1, 12), layoutElement(11, 2, 16),
          layoutElement(8, 3, 24)},
         {{0, kTDeclUByte4, kTUsagePosition, 0},
          {4, kTDeclUByte4N, kTUsageNormal, 0},
          {8, kTDeclUByte4N, kTUsageTangent, 0},
          {12, kTDeclUByte4N, kTUsageBinormal, 0},
          {16, kTDeclUByte4N, kTUsageTexCoord, 0},
          {20, kTDeclUByte4N, kTUsageTexCoord, 1},
          {24, kTDeclUByte4, kTUsageTexCoord, 2}},
         28},
        {"float runs of six and seven",
         {layoutElement(1, 6, 0), layoutElement(12, 1, 24), layoutElement(1, 7, 28)},
         {{0, kTDeclFloat4, kTUsagePosition, 0},
          {16, kTDeclFloat2, kTUsageNormal, 0},
          {24, kTDeclUByte4N, kTUsageTangent, 0},
          {28, kTDeclFloat4, kTUsageBinormal, 0},
          {44, kTDeclFloat3, kTUsageTexCoord, 0}},
         56},
        {"the two-component half", {layoutElement(2, 1, 4)}, {{4, kTDeclHalf2, kTUsagePosition, 0}}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nDraw::InputLayout layout(c.elements.data(), static_cast<u32>(c.elements.size()));
        expectDeclaration(layout, c.decl);
        EXPECT_EQ(layout.stride(), c.stride);
        ASSERT_EQ(layout.elementCount(), c.elements.size());
        EXPECT_EQ(std::memcmp(layout.elements(), c.elements.data(), 8 * c.elements.size()), 0);
        // The CRC covers the eight-byte source elements and not the declaration, so two layouts
        // with the same declaration can still differ in CRC.
        EXPECT_EQ(layout.mCRC, crcOfWords(c.elements.data(), static_cast<u32>(8 * c.elements.size())));
    }
}

TEST_F(RenderStateTablesTest, LayoutStrideFlagAndCrc) {
    // Three bytes round the stride up to four; the flag comes from the last cell's first byte.
    const nDraw::VertexElementDesc flagged[] = {layoutElement(1, 1, 0, false), layoutElement(10, 3, 4, true)};
    // The last cell starts at 4 and has three bytes, so the data ends at 7 and the stride becomes
    // 8.
    const nDraw::InputLayout a(flagged, 2);
    EXPECT_EQ(a.stride(), 8u);
    EXPECT_EQ(a.flag(), 1u);
    const nDraw::VertexElementDesc unflagged[] = {layoutElement(1, 1, 0, true),
                                                  layoutElement(10, 3, 4, false)};
    const nDraw::InputLayout b(unflagged, 2);
    EXPECT_EQ(b.flag(), 0u);
    EXPECT_NE(a.mCRC, b.mCRC);

    // The name takes part in the CRC.
    nDraw::VertexElementDesc renamed[] = {flagged[0], flagged[1]};
    renamed[0].mName = 0x999;
    EXPECT_NE(nDraw::InputLayout(renamed, 2).mCRC, a.mCRC);
    EXPECT_EQ(nDraw::InputLayout(flagged, 2).mCRC, a.mCRC);
}

TEST_F(RenderStateTablesTest, LayoutsBeyondTheTablesStaySafe) {
    LogCapture log;
    // Twenty packed colours: the declaration goes on past the sixteen fixed semantics.
    std::vector<nDraw::VertexElementDesc> many;
    // Packed colours do not join into runs, so twenty cells give twenty declared elements. Index
    // 15 is texture coordinate 15 - 4 = 11, and index 19 is 15.
    for (u32 i = 0; i < 20; ++i)
        many.push_back(layoutElement(14, 1, 4 * i));
    const nDraw::InputLayout wide(many.data(), 20);
    ASSERT_EQ(wide.declElementCount(), 20u);
    EXPECT_EQ(wide.declElements()[15].mUsage, kTUsageTexCoord);
    EXPECT_EQ(wide.declElements()[15].mUsageIndex, 11u);
    EXPECT_EQ(wide.declElements()[19].mUsage, kTUsageTexCoord);
    EXPECT_EQ(wide.declElements()[19].mUsageIndex, 15u);
    EXPECT_EQ(wide.declElements()[20].mStream, 0xFFu);
    EXPECT_EQ(log.count("more than 16 elements"), 1u);

    // Elements reaching past the 256 mapped bytes are not declared past them.
    const nDraw::VertexElementDesc far[] = {layoutElement(1, 2, 248), layoutElement(1, 4, 300),
                                            layoutElement(1, 127, 0x1FC)};
    const nDraw::InputLayout beyond(far, 3);
    ASSERT_EQ(beyond.declElementCount(), 1u);
    EXPECT_EQ(beyond.declElements()[0].mOffset, 248u);
    EXPECT_EQ(beyond.declElements()[0].mType, kTDeclFloat2);
    EXPECT_EQ(beyond.stride(), 0x1FCu + 127 * 4);
    EXPECT_EQ(log.count("past byte 256"), 1u);
}

// ---- vertex conversion ----

// An independent half conversion from the value itself: round toward zero, overflow to infinity,
// NaN keeps its top ten payload bits (at least one set); magnitudes below 2^-25 become +0.
u16 referenceHalf(f32 value) {
    const u32 bits = std::bit_cast<u32>(value);
    const u16 sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        // Keeping the top ten payload bits can leave zero, which with a full exponent would read
        // as infinity; forcing the lowest bit keeps the value a NaN.
        const u32 payload = (bits & 0x7FFFFF) >> 13;
        return static_cast<u16>(sign | 0x7C00 | (payload != 0 ? payload : 1));
    }
    // A double holds any float exactly, so the scaling and the floor calls below add no rounding
    // of their own.
    const double a = std::fabs(static_cast<double>(value));
    if (a >= 65536.0)
        return static_cast<u16>(sign | 0x7C00);
    if (a >= std::ldexp(1.0, -14)) {
        int e = 0;
        std::frexp(a, &e); // a = m 2^e, m in [0.5, 1)
        const int exponent = e - 1;
        const double fraction = a / std::ldexp(1.0, exponent) - 1.0;
        // For 65535 the exponent is 15 and the fraction about 0.99997; times 1024 and floored that
        // is 1023, so the result is 0x7800 | 0x3FF = 0x7BFF.
        return static_cast<u16>(sign | (exponent + 15) << 10 |
                                static_cast<u32>(std::floor(fraction * 1024.0)));
    }
    // Returns before the sign is applied, so tiny negative values and -0 become +0.
    if (a < std::ldexp(1.0, -25))
        return 0;
    // Values below 2^-14 have no implied leading one and count in steps of 2^-24: 2^-15 gives 512,
    // or 0x0200. From 2^-25 up to 2^-24 the count is 0 but the sign stays, which is why -2^-25
    // gives 0x8000.
    return static_cast<u16>(sign | static_cast<u32>(std::floor(a * std::ldexp(1.0, 24))));
}

TEST(RenderStateHalf, KnownValuesAndTheEdges) {
    struct Case {
        f32 value;
        u16 half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {65536.0f, 0x7C00},
        {std::ldexp(1.0f, -20), 0x0010},
        {std::ldexp(1.0f, -30), 0x0000},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65535.0f, 0x7BFF}, // truncated, not rounded up to infinity
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0200},
        {std::ldexp(1.0f, -24), 0x0001},
        {-std::ldexp(1.0f, -25), 0x8000},
        {-std::ldexp(1.0f, -26), 0x0000},
        {-0.0f, 0x0000},
        {std::bit_cast<f32>(0xFF800000u), 0xFC00},
        {std::bit_cast<f32>(0x7FC00000u), 0x7E00},
        {std::bit_cast<f32>(0x7F800001u), 0x7C01}, // a payload only in the low bits stays a NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::bit_cast<u32>(c.value));
        // Both the converter and the reference are held to the listed values, so the sweep in the
        // next test rests on a reference that has itself been checked.
        EXPECT_EQ(nDraw::floatToHalf(c.value), c.half);
        EXPECT_EQ(referenceHalf(c.value), c.half);
    }
}

TEST(RenderStateHalf, MatchesTheReferenceAcrossTheFloats) {
    u32 mismatches = 0;
    // The counter is 64 bits wide because a 32-bit one would wrap and the loop would never end.
    // The odd step varies the low bits as well, and tries about 4.3 million bit patterns.
    for (u64 bits = 0; bits <= 0xFFFFFFFFull; bits += 0x3F1) {
        const f32 value = std::bit_cast<f32>(static_cast<u32>(bits));
        // The count goes up on a mismatch only, and the first four are printed, so a broken
        // conversion does not flood the log.
        if (nDraw::floatToHalf(value) != referenceHalf(value) && ++mismatches < 5)
            ADD_FAILURE() << std::hex << bits;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(RenderStateVertex, EachTypeConvertsAtItsOffset) {
    struct Case {
        u32 type;
        u32 count;
        std::vector<f32> source;
        std::vector<u8> bytes; // written from offset 4
        // How many source floats were read, which is what the function returns. It need not equal
        // the count: one cell of type 11 or 12 reads three, and one of type 14 reads four.
        u32 consumed;
    };
    // Spells out the low byte first. The cast to u16 wraps negative numbers, so -1 becomes FF FF.
    const auto le16 = [](s32 v) {
        const u16 u = static_cast<u16>(v);
        return std::vector<u8>{static_cast<u8>(u), static_cast<u8>(u >> 8)};
    };
    const auto cat = [](std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Values are clamped first and then cut toward zero, so -1.9 gives -1 and 0.5 * 32767 gives
    // 16383. Type 4 subtracts 32768, type 6 maps 0..1 onto -1..1, and type 9 maps -1..1 onto
    // 0..254, not 255. The type 13 bytes 127 and 191 agree with 255 * v / (v + 1) for 1 and 3.
    // Types 11 and 12 fill the fourth byte with 0xFF.
    const Case cases[] = {
        {1, 2, {1.5f, -2.0f}, {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0}, 2},
        {2, 2, {1.0f, -2.0f}, {0x00, 0x3C, 0x00, 0xC0}, 2},
        {3, 3, {40000.0f, -1.9f, -40000.0f}, cat({le16(32767), le16(-1), le16(-32768)}), 3},
        {4, 2, {32768.0f + 5.7f, 0.0f}, cat({le16(5), le16(-32768)}), 2},
        {5, 3, {0.5f, -2.0f, 1.0f}, cat({le16(16383), le16(-32767), le16(32767)}), 3},
        {6, 2, {0.75f, 0.0f}, cat({le16(16383), le16(-32767)}), 2},
        {7, 4, {-128.0f, 0.0f, 127.9f, 500.0f}, {0, 128, 255, 255}, 4},
        {8, 3, {-3.0f, 17.8f, 300.0f}, {0, 17, 255}, 3},
        {9, 3, {-1.0f, 0.0f, 1.0f}, {0, 127, 254}, 3},
        {10, 3, {0.5f, -1.0f, 2.0f}, {127, 0, 255}, 3},
        // x, y, z = (1, 0, -1) -> x byte 254, y 127, z 0
        {11, 1, {1.0f, 0.0f, -1.0f}, {254, 127, 0, 0xFF}, 3},
        {12, 1, {1.0f, 0.5f, 0.0f}, {255, 127, 0, 0xFF}, 3},
        {13, 2, {1.0f, 3.0f}, {127, 191}, 2},
        {14, 1, {0.0f, 1.0f, 0.5f, 0.25f}, {0, 255, 127, 63}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        u8 vertex[32];
        // The filler shows writes outside the element: byte 3 just before it and the first byte
        // after it must still hold 0xEE.
        std::memset(vertex, 0xEE, sizeof vertex);
        const nDraw::VertexElementDesc element{0, nDraw::VertexElementDesc::makeWord(c.type, c.count, 0, 4)};
        EXPECT_EQ(nDraw::InputLayout::writeVertexElement(vertex, element, c.source.data()), c.consumed);
        EXPECT_EQ(vertex[3], 0xEE);
        EXPECT_EQ(std::vector<u8>(vertex + 4, vertex + 4 + c.bytes.size()), c.bytes);
        EXPECT_EQ(vertex[4 + c.bytes.size()], 0xEE);
    }
}

TEST(RenderStateVertex, SourceIndexUnknownTypesAndNaN) {
    // Source index 2 of type 12 starts at float 6 (groups of three).
    const f32 source[12] = {9, 9, 9, 9, 9, 9, 0.0f, 1.0f, 0.0f, 9, 9, 9};
    u8 vertex[8] = {};
    const nDraw::VertexElementDesc packed{0, nDraw::VertexElementDesc::makeWord(12, 1, 2, 0)};
    EXPECT_EQ(nDraw::InputLayout::writeVertexElement(vertex, packed, source), 3u);
    EXPECT_EQ(vertex[0], 0);
    EXPECT_EQ(vertex[1], 255);
    EXPECT_EQ(vertex[3], 0xFF);

    // Types 1 to 14 are the known ones. For others the function reads nothing, writes nothing and
    // returns 0, so a caller that steps its source by the result stays where it was.
    for (u32 type : {0u, 15u, 31u}) {
        u8 untouched[8];
        std::memset(untouched, 0x5A, sizeof untouched);
        const nDraw::VertexElementDesc unknown{0, nDraw::VertexElementDesc::makeWord(type, 2, 0, 0)};
        EXPECT_EQ(nDraw::InputLayout::writeVertexElement(untouched, unknown, source), 0u) << type;
        EXPECT_EQ(untouched[0], 0x5A);
    }

    // NaN converts as 0 in the clamped kinds.
    const f32 nan[1] = {std::nanf("")};
    // Two bytes are enough, as one component of type 5 writes a single 16-bit value. The filler
    // proves that zero was written and not left over.
    u8 shorts[2] = {0xAA, 0xAA};
    const nDraw::VertexElementDesc normal{0, nDraw::VertexElementDesc::makeWord(5, 1, 0, 0)};
    nDraw::InputLayout::writeVertexElement(shorts, normal, nan);
    EXPECT_EQ(shorts[0], 0);
    EXPECT_EQ(shorts[1], 0);
}

} // namespace
