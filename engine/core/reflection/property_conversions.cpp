// DvProperty's conversions between kinds of values, and the copy of a value between two entries.
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/reflection/property_type_traits.h"
#include "engine/core/text/dv_string.h"

#include <bit>
#include <cstring>

namespace {

using T = PropertyType;

// Constexpr because its results serve as case labels; type() yields the raw number, not the
// enumerator.
constexpr u32 n(PropertyType t) {
    return static_cast<u32>(t);
}

// Truncation toward zero; a value outside the s32 range (or not a number) gives -2147483648.
s32 truncateToS32(f64 v) {
    // Both bounds are exclusive and exact in f64, so -2147483648.9 still passes and truncates to
    // -2147483648. The test is negated so that a NaN, which fails both comparisons, takes this
    // branch; casting it would be undefined.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return static_cast<s32>(0x80000000u);
    return static_cast<s32>(v);
}

constexpr f32 kByteToUnit = 0.003921569f; // 1 / 255

// Clamps, then truncates rather than rounds: 0.5 gives 127.5 and so 127.
u8 unitToByte(f32 c) {
    if (c > 1.0f)
        return 255;
    // Negated so that a NaN, which also fails the test above, ends here as 0 and never reaches the
    // cast.
    if (!(c > 0.0f))
        return 0;
    return static_cast<u8>(c * 255.0f);
}

Matrix44 identity() {
    Matrix44 m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Bytes of a matrix layout in memory; 0 for the types that are no matrix.
u32 layoutSize(u32 type) {
    // Sizes are float counts times four: 9 floats for float3x3, 12 for the 4x3 and 3x4 forms, 16
    // for the full ones. Matrix33 takes 48 because each of its three rows is padded to four
    // floats.
    switch (type) {
    case n(T::Matrix44):
    case n(T::Float4x4):
    case n(T::HermiteCurve):
        return 64;
    case n(T::Float3x3):
        return 36;
    case n(T::Float4x3):
    case n(T::Float3x4):
    case n(T::Matrix33):
        return 48;
    default:
        return 0;
    }
}

// The rows and columns a layout keeps of the 4x4 form, row by row; matrix33 is its own.
struct Block {
    int rows;
    int columns;
};

Block blockOf(u32 type) {
    switch (type) {
    case n(T::Float3x3):
        return {3, 3};
    case n(T::Float4x3):
        return {4, 3};
    case n(T::Float3x4):
        return {3, 4};
    // Full 4x4 for the 64-byte layouts. Callers have already turned away types without a layout
    // and handled matrix33 themselves.
    default:
        return {4, 4};
    }
}

} // namespace

// Starts from the identity, so cells the layout does not hold keep its values: a float3x4 leaves
// the last row as 0, 0, 0, 1. A type without a layout gives the plain identity and `layout` is not
// read.
Matrix44 matrixFromLayout(u32 type, const void* layout) {
    Matrix44 m = identity();
    if (layoutSize(type) == 0)
        return m;
    f32 f[16];
    // Copied to a local array, which has room for the largest layout, so `layout` needs no float
    // alignment.
    std::memcpy(f, layout, layoutSize(type));
    if (type == n(T::Matrix33)) {
        // Rows (a, b, 0, 0), (c, d, 0, 0), (tx, ty, 1, 0).
        m.m[0][0] = f[0];
        m.m[0][1] = f[1];
        m.m[1][0] = f[4];
        m.m[1][1] = f[5];
        // The translation is the third row of the layout but the fourth of the 4x4 form, hence
        // f[8] to m[3][0].
        m.m[3][0] = f[8];
        m.m[3][1] = f[9];
        return m;
    }
    // Rows are packed without padding, so the column count is the stride: in a float3x3, row 2
    // column 1 is f[7].
    const Block b = blockOf(type);
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.columns; ++c)
            m.m[r][c] = f[r * b.columns + c];
    return m;
}

// The reverse of matrixFromLayout. Cells the layout has no place for are dropped, and a type
// without a layout leaves the destination untouched.
void matrixToLayout(u32 type, const Matrix44& m, void* layout) {
    if (layoutSize(type) == 0)
        return;
    f32 f[16];
    if (type == n(T::Matrix33)) {
        // The padding and the 1 are written as constants, whatever the matrix holds there; its
        // third row is not used.
        const f32 rows[12] = {m.m[0][0], m.m[0][1], 0.0f,      0.0f,      m.m[1][0], m.m[1][1],
                              0.0f,      0.0f,      m.m[3][0], m.m[3][1], 1.0f,      0.0f};
        std::memcpy(f, rows, sizeof rows);
    } else {
        const Block b = blockOf(type);
        for (int r = 0; r < b.rows; ++r)
            for (int c = 0; c < b.columns; ++c)
                f[r * b.columns + c] = m.m[r][c];
    }
    // Only the layout's own size is copied, so the unset tail of `f` never leaves this function.
    std::memcpy(layout, f, layoutSize(type));
}

s32 DvProperty::getAsInteger() const {
    switch (type()) {
    case n(T::Bool):
    case n(T::U8):
        return getU8();
    case n(T::S8):
        // The signed cast makes the sign extend: byte 0xFF reads as -1 here, but as 255 for U8.
        return static_cast<s8>(getU8());
    case n(T::U16):
        return getU16();
    case n(T::S16):
        return static_cast<s16>(getU16());
    case n(T::U32):
    case n(T::S32):
        // Same bits, new sign: a U32 of 4294967295 reads as -1.
        return static_cast<s32>(getU32());
    case n(T::U64):
    case n(T::S64):
        // Keeps the low 32 bits, without clamping: 0x100000005 reads as 5.
        return static_cast<s32>(static_cast<u32>(getU64()));
    case n(T::F32):
        return truncateToS32(getF32());
    case n(T::F64):
        return truncateToS32(getF64());
    default:
        return 0;
    }
}

// Narrow types keep the low bits of `v`, so 300 stored in a U8 becomes 44. Types that are not
// numbers are left unchanged.
void DvProperty::setFromInteger(s32 v) {
    switch (type()) {
    case n(T::Bool):
        // Tested against zero instead of cut to a byte, since 256 would otherwise store 0.
        setU8(v != 0 ? 1 : 0);
        break;
    case n(T::U8):
    case n(T::S8):
        setU8(static_cast<u8>(v));
        break;
    case n(T::U16):
    case n(T::S16):
        setU16(static_cast<u16>(v));
        break;
    case n(T::U32):
    case n(T::S32):
        setU32(static_cast<u32>(v));
        break;
    case n(T::U64):
    case n(T::S64):
        // Widened with its sign, so -1 sets all 64 bits and getAsInteger gives -1 back.
        setU64(static_cast<u64>(static_cast<s64>(v)));
        break;
    case n(T::F32):
        setF32(static_cast<f32>(v));
        break;
    case n(T::F64):
        setF64(static_cast<f64>(v));
        break;
    default:
        break;
    }
}

// Only the two floating types take the value; integers and the rest stay as they are.
void DvProperty::setFromFloat(f32 v) {
    if (type() == n(T::F32))
        setF32(v);
    else if (type() == n(T::F64))
        setF64(static_cast<f64>(v));
}

// Components a type lacks come back as 0, and a type with no vector form gives an empty Vector4.
// Ranges are stored as start and length but returned as start and end.
Vector4 DvProperty::getAsVector() const {
    switch (type()) {
    case n(T::Color): {
        // The lowest byte becomes x and the highest w, each scaled from 0..255 to 0..1.
        u32 c = getColor();
        return {static_cast<f32>(c & 0xFF) * kByteToUnit, static_cast<f32>((c >> 8) & 0xFF) * kByteToUnit,
                static_cast<f32>((c >> 16) & 0xFF) * kByteToUnit, static_cast<f32>(c >> 24) * kByteToUnit};
    }
    case n(T::Vector3):
        return [](Vector3 v) { return Vector4{v.x, v.y, v.z, 0.0f}; }(getVector3());
    case n(T::Float3): {
        Float3 v = getFloat3();
        return {v.x, v.y, v.z, 0.0f};
    }
    case n(T::Vector4):
        return getVector4();
    case n(T::Float4):
        return getFloat4();
    case n(T::Float2):
    case n(T::EaseCurve): {
        Float2 v = getFloat2();
        return {v.x, v.y, 0.0f, 0.0f};
    }
    case n(T::Vector2): {
        Float2 v = getVector2();
        return {v.x, v.y, 0.0f, 0.0f};
    }
    case n(T::Sphere):
        return getSphere();
    case n(T::Range): {
        Int2 r = getRange();
        // Added in 64 bits because start plus length may pass the s32 limit. A stored {10, 5}
        // gives (10, 15).
        return {static_cast<f32>(r.x), static_cast<f32>(static_cast<s64>(r.x) + r.y), 0.0f, 0.0f};
    }
    case n(T::RangeF): {
        Float2 r = getRangeF();
        return {r.x, r.x + r.y, 0.0f, 0.0f};
    }
    case n(T::RangeU16): {
        u32 r = getRangeU16();
        u32 start = r & 0xFFFF;
        return {static_cast<f32>(start), static_cast<f32>(start + (r >> 16)), 0.0f, 0.0f};
    }
    default:
        return {};
    }
}

// The counterpart of getAsVector: components the type lacks are ignored, and range ends are turned
// back into start and length.
void DvProperty::setFromVector(const Vector4& v) {
    switch (type()) {
    case n(T::Color):
        setColor(static_cast<u32>(unitToByte(v.x)) | static_cast<u32>(unitToByte(v.y)) << 8 |
                 static_cast<u32>(unitToByte(v.z)) << 16 | static_cast<u32>(unitToByte(v.w)) << 24);
        break;
    case n(T::Vector3):
        setVector3({v.x, v.y, v.z, 0.0f});
        break;
    case n(T::Vector4):
        setVector4(v);
        break;
    case n(T::Float4):
        setSphere(v);
        break;
    case n(T::Float3):
        setFloat3({v.x, v.y, v.z});
        break;
    case n(T::Float2):
    case n(T::EaseCurve):
        setFloat2({v.x, v.y});
        break;
    case n(T::Vector2):
        setVector2({v.x, v.y});
        break;
    case n(T::Sphere):
        setSphere(v);
        break;
    case n(T::Range): {
        s32 a = truncateToS32(v.x);
        s32 b = truncateToS32(v.y);
        // The ends may come in either order: (15, 10) and (10, 15) both store {10, 5}.
        s32 low = a < b ? a : b;
        s32 high = a < b ? b : a;
        // Subtracted as unsigned because the distance between two s32 values may not fit in s32,
        // and signed overflow is undefined.
        Int2 r{low, static_cast<s32>(static_cast<u32>(high) - static_cast<u32>(low))};
        // The two integers travel through the float setter as raw bits; no numeric conversion
        // takes place.
        setFloat2(std::bit_cast<Float2>(r));
        break;
    }
    case n(T::RangeF): {
        f32 low = v.x < v.y ? v.x : v.y;
        f32 high = v.x < v.y ? v.y : v.x;
        setFloat2({low, high - low});
        break;
    }
    case n(T::RangeU16): {
        // Each end is cut to 16 bits before they are ordered, so 65537 counts as 1.
        u16 a = static_cast<u16>(truncateToS32(v.x));
        u16 b = static_cast<u16>(truncateToS32(v.y));
        u16 low = a < b ? a : b;
        u16 high = a < b ? b : a;
        // Start in the low half, length in the high half: ends 20 and 5 store 0x000F0005.
        setColor(static_cast<u32>(low) | static_cast<u32>(high - low) << 16);
        break;
    }
    default:
        break;
    }
}

Matrix44 DvProperty::getMatrix() const {
    const u32 size = layoutSize(type());
    if (size == 0)
        return identity();
    alignas(16) u8 layout[64] = {};
    // An accessor may fill the buffer or return an address of its own, so the bytes are copied
    // only in the second case. With no address at all, the zeroed buffer is what gets converted.
    const void* at = isAccessor() ? accessorGet(layout) : elementAddress();
    if (at && at != layout)
        std::memcpy(layout, at, size);
    return matrixFromLayout(type(), layout);
}

void DvProperty::setMatrix(const Matrix44& m) {
    const u32 size = layoutSize(type());
    if (size == 0)
        return;
    alignas(16) u8 layout[64];
    matrixToLayout(type(), m, layout);
    // An accessor must receive the value through its setter; a plain field is overwritten in
    // place.
    if (isAccessor()) {
        accessorSet(layout);
        return;
    }
    if (void* at = elementAddress())
        std::memcpy(at, layout, size);
}

namespace {

// Copies every value of `source` into `target`, two objects of one class, entry by entry.
void copyObjectValues(DvObject* target, DvObject* source) {
    DvPropertyList targetList;
    DvPropertyList sourceList;
    target->registerProperties(&targetList);
    source->registerProperties(&sourceList);
    DvProperty* to = targetList.first();
    DvProperty* from = sourceList.first();
    // The lists are walked in step, relying on both objects registering the same entries in the
    // same order. A pair that differs in type or name is skipped, and the walk ends with the
    // shorter list.
    for (; to && from; to = to->mpNewer, from = from->mpNewer) {
        if (to->type() != from->type() ||
            std::strcmp(to->mName ? to->mName : "", from->mName ? from->mName : ""))
            continue;
        if (!from->isArray()) {
            // mIndex selects the element that the get and set calls use, so both sides are set
            // before each copy.
            to->mIndex = from->mIndex = 0;
            to->copyValueFrom(*from);
            continue;
        }
        u32 count = from->getCount();
        if (to->isAccessor())
            to->setCount(count);
        // Read after setCount, as the target may not have taken the full count. Five values into
        // room for three copy the first three.
        u32 room = to->getCount();
        for (u32 i = 0; i < count && i < room; ++i) {
            to->mIndex = from->mIndex = i;
            to->copyValueFrom(*from);
        }
    }
}

} // namespace

void DvProperty::copyValueFrom(const DvProperty& source) {
    // An accessor without a setter is read-only, so the copy does nothing.
    if (isAccessor() && !mSetter)
        return;
    const u32 t = type();
    // Values are copied only between equal types; nothing is converted here.
    if (t != source.type())
        return;
    if (t == n(T::Class)) {
        // Here the setter receives the source's object itself, not a copy of its values.
        if (isAccessor()) {
            setObject(source.getObject());
            return;
        }
        // The field is the object itself: it takes the other object's values.
        DvObject* target = getObject();
        DvObject* from = source.getObject();
        // Both must be of exactly the same class for their entries to pair up. Nested objects come
        // back through copyValueFrom by way of copyObjectValues.
        if (target && from && target != from && target->getDTI() == from->getDTI())
            copyObjectValues(target, from);
        return;
    }
    // Built-in types go through a buffer big enough for any of them. A type with a row but no
    // codec copies nothing, and no custom handler is tried.
    if (const PropertyTypeTraits* traits = propertyTypeTraits(t)) {
        if (traits->codec) {
            alignas(kPropertyValueAlignment) u8 value[kMaxPropertyValueBytes];
            traits->codec->get(source, value);
            traits->codec->set(*this, value);
        }
        return;
    }
    if (CustomPropertyType* handler = getCustomPropertyType(t)) {
        PropertyTextPair pairs[4] = {};
        u32 count = handler->toTexts(source, pairs);
        // The handler may report more pairs than the array holds, so the count is capped at its
        // size.
        handler->fromTexts(*this, pairs, count > 4 ? 4 : count);
    }
}
