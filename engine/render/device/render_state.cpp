/*
 * Converts packed render-state descriptions into device state words at construction, so later use
 * only reads finished words. The blend, rasterizer, depth-stencil and sampler constructors copy
 * the raw bytes, decode bit fields through small code tables, pack the results and take a CRC over
 * the packed form. Codes outside a lookup table fall back to a fixed entry and set a bit in one
 * shared warning word. Vertex layouts work differently: elements are painted onto a byte map,
 * which is walked once to count declaration elements and again to write them into a single
 * allocation. The vertex writer then encodes floats according to the same element types.
 */
#include "engine/render/device/render_state.h"

#include "port/sys/log.h"

#include <atomic>
#include <bit>
#include <cstring>

DV_DEFINE_CLASS(nDraw::BlendState)
DV_DEFINE_CLASS(nDraw::RasterizerState)
DV_DEFINE_CLASS(nDraw::DepthStencilState)
DV_DEFINE_CLASS(nDraw::SamplerState)
DV_DEFINE_CLASS(nDraw::InputLayout)

namespace nDraw {

// File-local helpers, in a namespace of their own so that no other source of a unity batch meets them.
namespace stateTables {
namespace {

using namespace DeviceState;

// One bit per conversion table in the warning word.
enum StateTable : u32 {
    kTableBlendFactor = 1u << 0,
    kTableBlendOp = 1u << 1,
    kTableFill = 1u << 2,
    kTableCull = 1u << 3,
    kTableComparison = 1u << 4,
    kTableStencilOp = 1u << 5,
    kTableAddress = 1u << 6,
    kTableSemantic = 1u << 7,
    kTableLayoutMap = 1u << 8,
};

// A set bit means that table has already logged. The word is shared by all state objects and is
// atomic, so constructors may run on several threads.
std::atomic<u32> gStateTableWarnings{0};

// The first out-of-table code a table meets is logged; the rest are mapped silently to the
// table's fallback entry (its first unless said otherwise).
template <size_t N>
u8 lookUp(const u8 (&table)[N], u32 code, StateTable which, const char* what, u32 fallback = 0) {
    // The code is unsigned, so this one comparison covers the whole range. The fallback index is
    // not checked and must itself lie below N.
    if (code < N)
        return table[code];
    // fetch_or returns the bits from before the call, so only the caller that actually sets the
    // bit logs, even when two threads meet a bad code together.
    if ((gStateTableWarnings.fetch_or(which) & which) == 0)
        PORT_LOG_WARNING("render", "%s code %u is outside its table; entry %u is used", what, code, fallback);
    return table[fallback];
}

// Codes 13 to 16 are inside the table and give kBlendZero without a warning; 17 and above give the
// same factor but are logged.
constexpr u8 kBlendFactors[17] = {
    kBlendZero,        kBlendOne,       kBlendSrcColor,     kBlendInvSrcColor, kBlendSrcAlpha,
    kBlendInvSrcAlpha, kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColor,   kBlendInvDestColor,
    kBlendSrcAlphaSat, kBlendFactor,    kBlendInvFactor,    kBlendZero,        kBlendZero,
    kBlendZero,        kBlendZero,
};
constexpr u8 kBlendOps[5] = {kBlendOpAdd, kBlendOpSubtract, kBlendOpRevSubtract, kBlendOpMin, kBlendOpMax};
constexpr u8 kFillModes[2] = {kFillWireframe, kFillSolid};
constexpr u8 kCullModes[3] = {kCullNone, kCullCW, kCullCCW};
constexpr u8 kComparisons[8] = {kCmpNever,   kCmpLess,     kCmpEqual,        kCmpLessEqual,
                                kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways};
constexpr u8 kStencilOps[8] = {kStencilKeep,    kStencilZero,   kStencilReplace, kStencilIncrSat,
                               kStencilDecrSat, kStencilInvert, kStencilIncr,    kStencilDecr};
constexpr u8 kAddressModes[5] = {kAddressWrap, kAddressMirror, kAddressClamp, kAddressBorder,
                                 kAddressMirrorOnce};

// Magnification, minification and mip filter of sampler filter codes 0-8 (9-17 repeat them).
struct SamplerFilters {
    u8 mag;
    u8 min;
    u8 mip;
};
// For codes 0 to 7 the row number works as three bits: 1 makes the mip filter linear, 2 the
// magnification and 4 the minification. Code 5 is therefore linear minification and mip with point
// magnification. Row 8 is the anisotropic one, for minification only.
constexpr SamplerFilters kSamplerFilters[9] = {
    {kFilterPoint, kFilterPoint, kFilterPoint},         {kFilterPoint, kFilterPoint, kFilterLinear},
    {kFilterLinear, kFilterPoint, kFilterPoint},        {kFilterLinear, kFilterPoint, kFilterLinear},
    {kFilterPoint, kFilterLinear, kFilterPoint},        {kFilterPoint, kFilterLinear, kFilterLinear},
    {kFilterLinear, kFilterLinear, kFilterPoint},       {kFilterLinear, kFilterLinear, kFilterLinear},
    {kFilterLinear, kFilterAnisotropic, kFilterLinear},
};

// Usage and index of a declaration element by its position in the list.
struct Semantic {
    u8 usage;
    u8 index;
};
constexpr u32 kSemanticCount = 16;
// Positions 0 to 3 have fixed usages, and from 4 on the index is position - 4: position 4 is
// texture coordinate 0 and position 15 is texture coordinate 11.
Semantic semanticAt(u32 position) {
    if (position == 0)
        return {kUsagePosition, 0};
    if (position == 1)
        return {kUsageNormal, 0};
    if (position == 2)
        return {kUsageTangent, 0};
    if (position == 3)
        return {kUsageBinormal, 0};
    if (position >= kSemanticCount && (gStateTableWarnings.fetch_or(kTableSemantic) & kTableSemantic) == 0)
        PORT_LOG_WARNING("render",
                         "vertex declaration of more than %u elements; texture coordinates continue",
                         kSemanticCount);
    // Past the table the texture coordinates simply go on: every element keeps a semantic of its own.
    return {kUsageTexCoord, static_cast<u8>(position - 4)};
}

u32 readWord(const u8* bytes, u32 offset) {
    u32 word;
    // Goes through memcpy because the byte array need not be aligned for a word; the bytes are
    // taken in the machine's own order.
    std::memcpy(&word, bytes + offset, 4);
    return word;
}

f32 readFloat(const u8* bytes, u32 offset) {
    return std::bit_cast<f32>(readWord(bytes, offset));
}

// Copies a description, or zeros for the factory's null one.
template <size_t N> void copyDescription(u8 (&to)[N], const void* from) {
    // N comes from the destination array, so a non-null source must have at least N readable
    // bytes.
    if (from != nullptr)
        std::memcpy(to, from, N);
    else
        std::memset(to, 0, N);
}

// v clamped to [lo, hi]; NaN gives 0, which lies in every range used here.
f32 clampTo(f32 v, f32 lo, f32 hi) {
    // Only NaN differs from itself. Both comparisons below would be false for it and let it
    // through, and converting NaN to an integer is undefined.
    if (v != v)
        return 0.0f;
    return v < lo ? lo : (v > hi ? hi : v);
}

// A colour channel in 0-1 as a byte, truncated.
u32 channelByte(f32 v) {
    // 0.5 gives 127.5 and so 127; 255 is reached only from 1.0 upward.
    return static_cast<u32>(clampTo(v, 0.0f, 1.0f) * 255.0f);
}

void writeU16(u8* to, u16 value) {
    std::memcpy(to, &value, 2);
}
void writeU32(u8* to, u32 value) {
    std::memcpy(to, &value, 4);
}

} // namespace
} // namespace stateTables

u32 stateTableWarnings() {
    return stateTables::gStateTableWarnings.load();
}
void setStateTableWarnings(u32 bits) {
    // Replaces the whole word: storing 0 lets every table log its next bad code again.
    stateTables::gStateTableWarnings.store(bits);
}

// Converts by bit manipulation and drops surplus mantissa bits instead of rounding. The exponent
// bias goes from 127 to 15, a difference of 112, so a float exponent field above 112 gives a
// normal half.
u16 floatToHalf(f32 value) {
    const u32 bits = std::bit_cast<u32>(value);
    const u32 sign = (bits >> 16) & 0x8000u;
    const s32 exponent = static_cast<s32>((bits >> 23) & 0xFF);
    const u32 mantissa = bits & 0x7FFFFFu;
    if (exponent - 112 > 0) {
        if (exponent == 255) {
            if (mantissa == 0)
                return static_cast<u16>(sign | 0x7C00u);
            // Keeps the top ten mantissa bits of a NaN. If they are all zero, the lowest bit is
            // set, since an empty mantissa would turn the NaN into infinity.
            const u32 top = mantissa >> 13;
            return static_cast<u16>(sign | 0x7C00u | top | (top == 0 ? 1u : 0u));
        }
        // Field 143 stands for 2^16, beyond the largest half, so magnitudes from 65536 up become
        // infinity. Those just below it truncate to 65504.
        if (exponent > 142)
            return static_cast<u16>(sign | 0x7C00u);
        // Adding 0x4000 modulo 0x10000 equals subtracting 112 << 10, which rebiases the exponent.
        // For 1.0 the shifted bits are 0x1FC00, the sum is 0x23C00 and the mask leaves 0x3C00. The
        // mask also removes the old sign bit.
        return static_cast<u16>(sign | (((bits >> 13) + 0x4000u) & 0xFFFFu));
    }
    // Subnormal halves: the implicit leading one is made explicit and shifted down by the missing
    // exponent steps. 2^-15 has field 112, so 0x800000 is shifted by 1 and then 13, giving 0x200.
    if (exponent > 101)
        return static_cast<u16>(sign | (((mantissa | 0x800000u) >> (1 - (exponent - 112))) >> 13));
    // Anything smaller becomes positive zero, so the sign of -0.0 is lost here.
    return 0;
}

// ---- BlendState ----

BlendState::BlendState(const void* description) {
    using namespace stateTables;
    copyDescription(mDescription, description);
    const u32 word0 = readWord(mDescription, 0);
    const u16 alphaOp = static_cast<u16>(mDescription[6] | (mDescription[7] << 8));
    const auto factor = [](u32 code) {
        return u32{lookUp(kBlendFactors, code, kTableBlendFactor, "blend factor")};
    };
    const auto operation = [](u32 code) {
        return u32{lookUp(kBlendOps, code, kTableBlendOp, "blend operation")};
    };
    // Packs, from bit 0: one switch bit, two 5-bit factors, a 3-bit operation, two more factors, a
    // second operation and the 4-bit write mask of target 0 at bit 27. writeMask() relies on that
    // last position.
    mForm[0] = ((word0 >> 1) & 1u) | factor((word0 >> 9) & 0xFF) << 1 | factor((word0 >> 17) & 0xFF) << 6 |
               operation(word0 >> 25) << 11 | factor(mDescription[4]) << 14 | factor(mDescription[5]) << 19 |
               operation(alphaOp & 0x7F) << 24 | u32{mDescription[8] & 0xFu} << 27;
    // Write masks of targets 1 to 3, four bits each from bit 0.
    mForm[1] =
        u32{mDescription[9] & 0xFu} | u32{mDescription[10] & 0xFu} << 4 | u32{mDescription[11] & 0xFu} << 8;
    // Taken over the converted words, so descriptions that differ only in ignored bits, or in
    // codes that convert alike, get equal CRCs.
    computeCRC(mForm, sizeof(mForm));
}

BlendState::~BlendState() = default;

u8 BlendState::writeMask(u32 target) const {
    // Target 0 sits apart from the others: target 2, for example, is read from mForm[1] at shift
    // 4. Targets from 4 up have no stored mask and give 0.
    if (target == 0)
        return (mForm[0] >> 27) & 0xF;
    if (target < 4)
        return (mForm[1] >> (4 * (target - 1))) & 0xF;
    return 0;
}

// ---- RasterizerState ----

RasterizerState::RasterizerState(const void* description) {
    using namespace stateTables;
    copyDescription(mDesc, description);
    const u32 word0 = readWord(mDesc, 0);
    // A bad fill code draws solid, the device's own default, rather than as a wireframe.
    const u8 fill = lookUp(kFillModes, word0 & 0x7, kTableFill, "fill", 1);
    const u8 tableCull = lookUp(kCullModes, (word0 >> 3) & 0x7, kTableCull, "cull");
    // Swaps clockwise and counter-clockwise; no culling stays no culling.
    const u8 otherWinding = tableCull == kCullCW ? kCullCCW : (tableCull == kCullCCW ? kCullCW : tableCull);
    const bool counterClockwiseFront = (word0 & (1u << 6)) != 0;
    // Bit 6 reverses which winding is the front, so it exchanges the normal and mirrored modes.
    // Cull code 1 with the bit clear gives kCullCW here and kCullCCW mirrored; with the bit set it
    // is the other way round.
    const u8 cull = counterClockwiseFront ? otherWinding : tableCull;
    const u8 mirroredCull = counterClockwiseFront ? tableCull : otherWinding;
    const u32 switches = ((word0 >> 7) & 0xFu) << 16;

    // Fill mode in the low byte, cull mode in the second, and the four switch bits 7-10 of the
    // description moved to bits 16-19.
    mState.mModes = fill | u32{cull} << 8 | switches;
    // The bias is stored as a signed integer, hence the cast to s32 before scaling; a direct
    // unsigned conversion would turn -1 into about 4.29 billion.
    mState.mDepthBias = static_cast<f32>(static_cast<s32>(readWord(mDesc, 4))) * kDepthBiasUnit;
    mState.mSlopeScaledDepthBias = readFloat(mDesc, 12);
    // The copy carries both depth biases over, so only the modes word has to be rebuilt with the
    // opposite culling. It must come after the biases are set.
    mMirroredState = mState;
    mMirroredState.mModes = fill | u32{mirroredCull} << 8 | switches;
    // The mirrored state is enough to identify the object: everything but the cull mode equals
    // mState, and the mirrored cull mode determines the normal one.
    computeCRC(&mMirroredState, sizeof(mMirroredState));
}

RasterizerState::~RasterizerState() = default;

std::array<u8, RasterizerState::kDescriptionSize> shadowCasterRasterizerDescription(u32 cull) {
    std::array<u8, RasterizerState::kDescriptionSize> description{};
    // 0x101 is fill code 1 (solid) plus bit 8, one of the four switches. The cull code goes into
    // bits 3-5, so cull 1 gives 0x109; codes above 2 become 0, no culling. The rest of the array
    // stays zero, which means no depth bias of either kind.
    const u32 flags = 0x101u | (cull <= 2 ? cull : 0u) << 3;
    std::memcpy(description.data(), &flags, sizeof(flags));
    return description;
}

// ---- DepthStencilState ----

DepthStencilState::DepthStencilState(const void* description) {
    using namespace stateTables;
    copyDescription(mDescription, description);
    const u32 w0 = readWord(mDescription, 0);
    const u32 w1 = readWord(mDescription, 4);
    // The code fields are four bits wide but the tables have eight entries. Codes 8 to 15 fall
    // back to kCmpNever for comparisons and kStencilKeep for stencil operations.
    const auto cmp = [](u32 code) { return u32{lookUp(kComparisons, code, kTableComparison, "comparison")}; };
    const auto op = [](u32 code) {
        return u32{lookUp(kStencilOps, code, kTableStencilOp, "stencil operation")};
    };

    const u32 frontFail = (w0 >> 23) & 0xF;
    const u32 frontDepthFail = (w0 >> 27) & 0xF;
    const u32 frontPass = w1 & 0xF;
    const u32 frontFunc = (w1 >> 4) & 0xF;
    const u32 backFail = (w1 >> 8) & 0xF;
    const u32 backDepthFail = (w1 >> 12) & 0xF;
    const u32 backPass = (w1 >> 16) & 0xF;
    const u32 backFunc = (w1 >> 20) & 0xF;
    // Compared on the codes, so two codes that convert alike still count as different.
    const bool twoSided = backFail != frontFail || backDepthFail != frontDepthFail || backPass != frontPass ||
                          backFunc != frontFunc;

    // Bits 0-1 and bit 6 pass through unchanged, the comparison starts at bit 2, and the two 8-bit
    // fields move up by one bit to bytes 1 and 2. The front fail and pass operations fill the top
    // byte.
    mForm[0] = (w0 & 0x3u) | cmp((w0 >> 2) & 0xF) << 2 | (w0 & 0x40u) | (twoSided ? kTwoSidedBit : 0u) |
               ((w0 >> 7) & 0xFFu) << 8 | ((w0 >> 15) & 0xFFu) << 16 | op(frontFail) << 24 |
               op(frontPass) << 28;
    // The order differs from the description: the back pass operation comes before the back
    // depth-fail operation here, so the fields cannot be copied across as a block.
    mForm[1] = op(frontDepthFail) | cmp(frontFunc) << 4 | op(backFail) << 8 | op(backPass) << 12 |
               op(backDepthFail) << 16 | cmp(backFunc) << 20;
    computeCRC(mForm, sizeof(mForm));
}

DepthStencilState::~DepthStencilState() = default;

// ---- SamplerState ----

SamplerState::SamplerState(const void* description) {
    using namespace stateTables;
    copyDescription(mDescription, description);
    const u32 w0 = readWord(mDescription, 0);
    const auto address = [](u32 code) {
        return u32{lookUp(kAddressModes, code, kTableAddress, "texture address")};
    };

    const u32 filterCode = w0 & 0xFF;
    // Filter codes from 18 up keep kFilterNone for all three filters, without a warning.
    SamplerFilters filters{kFilterNone, kFilterNone, kFilterNone};
    // The remainder folds the repeated range: code 10 uses row 1 and code 17 row 8.
    if (filterCode < 18)
        filters = kSamplerFilters[filterCode % 9];

    // The top mip level has four bits; a minimum LOD outside 0-15 (or NaN) is held to them.
    const u32 maxMipLevel = static_cast<u32>(clampTo(readFloat(mDescription, 8), 0.0f, 15.0f));

    // Three 3-bit address modes from bit 0, three 4-bit filters from bit 9, a 5-bit field copied
    // to bit 21 and the mip level at bit 26. Address codes 5 to 7 fit their field but not the
    // table, and become wrap.
    mForm[0] = address((w0 >> 8) & 0x7) | address((w0 >> 11) & 0x7) << 3 | address((w0 >> 14) & 0x7) << 6 |
               u32{filters.mag} << 9 | u32{filters.min} << 13 | u32{filters.mip} << 17 |
               ((w0 >> 17) & 0x1Fu) << 21 | maxMipLevel << 26;
    // The float at offset 28 goes into the top byte and those at 16, 20 and 24 follow downward.
    // Values 1, 0, 0, 1 from offset 16 on give 0xFFFF0000.
    mForm[1] = channelByte(readFloat(mDescription, 28)) << 24 |
               channelByte(readFloat(mDescription, 16)) << 16 |
               channelByte(readFloat(mDescription, 20)) << 8 | channelByte(readFloat(mDescription, 24));
    // The float's bits are kept unconverted, which lets the CRC cover them; mipLODBias() turns
    // them back into a float.
    mForm[2] = readWord(mDescription, 4);
    computeCRC(mForm, sizeof(mForm));
}

SamplerState::~SamplerState() = default;

f32 SamplerState::mipLODBias() const {
    return std::bit_cast<f32>(mForm[2]);
}

// ---- InputLayout ----

u32 InputLayout::componentBytes(u32 type) {
    // Types 11, 12 and 14 count one packed 4-byte value as a component. 0 marks an unknown type:
    // such an element paints nothing on the layout map and writeVertexElement() writes nothing for
    // it.
    switch (type) {
    case 1:
    case 11:
    case 12:
    case 14:
        return 4;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 2;
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
        return 1;
    default:
        return 0;
    }
}

namespace stateTables {
namespace {

// Declaration types of the 2-byte element types (2-6): four components, two components.
struct PairedDeclTypes {
    u8 four;
    u8 two;
};
PairedDeclTypes pairedDeclTypes(u32 type) {
    // Called for types 2 to 6 only, so the default stands for 5 and 6. Types 3 and 4 share a
    // declaration and differ only in how writeVertexElement() encodes them.
    switch (type) {
    case 2:
        return {kDeclFloat16x4, kDeclFloat16x2};
    case 3:
    case 4:
        return {kDeclShort4, kDeclShort2};
    default:
        return {kDeclShort4N, kDeclShort2N};
    }
}

// Builds the declaration of the walked runs; elements are appended by emit().
class DeclarationBuilder {
public:
    explicit DeclarationBuilder(DeclElement* out) : mOut(out) {}
    u32 count() const { return mCount; }

    // The declaration elements a run of `components` of `type` at `offset` takes; null `mOut`
    // counts only.
    void emit(u32 type, s32 components, u32 offset) {
        // Floats are split into groups of up to four: a run of six at offset 0 gives a four-float
        // element at 0 and a two-float element at 16.
        if (type == 1) {
            while (components > 0) {
                const s32 take = components >= 4 ? 4 : components;
                static constexpr u8 kFloatTypes[5] = {0, kDeclFloat1, kDeclFloat2, kDeclFloat3, kDeclFloat4};
                add(kFloatTypes[take], offset);
                offset += 4 * static_cast<u32>(take);
                components -= take;
            }
        } else if (type >= 2 && type <= 6) {
            const PairedDeclTypes types = pairedDeclTypes(type);
            while (components > 0) {
                // Three or four remaining components take an 8-byte element, one or two a 4-byte
                // one. The count may drop below zero, which is why it is signed.
                const bool four = components >= 3;
                add(four ? types.four : types.two, offset);
                offset += four ? 8 : 4;
                components -= four ? 4 : 2;
            }
        } else if (type == 11 || type == 12 || type == 14) {
            for (s32 i = 0; i < components; ++i, offset += 4)
                add(kDeclUByte4N, offset);
        } else {
            const u8 declType = type == 7 || type == 8 ? kDeclUByte4 : kDeclUByte4N;
            // Rounds up to whole groups of four bytes: 4 components take one element, 5 take two.
            // This needs a count above zero, which walkCells() checks before each call.
            for (s32 i = 0; i < (components - 1) / 4 + 1; ++i, offset += 4)
                add(declType, offset);
        }
    }

private:
    void add(u8 declType, u32 offset) {
        // The count advances even without an output, so the counting pass and the writing pass
        // agree. Semantics are looked up only when writing, which keeps the counting pass from
        // logging.
        if (mOut != nullptr) {
            const Semantic semantic = semanticAt(mCount);
            mOut[mCount] =
                DeclElement{0, static_cast<u16>(offset), declType, 0, semantic.usage, semantic.index};
        }
        ++mCount;
    }

    DeclElement* mOut;
    u32 mCount = 0;
};

// The type and flag of every mapped byte of a vertex, and how far the elements reach.
struct LayoutMap {
    // Type 0 means that no element covers the byte.
    u8 types[InputLayout::kMapBytes] = {};
    u8 flags[InputLayout::kMapBytes] = {};
    u32 extentEnd = 0;
};

LayoutMap mapElements(const VertexElementDesc* elements, u32 count) {
    LayoutMap map;
    bool clipped = false;
    for (u32 i = 0; i < count; ++i) {
        const VertexElementDesc& element = elements[i];
        const u32 start = element.offset();
        u32 end = start + element.componentCount() * InputLayout::componentBytes(element.type());
        // An element wholly past the map is dropped here; clipping it instead would stretch
        // extentEnd to the end of the map for bytes nobody declared.
        if (start >= InputLayout::kMapBytes && end > start) {
            clipped = true;
            continue;
        }
        // Cut at the end of the map so that the loop below stays inside both arrays.
        if (end > InputLayout::kMapBytes) {
            clipped = true;
            end = InputLayout::kMapBytes;
        }
        // Where elements overlap, the later one in the list overwrites the type and flag of the
        // earlier.
        for (u32 at = start; at < end; ++at) {
            map.types[at] = static_cast<u8>(element.type());
            map.flags[at] = element.flag() ? 1 : 0;
        }
        if (end > map.extentEnd)
            map.extentEnd = end;
    }
    if (clipped && (gStateTableWarnings.fetch_or(kTableLayoutMap) & kTableLayoutMap) == 0)
        PORT_LOG_WARNING("render", "vertex elements reach past byte %u; the bytes past it are not declared",
                         InputLayout::kMapBytes);
    return map;
}

// Walks the map in 4-byte cells, joining cells of one kind into runs; returns the flag byte.
u8 walkCells(const LayoutMap& map, DeclarationBuilder& builder) {
    u32 runType = 0;
    s32 runComponents = 0;
    u32 runStart = 0;
    u8 flag = 0;
    for (u32 cell = 0; cell < map.extentEnd; cell += 4) {
        u32 cellType = 0;
        // The first covered byte decides the type of the whole cell; other types within the same
        // four bytes are ignored.
        for (u32 i = cell; i < cell + 4 && i < InputLayout::kMapBytes; ++i) {
            if (map.types[i] != 0) {
                cellType = map.types[i];
                break;
            }
        }
        const u32 runBytes = static_cast<u32>(runComponents) * InputLayout::componentBytes(runType);
        // With no run open, runBytes is 0 and so is componentBytes(0), which no mapped type
        // matches; the first cell therefore starts a run. After that only cells of the same type
        // join, so element borders vanish: two neighbouring three-float elements become one run of
        // six.
        const bool joins = cellType != 0 && (runBytes < 4 ? InputLayout::componentBytes(cellType) ==
                                                                InputLayout::componentBytes(runType)
                                                          : cellType == runType);
        // The division is safe from zero because only types with a non-zero component size are
        // painted on the map.
        const s32 cellComponents =
            cellType != 0 ? static_cast<s32>(4 / InputLayout::componentBytes(cellType)) : 0;
        if (joins) {
            runComponents += cellComponents;
        } else {
            // A change of type or a gap closes the open run. A gap leaves a run of zero
            // components, which this test keeps from being emitted.
            if (runComponents > 0)
                builder.emit(runType, runComponents, runStart);
            runType = cellType;
            runComponents = cellComponents;
            runStart = cell;
        }
        // Overwritten on every cell, so the result is the flag of the first byte of the last cell.
        flag = map.flags[cell];
    }
    // The loop emits only at a change, so the final run has to be closed here.
    if (runComponents > 0)
        builder.emit(runType, runComponents, runStart);
    return flag;
}

} // namespace
} // namespace stateTables

InputLayout::InputLayout(const VertexElementDesc* elements, u32 count) {
    using namespace stateTables;
    if (elements == nullptr)
        count = 0;
    // Covers the source elements rather than the derived declaration. It is taken before the
    // allocation, so it is set even if that fails.
    computeCRC(elements, count * static_cast<u32>(sizeof(VertexElementDesc)));

    const LayoutMap map = mapElements(elements, count);
    // First pass with no output: its count sizes the allocation below.
    DeclarationBuilder counter(nullptr);
    walkCells(map, counter);

    const size_t elementBytes = size_t{count} * sizeof(VertexElementDesc);
    // One block holds the element copy followed by the declaration; the extra entry is for the end
    // marker.
    const size_t blockBytes = elementBytes + (size_t{counter.count()} + 1) * sizeof(DeclElement);
    void* block = allocateClassObject(&sDTI, blockBytes, 16);
    if (block == nullptr) {
        PORT_LOG_ERROR("render", "no memory for a vertex layout of %u elements", count);
        return;
    }
    mpElements = static_cast<VertexElementDesc*>(block);
    // With no elements the source may be null, which memcpy must not be given even for zero bytes.
    if (count != 0)
        std::memcpy(mpElements, elements, elementBytes);
    mElementCount = count;
    mpDeclElements = reinterpret_cast<DeclElement*>(static_cast<u8*>(block) + elementBytes);
    // The second walk over the same map yields the same count as the first, so its writes fit the
    // block.
    DeclarationBuilder builder(mpDeclElements);
    mFlag = walkCells(map, builder);
    mDeclElementCount = builder.count();
    // Ends the list for the device; mDeclElementCount does not include it.
    mpDeclElements[mDeclElementCount] = DeclElement{kDeclEndStream, 0, kDeclUnused, 0, 0, 0};

    u32 largestEnd = 0;
    for (u32 i = 0; i < count; ++i) {
        // Uses the elements' full reach, not the clipped map, so the stride also covers bytes that
        // were left undeclared.
        const u32 end =
            elements[i].offset() + elements[i].componentCount() * componentBytes(elements[i].type());
        if (end > largestEnd)
            largestEnd = end;
    }
    // Rounds up to a multiple of 4: 14 becomes 16 and 12 stays.
    mStride = (largestEnd + 3) & ~3u;
}

InputLayout::~InputLayout() {
    // mpElements is the start of the shared block, so this frees the declaration too;
    // mpDeclElements must not be freed separately.
    if (mpElements != nullptr)
        freeClassObject(&sDTI, mpElements);
}

u32 InputLayout::writeVertexElement(void* vertex, const VertexElementDesc& element, const f32* source) {
    using namespace stateTables;
    const u32 type = element.type();
    const u32 count = element.componentCount();
    // Source floats per component: three for types 11 and 12, four for 14, one otherwise. The
    // source index counts in these groups, so index 2 of a type 12 element starts at float 6.
    const u32 group = type == 11 || type == 12 ? 3 : (type == 14 ? 4 : 1);
    if (componentBytes(type) == 0)
        return 0;
    const f32* from = source + element.sourceIndex() * group;
    u8* to = static_cast<u8*>(vertex) + element.offset();
    for (u32 i = 0; i < count; ++i) {
        const f32 v = from[i * group];
        switch (type) {
        case 1:
            std::memcpy(to + 4 * i, &v, 4);
            break;
        case 2:
            writeU16(to + 2 * i, floatToHalf(v));
            break;
        case 3:
            writeU16(to + 2 * i, static_cast<u16>(static_cast<s16>(clampTo(v, -32768.0f, 32767.0f))));
            break;
        // Shifts the range 0 to 65535 onto the signed one: 0 is stored as -32768 and 40000 as
        // 7232.
        case 4:
            writeU16(to + 2 * i,
                     static_cast<u16>(static_cast<s16>(clampTo(v - 32768.0f, -32768.0f, 32767.0f))));
            break;
        case 5:
            writeU16(to + 2 * i, static_cast<u16>(static_cast<s16>(clampTo(v, -1.0f, 1.0f) * 32767.0f)));
            break;
        // Maps 0 to 1 onto the signed range first: 0.5 is stored as 0 and 0.75 as 16383.
        case 6:
            writeU16(to + 2 * i,
                     static_cast<u16>(static_cast<s16>(clampTo((v - 0.5f) * 2.0f, -1.0f, 1.0f) * 32767.0f)));
            break;
        case 7:
            to[i] = static_cast<u8>(clampTo(v + 128.0f, 0.0f, 255.0f));
            break;
        case 8:
            to[i] = static_cast<u8>(clampTo(v, 0.0f, 255.0f));
            break;
        // -1 becomes 0, 0 becomes 127 and 1 becomes 254.
        case 9:
            to[i] = static_cast<u8>(clampTo(v * 127.0f + 127.0f, 0.0f, 255.0f));
            break;
        case 10:
            to[i] = static_cast<u8>(clampTo(v, 0.0f, 1.0f) * 255.0f);
            break;
        case 11: {
            // The same mapping as type 9, but clamped before scaling, so 254 is the highest byte
            // it gives.
            const auto signedByte = [](f32 c) {
                return static_cast<u32>((clampTo(c, -1.0f, 1.0f) + 1.0f) * 127.0f);
            };
            // The first float goes into the lowest byte and the third into bits 16-23; the top
            // byte is always 0xFF.
            writeU32(to + 4 * i, 0xFF000000u | signedByte(from[i * 3 + 2]) << 16 |
                                     signedByte(from[i * 3 + 1]) << 8 | signedByte(v));
            break;
        }
        case 12:
            writeU32(to + 4 * i, 0xFF000000u | channelByte(from[i * 3 + 2]) << 16 |
                                     channelByte(from[i * 3 + 1]) << 8 | channelByte(v));
            break;
        case 13:
            // Squeezes an unbounded positive value into a byte: 1 becomes 0.5 and is stored as
            // 127, 3 becomes 0.75 and is stored as 191.
            to[i] = static_cast<u8>(clampTo(v / (v + 1.0f), 0.0f, 1.0f) * 255.0f);
            break;
        case 14:
            // Unlike types 11 and 12, the top byte comes from the source, from the fourth float.
            writeU32(to + 4 * i, channelByte(v) | channelByte(from[i * 4 + 1]) << 8 |
                                     channelByte(from[i * 4 + 2]) << 16 | channelByte(from[i * 4 + 3]) << 24);
            break;
        }
    }
    // The number of source floats used, not bytes written: two components of type 12 return 6.
    return count * group;
}

} // namespace nDraw
