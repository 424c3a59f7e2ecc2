// The numbered property types, one row each, and the slots of the custom types.
#include "engine/core/math/geometry_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_type_traits.h"
#include "engine/core/text/dv_string.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace {

using T = PropertyType;
using E = PropertyEncoding;
using K = PropertyTextKind;

// In-memory size of a value that is one pointer. The table uses it as the stride of "classref" and
// "cstring", whose element size in files is 4 whatever the platform's pointer width.
constexpr u32 kPointer = sizeof(void*);

// ---- codecs: one value through the entry's typed getter and setter ----

template <class F> struct SetterValue;
// Deduces the parameter type of a one-argument setter and strips const and reference, so a setter
// taking const Float3& yields Float3, which can be declared as a local. A setter of another shape
// finds only the undeclared primary template, and the codec does not compile.
template <class A> struct SetterValue<void (DvProperty::*)(A)> { using type = std::remove_cvref_t<A>; };

// Joins a getter and a setter that may use different C++ types for the same bytes. For example
// "rangeu16" is read with getRangeU16 and stored with setColor. The value crosses between the two
// as raw bytes, so no numeric conversion takes place.
template <auto Get, auto Set> struct Codec {
    using Got = decltype((std::declval<const DvProperty&>().*Get)());
    using Stored = typename SetterValue<decltype(Set)>::type;
    // The first condition makes the copy from one type into the other cover both exactly. The
    // second lets a caller use one buffer of kMaxPropertyValueBytes for whichever codec a type
    // has.
    static_assert(sizeof(Got) == sizeof(Stored) && sizeof(Got) <= kMaxPropertyValueBytes);

    // Writes sizeof(Got) bytes, the same number as the codec's size. The caller's buffer must be
    // at least that large.
    static void get(const DvProperty& p, void* value) {
        const Got v = (p.*Get)();
        std::memcpy(value, static_cast<const void*>(&v), sizeof v);
    }
    static void set(DvProperty& p, const void* value) {
        // The local is filled completely by the copy below, because Stored and Got have the same
        // size. Going through it also means that the source bytes need not be aligned for Stored.
        Stored v;
        std::memcpy(static_cast<void*>(&v), value, sizeof v);
        (p.*Set)(v);
    }
};

// One constant per getter and setter pair, shared by the rows that name the same pair. The size
// comes from the getter's type, so it follows that type when it changes.
template <auto Get, auto Set>
constexpr PropertyValueCodec kCodec{sizeof(typename Codec<Get, Set>::Got), &Codec<Get, Set>::get,
                                    &Codec<Get, Set>::set};

// Gives the address of the pair's constant as a constant expression, which the constexpr table
// needs.
template <auto Get, auto Set> constexpr const PropertyValueCodec* codec() {
    return &kCodec<Get, Set>;
}

// A text value is its pointer; the setter gets a string of its own.
template <void (DvProperty::*Set)(const DvString&)> struct TextCodec {
    // Writes the pointer only, not the characters. The receiver does not own the text and must use
    // or copy it while the entry's string is still there.
    static void get(const DvProperty& p, void* value) {
        const char* text = p.getString();
        std::memcpy(value, &text, sizeof text);
    }
    static void set(DvProperty& p, const void* value) {
        // `value` holds a pointer to the characters, not the characters themselves, so it is read
        // out as bytes before it is followed.
        const char* text;
        std::memcpy(&text, value, sizeof text);
        const DvString copy(text);
        (p.*Set)(copy);
    }
};

// The size is that of a pointer, while a text row's element size is 4. For that reason
// rowsAreConsistent compares text codecs with the pointer size and not with the element size.
template <void (DvProperty::*Set)(const DvString&)>
constexpr PropertyValueCodec kTextCodec{sizeof(const char*), &TextCodec<Set>::get, &TextCodec<Set>::set};

// A matrix type's value is its layout in memory, through the 4x4 form.
void getLayout(const DvProperty& p, void* value) {
    // The layout is chosen at run time from the entry's own type, so this one function serves all
    // the matrix codecs. `value` must have room for that type's stride.
    matrixToLayout(p.type(), p.getMatrix(), value);
}
void setLayout(DvProperty& p, const void* value) {
    // For a type that is not a matrix layout matrixFromLayout returns the identity, so this setter
    // belongs only in rows whose type it knows.
    p.setMatrix(matrixFromLayout(p.type(), value));
}

// The functions are the same for each Size; only the byte count that users of the codec see
// differs. A Size that disagrees with its row's element size is caught by rowsAreConsistent.
template <u32 Size> constexpr PropertyValueCodec kLayoutCodec{Size, &getLayout, &setLayout};

// Shared by "bool", "u8" and "s8": the codec moves the bits, and the text field's kind gives them
// a sign. The byte 0xFF is 255 in a U8 field and -1 in an S8 field. The 16, 32 and 64 bit codecs
// below work the same way.
constexpr const PropertyValueCodec* kU8 = codec<&DvProperty::getU8, &DvProperty::setU8>();
constexpr const PropertyValueCodec* kU16 = codec<&DvProperty::getU16, &DvProperty::setU16>();
constexpr const PropertyValueCodec* kU32 = codec<&DvProperty::getU32, &DvProperty::setU32>();
constexpr const PropertyValueCodec* kU64 = codec<&DvProperty::getU64, &DvProperty::setU64>();
// Serves "color" and also "plane_xz", whose four bytes are a float that the text field reads as
// such.
constexpr const PropertyValueCodec* kColor = codec<&DvProperty::getColor, &DvProperty::setColor>();
// Here a Float2 is only a carrier of eight bytes: "point" and "size" hold two s32, and their text
// fields read them as S32. The bytes must not be treated as floats on the way.
constexpr const PropertyValueCodec* kPoint = codec<&DvProperty::getFloat2, &DvProperty::setPoint>();
// Carries "float2" and "easecurve" as floats, but also "time", which is an s64, and "variable",
// which is a type word and a value word.
constexpr const PropertyValueCodec* kFloat2 = codec<&DvProperty::getFloat2, &DvProperty::setFloat2>();
constexpr const PropertyValueCodec* kVector4 = codec<&DvProperty::getVector4, &DvProperty::setVector4>();
constexpr const PropertyValueCodec* kLine = codec<&DvProperty::getLine, &DvProperty::setLine>();
// The getter and setter differ in type but agree in size, 32 bytes. Used for "aabb" and
// "ellpsoid".
constexpr const PropertyValueCodec* kAabb = codec<&DvProperty::getAABB, &DvProperty::setLine>();
constexpr const PropertyValueCodec* kCapsule = codec<&DvProperty::getCapsule, &DvProperty::setCapsule>();
// Two rows of four floats, used by "cone", "torus" and "rect3d". Their text fields give the rows
// different meanings.
constexpr const PropertyValueCodec* kCone = codec<&DvProperty::getCone, &DvProperty::setCone>();
constexpr const PropertyValueCodec* kLanes =
    codec<&DvProperty::getLineSegment4, &DvProperty::setLineSegment4>();
constexpr const PropertyValueCodec* kPairF = codec<&DvProperty::getRangeF, &DvProperty::setVector2>();
constexpr const PropertyValueCodec* kLayout36 = &kLayoutCodec<36>;
// Serves "float4x3", "float3x4" and "matrix33", which have the same size but not the same layout.
// The entry's type tells them apart inside getLayout and setLayout.
constexpr const PropertyValueCodec* kLayout48 = &kLayoutCodec<48>;
constexpr const PropertyValueCodec* kLayout64 = &kLayoutCodec<64>;

// ---- text forms ----

// A derived record and the value, in and out of their bytes.
template <class V, class R, bool (*Convert)(const V&, R&)> bool convert(const void* from, void* to) {
    // The bytes are copied into a typed local first, so `from` may have any alignment. Since `to`
    // is written only at the end, both pointers may also name the same buffer.
    V value;
    std::memcpy(static_cast<void*>(&value), from, sizeof value);
    R record{};
    // A refused conversion returns before anything is written, so `to` keeps its earlier content.
    if (!Convert(value, record))
        return false;
    std::memcpy(to, static_cast<const void*>(&record), sizeof record);
    return true;
}

// The record behind kTimeFields, whose offsets at(0) to at(5) follow this member order. The year
// is the full one and the month counts from 1, unlike in std::tm.
struct LocalFields {
    s32 year, month, day, hour, minute, second;
};

// The value as local calendar fields; false when the C library cannot break it down or its year has
// no "%d" text.
bool timeToFields(const Float2& stored, LocalFields& out) {
    // The eight bytes of the Float2 are really an s64 count of seconds, as time_t has it. The
    // stored value 0 shows as 1970, month 1, day 1, hour 0 in a UTC zone.
    std::time_t t = static_cast<std::time_t>(std::bit_cast<s64>(stored));
    std::tm fields{};
    // Null means that the broken-down year does not fit tm_year. This form fills the caller's own
    // std::tm and not a buffer shared between threads.
    if (!localtime_r(&t, &fields))
        return false;
    // tm_year counts from 1900, so 124 stands for 2024. The sum is made in s64 because a tm_year
    // close to the int maximum would overflow when 1900 is added.
    const s64 year = static_cast<s64>(fields.tm_year) + 1900;
    if (year > std::numeric_limits<s32>::max())
        return false;
    // tm_mon runs from 0 to 11 and the text from 1 to 12.
    out = {static_cast<s32>(year), fields.tm_mon + 1, fields.tm_mday,
           fields.tm_hour,         fields.tm_min,     fields.tm_sec};
    return true;
}

// Local calendar fields back to seconds. The daylight flag is left to the C library, so a summer time
// comes back as the time it was written from. False for fields the C library cannot place in time (a
// year or month whose offset does not fit its fields, a time past its range or in a year that
// timeToFields would refuse).
bool timeFromFields(const LocalFields& f, Float2& out) {
    // Widened before subtracting, because an s32 year near its minimum would overflow. A missing
    // year reads as 0 and gives -1900, which is an acceptable tm_year.
    const s64 year = static_cast<s64>(f.year) - 1900;
    const s64 month = static_cast<s64>(f.month) - 1;
    // Only the lower bound needs a test, since subtracting from an s32 cannot pass the int
    // maximum.
    if (year < std::numeric_limits<int>::min() || month < std::numeric_limits<int>::min())
        return false;
    std::tm fields{};
    fields.tm_year = static_cast<int>(year);
    fields.tm_mon = static_cast<int>(month);
    // The fields are not range checked, because mktime normalises them: year 2023, month 2, day 30
    // becomes 2 March 2023. With all fields missing, month 0 and day 0 roll back to 30 November of
    // the year -1.
    fields.tm_mday = f.day;
    fields.tm_hour = f.hour;
    fields.tm_min = f.minute;
    fields.tm_sec = f.second;
    fields.tm_isdst = -1;
    // mktime leaves the weekday alone only when it fails; -1 is also a valid time.
    fields.tm_wday = -1;
    // mktime also rewrites `fields` with the normalised date, which the year test further down
    // relies on.
    const std::time_t t = std::mktime(&fields);
    // Both conditions are needed. In a UTC zone 23:59:59 on 31 December 1969 is a real time whose
    // result is -1, but then tm_wday has been set to 3, a Wednesday.
    if (t == static_cast<std::time_t>(-1) && fields.tm_wday == -1)
        return false;
    // Fields that roll over into a year without an s32 text would not be written back.
    if (static_cast<s64>(fields.tm_year) + 1900 > std::numeric_limits<s32>::max())
        return false;
    // Packs the seconds back into the carrier type that timeToFields unpacks. The s64 step fixes
    // the width at eight bytes.
    out = std::bit_cast<Float2>(static_cast<s64>(t));
    return true;
}

// A unit direction, whatever the file holds; a zero direction stays zero.
bool lineFromFields(const Vector3Pair& fields, Vector3Pair& line) {
    const Vector3 point = fields.first;
    // The direction is taken by way of the line's second point, so it is rounded to the float
    // precision found near `point`. Using fields.second directly could give different last bits.
    Vector3 d = sub(add(point, fields.second), point);
    f32 l = length(d);
    // Guards the division: a zero length, or one that is not a number, fails the comparison and
    // leaves `d` as it is. For a point at the origin, (0, 3, 4) has length 5 and becomes (0, 0.6,
    // 0.8).
    if (l > 0.0f)
        d = scale(d, 1.0f / l);
    line = {point, d};
    return true;
}

// An oscillator started from its parameters, then given the stored flags and its trigger mode.
bool oscillatorFromFields(const Oscillator& fields, Oscillator& v) {
    // Starts from a fresh object, so members without a text field get their state from the
    // constructor and the calls below, never from the incoming record.
    v = Oscillator();
    v.init(fields.mWaveform, fields.mBaseValue, fields.mAmplitude, fields.mFrequency);
    // Assigned after init, so the stored flags win over whatever init leaves in them.
    v.mEnable = fields.mEnable;
    v.mEnvMode = fields.mEnvMode;
    v.setTriggerMode(fields.mTriggerMode != 0);
    // Assigned last, so the stored time stands even if setTriggerMode changes it.
    v.mEnvTime = fields.mEnvTime;
    return true;
}

// centerx, centery (the z), sizex, sizey (along z), height.
struct Rect3dXZFields {
    // The index is the number passed to at() in kRect3dXZFields, so the order here and the offsets
    // there must change together.
    f32 v[5];
};

bool rect3dXZToFields(const Rect3dXZ& r, Rect3dXZFields& out) {
    // The rectangle does not hold a centre and size under these names. They are computed for the
    // text and turned back by rect3dXZFromFields, while the height is copied as it stands.
    const Float2 centre = rect3dXZCenter(r), size = rect3dXZSize(r);
    out = {{centre.x, centre.y, size.x, size.y, r.height}};
    return true;
}

bool rect3dXZFromFields(const Rect3dXZFields& f, Rect3dXZ& r) {
    // Rebuilds the whole 48-byte value from five numbers, so nothing else of an earlier value
    // survives a read from text.
    r = makeRect3dXZ({f.v[0], f.v[1]}, {f.v[2], f.v[3]}, f.v[4]);
    return true;
}

// normalx, normaly, normalz, centerx, centery, centerz, sizex, sizey.
struct Rect3dFields {
    // Indexed by kCollisionRectFields, not by kRect3dFields, which lies directly over a "rect3d"
    // value and finds the sizes at other offsets.
    f32 v[8];
};

bool collisionRectToFields(const Rect3dCollision& v, Rect3dFields& out) {
    const Vector3 centre = collisionRectCenter(v);
    const Float2 size = collisionRectSize(v);
    // Only eight floats of the 160-byte value reach the text. The plane's fourth float is among
    // those left out, and makeCollisionRect builds the value anew on reading.
    out = {{v.plane.x, v.plane.y, v.plane.z, centre.x, centre.y, centre.z, size.x, size.y}};
    return true;
}

bool collisionRectFromFields(const Rect3dFields& f, Rect3dCollision& r) {
    // The normal and the centre are passed as four-float vectors whose last component has no text
    // field, so it is given as 0.
    r = makeCollisionRect({f.v[0], f.v[1], f.v[2], 0.0f}, {f.v[3], f.v[4], f.v[5], 0.0f}, {f.v[6], f.v[7]});
    return true;
}

// Byte offset of the float at `index`.
constexpr u16 at(u32 index) {
    // The largest index used is 23, giving offset 92, so the narrowing to u16 loses nothing.
    return static_cast<u16>(index * 4);
}

// These field arrays are passed to kForm as template arguments by reference, which requires
// objects with static storage and not temporaries. For a form without conversions the offsets
// count from the start of the value.
constexpr PropertyTextField kBoolFields[] = {{"value", 0, K::Bool}};
constexpr PropertyTextField kU8Fields[] = {{"value", 0, K::U8}};
constexpr PropertyTextField kS8Fields[] = {{"value", 0, K::S8}};
constexpr PropertyTextField kU16Fields[] = {{"value", 0, K::U16}};
constexpr PropertyTextField kS16Fields[] = {{"value", 0, K::S16}};
constexpr PropertyTextField kU32Fields[] = {{"value", 0, K::U32}};
constexpr PropertyTextField kS32Fields[] = {{"value", 0, K::S32}};
constexpr PropertyTextField kU64Fields[] = {{"value", 0, K::U64}};
constexpr PropertyTextField kS64Fields[] = {{"value", 0, K::S64}};
constexpr PropertyTextField kF32Fields[] = {{"value", 0, K::Float}};
constexpr PropertyTextField kF64Fields[] = {{"value", 0, K::Double}};
// The record holds a pointer here, matching what TextCodec moves.
constexpr PropertyTextField kTextFields[] = {{"value", 0, K::Text}};
// Byte offsets, one per channel. The Byte kind keeps the low byte of the number read, so 300 is
// stored as 44 and -1 as 255, where a U8 field would refuse both.
constexpr PropertyTextField kColorFields[] = {
    {"r", 0, K::Byte}, {"g", 1, K::Byte}, {"b", 2, K::Byte}, {"a", 3, K::Byte}};
constexpr PropertyTextField kPointFields[] = {{"x", at(0), K::S32}, {"y", at(1), K::S32}};
constexpr PropertyTextField kSizeFields[] = {{"w", at(0), K::S32}, {"h", at(1), K::S32}};
constexpr PropertyTextField kRectFields[] = {
    {"l", at(0), K::S32}, {"t", at(1), K::S32}, {"r", at(2), K::S32}, {"b", at(3), K::S32}};
// Row by row: the field for row r and column c is float r * 4 + c, so "m21" is at(9).
constexpr PropertyTextField kMatrixFields[] = {
    {"m00", at(0), K::Float},  {"m01", at(1), K::Float},  {"m02", at(2), K::Float},
    {"m03", at(3), K::Float},  {"m10", at(4), K::Float},  {"m11", at(5), K::Float},
    {"m12", at(6), K::Float},  {"m13", at(7), K::Float},  {"m20", at(8), K::Float},
    {"m21", at(9), K::Float},  {"m22", at(10), K::Float}, {"m23", at(11), K::Float},
    {"m30", at(12), K::Float}, {"m31", at(13), K::Float}, {"m32", at(14), K::Float},
    {"m33", at(15), K::Float}};
// Fits both the 16-byte "vector3" and the 12-byte "float3", as it uses only the first three
// floats. The fourth float of a "vector3" is not written as text.
constexpr PropertyTextField kXyzFields[] = {
    {"x", at(0), K::Float}, {"y", at(1), K::Float}, {"z", at(2), K::Float}};
constexpr PropertyTextField kXyzwFields[] = {
    {"x", at(0), K::Float}, {"y", at(1), K::Float}, {"z", at(2), K::Float}, {"w", at(3), K::Float}};
constexpr PropertyTextField kXyFields[] = {{"x", at(0), K::Float}, {"y", at(1), K::Float}};
// These offsets go into LocalFields, not into the eight-byte value, so the form works only
// together with its two conversions.
constexpr PropertyTextField kTimeFields[] = {{"year", at(0), K::S32},   {"month", at(1), K::S32},
                                             {"day", at(2), K::S32},    {"hour", at(3), K::S32},
                                             {"minute", at(4), K::S32}, {"second", at(5), K::S32}};
constexpr PropertyTextField kEaseCurveFields[] = {{"p1", at(0), K::Float}, {"p2", at(1), K::Float}};
// Each vector takes a row of four floats, so the second one starts at at(4) and at(3) has no
// label. The same gap appears in the other shapes made of such rows.
constexpr PropertyTextField kLineFields[] = {{"x0", at(0), K::FineFloat},   {"y0", at(1), K::FineFloat},
                                             {"z0", at(2), K::FineFloat},   {"dirx", at(4), K::FineFloat},
                                             {"diry", at(5), K::FineFloat}, {"dirz", at(6), K::FineFloat}};
constexpr PropertyTextField kSegmentFields[] = {{"x0", at(0), K::FineFloat}, {"y0", at(1), K::FineFloat},
                                                {"z0", at(2), K::FineFloat}, {"x1", at(4), K::FineFloat},
                                                {"y1", at(5), K::FineFloat}, {"z1", at(6), K::FineFloat}};
// Same offsets as a line, but this form has no conversion: the direction of a "ray" is stored with
// the length the file gives it.
constexpr PropertyTextField kRayFields[] = {{"x", at(0), K::FineFloat},    {"y", at(1), K::FineFloat},
                                            {"z", at(2), K::FineFloat},    {"dirx", at(4), K::FineFloat},
                                            {"diry", at(5), K::FineFloat}, {"dirz", at(6), K::FineFloat}};
constexpr PropertyTextField kPlaneFields[] = {{"nx", at(0), K::FineFloat},
                                              {"ny", at(1), K::FineFloat},
                                              {"nz", at(2), K::FineFloat},
                                              {"dist", at(3), K::FineFloat}};
constexpr PropertyTextField kSphereFields[] = {{"x", at(0), K::FineFloat},
                                               {"y", at(1), K::FineFloat},
                                               {"z", at(2), K::FineFloat},
                                               {"r", at(3), K::FineFloat}};
// The radius is the first float of the third row, at(8). "capsule" and "cylinder" share these
// fields.
constexpr PropertyTextField kCapsuleFields[] = {{"x0", at(0), K::FineFloat}, {"y0", at(1), K::FineFloat},
                                                {"z0", at(2), K::FineFloat}, {"x1", at(4), K::FineFloat},
                                                {"y1", at(5), K::FineFloat}, {"z1", at(6), K::FineFloat},
                                                {"r", at(8), K::FineFloat}};
constexpr PropertyTextField kAabbFields[] = {{"minx", at(0), K::FineFloat}, {"miny", at(1), K::FineFloat},
                                             {"minz", at(2), K::FineFloat}, {"maxx", at(4), K::FineFloat},
                                             {"maxy", at(5), K::FineFloat}, {"maxz", at(6), K::FineFloat}};
// The extent first, then the frame.
constexpr PropertyTextField kObbFields[] = {
    {"x", at(16), K::FineFloat},   {"y", at(17), K::FineFloat},   {"z", at(18), K::FineFloat},
    {"m00", at(0), K::FineFloat},  {"m01", at(1), K::FineFloat},  {"m02", at(2), K::FineFloat},
    {"m03", at(3), K::FineFloat},  {"m10", at(4), K::FineFloat},  {"m11", at(5), K::FineFloat},
    {"m12", at(6), K::FineFloat},  {"m13", at(7), K::FineFloat},  {"m20", at(8), K::FineFloat},
    {"m21", at(9), K::FineFloat},  {"m22", at(10), K::FineFloat}, {"m23", at(11), K::FineFloat},
    {"m30", at(12), K::FineFloat}, {"m31", at(13), K::FineFloat}, {"m32", at(14), K::FineFloat},
    {"m33", at(15), K::FineFloat}};
// Three rows of four floats, with the fourth float of each left out of the text.
constexpr PropertyTextField kTriangleFields[] = {
    {"x0", at(0), K::FineFloat}, {"y0", at(1), K::FineFloat}, {"z0", at(2), K::FineFloat},
    {"x1", at(4), K::FineFloat}, {"y1", at(5), K::FineFloat}, {"z1", at(6), K::FineFloat},
    {"x2", at(8), K::FineFloat}, {"y2", at(9), K::FineFloat}, {"z2", at(10), K::FineFloat}};
// The two rows' fourth floats (the radii) last.
constexpr PropertyTextField kConeFields[] = {
    {"x0", at(0), K::Float}, {"y0", at(1), K::Float}, {"z0", at(2), K::Float}, {"x1", at(4), K::Float},
    {"y1", at(5), K::Float}, {"z1", at(6), K::Float}, {"r0", at(3), K::Float}, {"r1", at(7), K::Float}};
// The two radii fill the fourth floats of the rows but are listed after both vectors, so the field
// order is not the memory order.
constexpr PropertyTextField kTorusFields[] = {
    {"x", at(0), K::Float},  {"y", at(1), K::Float},  {"z", at(2), K::Float}, {"ax", at(4), K::Float},
    {"ay", at(5), K::Float}, {"az", at(6), K::Float}, {"r", at(3), K::Float}, {"cr", at(7), K::Float}};
constexpr PropertyTextField kEllipsoidFields[] = {{"x", at(0), K::Float},  {"y", at(1), K::Float},
                                                  {"z", at(2), K::Float},  {"rx", at(4), K::Float},
                                                  {"ry", at(5), K::Float}, {"rz", at(6), K::Float}};
constexpr PropertyTextField kRangeFields[] = {{"s", at(0), K::S32}, {"r", at(1), K::S32}};
constexpr PropertyTextField kRangeFFields[] = {{"s", at(0), K::Float}, {"r", at(1), K::Float}};
// The members are two bytes wide, so the offsets are written out; at() counts in steps of four.
constexpr PropertyTextField kRangeU16Fields[] = {{"s", 0, K::U16}, {"r", 2, K::U16}};
// Each key's position and value in turn.
constexpr PropertyTextField kHermiteFields[] = {
    {"x0", at(0), K::Float}, {"y0", at(8), K::Float},  {"x1", at(1), K::Float}, {"y1", at(9), K::Float},
    {"x2", at(2), K::Float}, {"y2", at(10), K::Float}, {"x3", at(3), K::Float}, {"y3", at(11), K::Float},
    {"x4", at(4), K::Float}, {"y4", at(12), K::Float}, {"x5", at(5), K::Float}, {"y5", at(13), K::Float},
    {"x6", at(6), K::Float}, {"y6", at(14), K::Float}, {"x7", at(7), K::Float}, {"y7", at(15), K::Float}};
// The values are stored by component, four lanes together. The label gives the axis, the end and
// the lane, and the float index is end * 12 + axis * 4 + lane: "y12" is 12 + 4 + 2 = 18. With 24
// fields this form fills PropertyValueText::kMaxFields exactly, so a longer one needs a larger
// limit.
constexpr PropertyTextField kLanesFields[] = {
    {"x00", at(0), K::FineFloat},  {"x01", at(1), K::FineFloat},  {"x02", at(2), K::FineFloat},
    {"x03", at(3), K::FineFloat},  {"y00", at(4), K::FineFloat},  {"y01", at(5), K::FineFloat},
    {"y02", at(6), K::FineFloat},  {"y03", at(7), K::FineFloat},  {"z00", at(8), K::FineFloat},
    {"z01", at(9), K::FineFloat},  {"z02", at(10), K::FineFloat}, {"z03", at(11), K::FineFloat},
    {"x10", at(12), K::FineFloat}, {"x11", at(13), K::FineFloat}, {"x12", at(14), K::FineFloat},
    {"x13", at(15), K::FineFloat}, {"y10", at(16), K::FineFloat}, {"y11", at(17), K::FineFloat},
    {"y12", at(18), K::FineFloat}, {"y13", at(19), K::FineFloat}, {"z10", at(20), K::FineFloat},
    {"z11", at(21), K::FineFloat}, {"z12", at(22), K::FineFloat}, {"z13", at(23), K::FineFloat}};
// Uses offsetof, so the fields follow the struct when its members move. The kinds must still match
// the members' widths: S32 and FineFloat cover four bytes, Bool one.
constexpr PropertyTextField kOscillatorFields[] = {
    {"type", offsetof(Oscillator, mWaveform), K::S32},
    {"default_value", offsetof(Oscillator, mBaseValue), K::FineFloat},
    {"amplitude", offsetof(Oscillator, mAmplitude), K::FineFloat},
    {"frequency", offsetof(Oscillator, mFrequency), K::FineFloat},
    {"enable", offsetof(Oscillator, mEnable), K::Bool},
    {"env_mode", offsetof(Oscillator, mEnvMode), K::Bool},
    {"trigger_mode", offsetof(Oscillator, mTriggerMode), K::Bool},
    {"env_time", offsetof(Oscillator, mEnvTime), K::FineFloat}};
// A type word, then the value it names.
constexpr PropertyTextField kVariableFields[] = {{"type", at(0), K::S32}, {"value", at(1), K::VariableBits}};
// The 2D transform as its 3x3 matrix: rows (a, b, 0), (c, d, 0), (tx, ty, 1) of its layout.
constexpr PropertyTextField kMatrix33Fields[] = {
    {"m00", at(0), K::Float}, {"m01", at(1), K::Float}, {"m02", at(2), K::Float},
    {"m10", at(4), K::Float}, {"m11", at(5), K::Float}, {"m12", at(6), K::Float},
    {"m20", at(8), K::Float}, {"m21", at(9), K::Float}, {"m22", at(10), K::Float}};
// Offsets into the derived Rect3dXZFields record, not into the "rect3d_xz" value.
constexpr PropertyTextField kRect3dXZFields[] = {{"centerx", at(0), K::FineFloat},
                                                 {"centery", at(1), K::FineFloat},
                                                 {"sizex", at(2), K::FineFloat},
                                                 {"sizey", at(3), K::FineFloat},
                                                 {"height", at(4), K::FineFloat}};
// A rect3d keeps the sizes as its rows' fourth floats.
constexpr PropertyTextField kRect3dFields[] = {
    {"normalx", at(0), K::FineFloat}, {"normaly", at(1), K::FineFloat}, {"normalz", at(2), K::FineFloat},
    {"centerx", at(4), K::FineFloat}, {"centery", at(5), K::FineFloat}, {"centerz", at(6), K::FineFloat},
    {"sizex", at(3), K::FineFloat},   {"sizey", at(7), K::FineFloat}};
// Offsets into the Rect3dFields record, where the floats are packed without gaps. The centre
// therefore starts at at(3), not at(4) as in a "rect3d".
constexpr PropertyTextField kCollisionRectFields[] = {
    {"normalx", at(0), K::FineFloat}, {"normaly", at(1), K::FineFloat}, {"normalz", at(2), K::FineFloat},
    {"centerx", at(3), K::FineFloat}, {"centery", at(4), K::FineFloat}, {"centerz", at(5), K::FineFloat},
    {"sizex", at(6), K::FineFloat},   {"sizey", at(7), K::FineFloat}};
// The sign is turned on both ways: a stored -5 is written as a "dist" of 5, and a text of 5 is
// stored as -5.
constexpr PropertyTextField kPlaneXZFields[] = {{"dist", 0, K::NegatedFineFloat}};
// Four floats in all: the position and a direction with only a y part, which takes the fourth
// place.
constexpr PropertyTextField kRayYFields[] = {{"x", at(0), K::FineFloat},
                                             {"y", at(1), K::FineFloat},
                                             {"z", at(2), K::FineFloat},
                                             {"diry", at(3), K::FineFloat}};
constexpr PropertyTextField kSizeFFields[] = {{"w", at(0), K::Float}, {"h", at(1), K::Float}};
constexpr PropertyTextField kRectFFields[] = {
    {"l", at(0), K::Float}, {"t", at(1), K::Float}, {"r", at(2), K::Float}, {"b", at(3), K::Float}};

using Conversion = bool (*)(const void*, void*);

// The field count is taken from the array itself, so adding a field to an array needs no second
// change here.
template <const auto& Fields, Conversion ToRecord, Conversion FromRecord>
constexpr PropertyTextForm kForm{Fields, static_cast<u32>(std::size(Fields)), ToRecord, FromRecord};

// With both conversions left out, the fields lie directly over the value. Giving only FromRecord
// adds a step after reading, as "line" and "oscillator" do.
template <const auto& Fields, Conversion ToRecord = nullptr, Conversion FromRecord = nullptr>
constexpr const PropertyTextForm* text() {
    return &kForm<Fields, ToRecord, FromRecord>;
}

// Float2 appears here as the carrier of the s64 time; its two floats have no meaning of their own.
constexpr Conversion kTimeToFields = &convert<Float2, LocalFields, timeToFields>;
constexpr Conversion kTimeFromFields = &convert<LocalFields, Float2, timeFromFields>;

// ---- the table, indexed by type number ----

constexpr PropertyTypeTraits kTypes[kPropertyTypeCount] = {
    {T::Undefined, "undefined", 0, 0, E::None, nullptr, nullptr},
    {T::Class, "class", 4, 0, E::Object, nullptr, nullptr},
    {T::ClassRef, "classref", 4, kPointer, E::Object, nullptr, nullptr},
    {T::Bool, "bool", 1, 1, E::Number, kU8, text<kBoolFields>()},
    {T::U8, "u8", 1, 1, E::Number, kU8, text<kU8Fields>()},
    {T::U16, "u16", 2, 2, E::Number, kU16, text<kU16Fields>()},
    {T::U32, "u32", 4, 4, E::Number, kU32, text<kU32Fields>()},
    {T::U64, "u64", 8, 8, E::Number, kU64, text<kU64Fields>()},
    {T::S8, "s8", 1, 1, E::Number, kU8, text<kS8Fields>()},
    {T::S16, "s16", 2, 2, E::Number, kU16, text<kS16Fields>()},
    {T::S32, "s32", 4, 4, E::Number, kU32, text<kS32Fields>()},
    {T::S64, "s64", 8, 8, E::Number, kU64, text<kS64Fields>()},
    {T::F32, "f32", 4, 4, E::Number, codec<&DvProperty::getF32, &DvProperty::setF32>(), text<kF32Fields>()},
    {T::F64, "f64", 8, 8, E::Number, codec<&DvProperty::getF64, &DvProperty::setF64>(), text<kF64Fields>()},
    {T::String, "string", 4, sizeof(DvString), E::Text, &kTextCodec<&DvProperty::setString>,
     text<kTextFields>()},
    {T::Color, "color", 4, 4, E::Number, kColor, text<kColorFields>()},
    {T::Point, "point", 8, 8, E::Bytes, kPoint, text<kPointFields>()},
    {T::Size, "size", 8, 8, E::Bytes, kPoint, text<kSizeFields>()},
    {T::Rect, "rect", 16, 16, E::Bytes, codec<&DvProperty::getRect, &DvProperty::setRect>(),
     text<kRectFields>()},
    {T::Matrix44, "matrix44", 64, 64, E::Bytes, kLayout64, text<kMatrixFields>()},
    {T::Vector3, "vector3", 16, 16, E::Bytes, codec<&DvProperty::getVector3, &DvProperty::setVector3>(),
     text<kXyzFields>()},
    {T::Vector4, "vector4", 16, 16, E::Bytes, kVector4, text<kXyzwFields>()},
    {T::Quaternion, "quaternion", 16, 16, E::Bytes, kVector4, text<kXyzwFields>()},
    {T::Property, "property", 40, sizeof(DvProperty), E::Entry,
     codec<&DvProperty::getPropertyEntry, &DvProperty::setPropertyEntry>(), nullptr},
    {T::Event, "event", 0, 0, E::None, nullptr, nullptr},
    {T::Group, "group", 0, 0, E::None, nullptr, nullptr},
    {T::PageBegin, "pagebegin", 0, 0, E::None, nullptr, nullptr},
    {T::PageEnd, "pageend", 0, 0, E::None, nullptr, nullptr},
    {T::Event32, "event32", 0, 0, E::None, nullptr, nullptr},
    {T::Array, "array", 0, 0, E::None, nullptr, nullptr},
    // Its elements are the list's entries; a list is not copied as a value.
    {T::PropertyList, "propertylist", 0, 0, E::Entry, nullptr, nullptr},
    {T::GroupEnd, "groupend", 0, 0, E::None, nullptr, nullptr},
    {T::CString, "cstring", 4, kPointer, E::Text, &kTextCodec<&DvProperty::setCString>, text<kTextFields>()},
    {T::Time, "time", 8, 8, E::Bytes, kFloat2, text<kTimeFields, kTimeToFields, kTimeFromFields>()},
    {T::Float2, "float2", 8, 8, E::Bytes, kFloat2, text<kXyFields>()},
    {T::Float3, "float3", 12, 12, E::Bytes, codec<&DvProperty::getFloat3, &DvProperty::setFloat3>(),
     text<kXyzFields>()},
    {T::Float4, "float4", 16, 16, E::Bytes, codec<&DvProperty::getFloat4, &DvProperty::setSphere>(),
     text<kXyzwFields>()},
    {T::Float3x3, "float3x3", 36, 36, E::Raw, kLayout36, nullptr},
    {T::Float4x3, "float4x3", 48, 48, E::Raw, kLayout48, nullptr},
    {T::Float4x4, "float4x4", 64, 64, E::Raw, kLayout64, nullptr},
    {T::EaseCurve, "easecurve", 8, 8, E::Bytes, kFloat2, text<kEaseCurveFields>()},
    {T::Line, "line", 32, 32, E::Bytes, kLine,
     text<kLineFields, nullptr, &convert<Vector3Pair, Vector3Pair, lineFromFields>>()},
    {T::LineSegment, "linesegment", 32, 32, E::Bytes, kLine, text<kSegmentFields>()},
    {T::Ray, "ray", 32, 32, E::Bytes, kLine, text<kRayFields>()},
    {T::Plane, "Plane", 16, 16, E::Bytes, codec<&DvProperty::getSphere, &DvProperty::setPlane>(),
     text<kPlaneFields>()},
    {T::Sphere, "sphere", 16, 16, E::Bytes, codec<&DvProperty::getSphere, &DvProperty::setSphere>(),
     text<kSphereFields>()},
    {T::Capsule, "capsule", 48, 48, E::Bytes, kCapsule, text<kCapsuleFields>()},
    {T::Aabb, "aabb", 32, 32, E::Bytes, kAabb, text<kAabbFields>()},
    {T::Obb, "obb", 80, 80, E::Bytes, codec<&DvProperty::getOBB, &DvProperty::setOBB>(), text<kObbFields>()},
    {T::Cylinder, "cylinder", 48, 48, E::Bytes, kCapsule, text<kCapsuleFields>()},
    {T::Triangle, "triangle", 48, 48, E::Bytes, codec<&DvProperty::getTriangle, &DvProperty::setTriangle>(),
     text<kTriangleFields>()},
    {T::Cone, "cone", 32, 32, E::Bytes, kCone, text<kConeFields>()},
    {T::Torus, "torus", 32, 32, E::Bytes, kCone, text<kTorusFields>()},
    {T::Ellipsoid, "ellpsoid", 32, 32, E::Bytes, kAabb, text<kEllipsoidFields>()},
    {T::Range, "range", 8, 8, E::Bytes, codec<&DvProperty::getRange, &DvProperty::setFloat2>(),
     text<kRangeFields>()},
    {T::RangeF, "rangef", 8, 8, E::Bytes, codec<&DvProperty::getRangeF, &DvProperty::setFloat2>(),
     text<kRangeFFields>()},
    {T::RangeU16, "rangeu16", 4, 4, E::Number, codec<&DvProperty::getRangeU16, &DvProperty::setColor>(),
     text<kRangeU16Fields>()},
    {T::HermiteCurve, "hermitecurve", 64, 64, E::Bytes,
     codec<&DvProperty::getHermiteCurve, &DvProperty::setHermiteCurve>(), text<kHermiteFields>()},
    {T::EnumList, "enumlist", 0, 0, E::None, nullptr, nullptr},
    {T::Float3x4, "float3x4", 48, 48, E::Raw, kLayout48, nullptr},
    {T::LineSegment4, "linesegment4", 96, 96, E::Bytes, kLanes, text<kLanesFields>()},
    {T::Aabb4, "aabb4", 96, 96, E::Bytes, kLanes, text<kLanesFields>()},
    {T::Oscillator, "oscillator", 48, 48, E::Bytes,
     codec<&DvProperty::getOscillator, &DvProperty::setOscillator>(),
     text<kOscillatorFields, nullptr, &convert<Oscillator, Oscillator, oscillatorFromFields>>()},
    {T::Variable, "variable", 8, 8, E::Bytes, kFloat2, text<kVariableFields>()},
    {T::Vector2, "vector2", 8, 8, E::Bytes, codec<&DvProperty::getVector2, &DvProperty::setVector2>(),
     text<kXyFields>()},
    {T::Matrix33, "matrix33", 48, 48, E::Bytes, kLayout48, text<kMatrix33Fields>()},
    {T::Rect3dXZ, "rect3d_xz", 48, 48, E::Bytes, codec<&DvProperty::getRect3dXZ, &DvProperty::setRect3dXZ>(),
     text<kRect3dXZFields, &convert<Rect3dXZ, Rect3dXZFields, rect3dXZToFields>,
          &convert<Rect3dXZFields, Rect3dXZ, rect3dXZFromFields>>()},
    {T::Rect3d, "rect3d", 32, 32, E::Bytes, kCone, text<kRect3dFields>()},
    {T::Rect3dCollision, "rect3d_collision", 160, 160, E::Bytes,
     codec<&DvProperty::getRect3dCollision, &DvProperty::setRect3dCollision>(),
     text<kCollisionRectFields, &convert<Rect3dCollision, Rect3dFields, collisionRectToFields>,
          &convert<Rect3dFields, Rect3dCollision, collisionRectFromFields>>()},
    {T::PlaneXZ, "plane_xz", 4, 4, E::Number, kColor, text<kPlaneXZFields>()},
    {T::RayY, "ray_y", 16, 16, E::Bytes, codec<&DvProperty::getRayY, &DvProperty::setPlane>(),
     text<kRayYFields>()},
    {T::PointF, "pointf", 8, 8, E::Bytes, kPairF, text<kXyFields>()},
    {T::SizeF, "sizef", 8, 8, E::Bytes, kPairF, text<kSizeFFields>()},
    {T::RectF, "rectf", 16, 16, E::Bytes, codec<&DvProperty::getRectF, &DvProperty::setVector4>(),
     text<kRectFFields>()},
};

// Reaching a missing codec stops the compile, as a mismatch does.
constexpr bool rowsAreConsistent() {
    for (u32 i = 0; i < kPropertyTypeCount; ++i) {
        const PropertyTypeTraits& row = kTypes[i];
        // Lookups index the table by type number, so a row out of place would give a type the
        // traits of another. A row left out at the end is zero filled, has type 0, and fails here
        // too.
        if (static_cast<u32>(row.type) != i)
            return false;
        switch (row.encoding) {
        case E::Number:
            // Number elements go through the writer's typed writes, and the widest number in the
            // table has eight bytes.
            if (row.elementSize > 8)
                return false;
            // Numbers must pass the size test of the byte encodings as well.
            [[fallthrough]];
        case E::Bytes:
        case E::Raw:
            // An encoded value is exactly its element.
            if (row.codec->size != row.elementSize || row.stride != row.elementSize)
                return false;
            break;
        // Element size and stride are not compared for texts: a "string" has 4 in the descriptor
        // and a whole handle in memory.
        case E::Text:
            if (row.codec->size != sizeof(const char*))
                return false;
            break;
        // The remaining encodings are not checked. "property", for example, has an element size of
        // 40 in files but the size of DvProperty in memory.
        default:
            break;
        }
    }
    return true;
}
static_assert(rowsAreConsistent(), "one row per type number, each consistent with its encoding");

// The "string" row uses sizeof(DvString) as its stride, so a larger DvString would change how
// string elements are spaced in memory. This stops the compile first.
static_assert(sizeof(DvString) == sizeof(void*), "a string field is one handle");

// Slot i belongs to type number 128 + i, and null marks a free slot. The array is initialised at
// compile time, so a handler may register from the constructor of a static object. The pointers
// are not owned: a handler must stay alive until it is unregistered.
constinit CustomPropertyType* gCustomTypes[kCustomPropertyTypeSlots] = {};

} // namespace

const PropertyTypeTraits* propertyTypeTraits(u32 type) {
    // Points into the constant table, so the result may be kept for as long as the program runs.
    return type < kPropertyTypeCount ? &kTypes[type] : nullptr;
}

const char* propertyTypeName(u32 type) {
    // A number past the table gives "custom" whether or not a handler has that slot. The handler's
    // own name comes from getCustomPropertyType.
    return type < kPropertyTypeCount ? kTypes[type].name : "custom";
}

u32 propertyElementSize(u32 type) {
    if (type < kPropertyTypeCount)
        return kTypes[type].elementSize;
    // Only the number PropertyType::Custom itself has an element size here; the numbers of other
    // custom slots give 0.
    return type == static_cast<u32>(PropertyType::Custom) ? 4 : 0;
}

// The match is exact and depends on case, so the table's spellings count as they stand: "Plane" is
// found and "plane" is not, and the ellipsoid goes by "ellpsoid". Changing a spelling would leave
// files that carry the old one unmatched.
u32 propertyTypeFromName(const char* name) {
    if (!name)
        return 0;
    for (u32 i = 0; i < kPropertyTypeCount; ++i) {
        if (std::strcmp(kTypes[i].name, name) == 0)
            return i;
    }
    // An unknown name gives 0, the same number as "undefined", so the result alone does not tell
    // the two apart.
    return std::strcmp(name, "custom") == 0 ? static_cast<u32>(PropertyType::Custom) : 0;
}

u32 propertyValueStride(u32 type) {
    if (type < kPropertyTypeCount)
        return kTypes[type].stride;
    // A custom value is a pointer (the resource manager's type holds its resource pointer).
    return type >= 128 && type < 128 + kCustomPropertyTypeSlots ? kPointer : 0;
}

void registerCustomPropertyType(CustomPropertyType* handler) {
    if (!handler)
        return;
    // The loop variable is a reference to the slot, so the assignment changes the array. The
    // handler takes the lowest free slot, which fixes its type number; when no slot is free, the
    // call returns with nothing stored.
    for (CustomPropertyType*& slot : gCustomTypes) {
        if (!slot) {
            slot = handler;
            return;
        }
    }
}

void unregisterCustomPropertyType(CustomPropertyType* handler) {
    // Clears each slot that holds the handler and moves no other, so the remaining handlers keep
    // their type numbers. A freed slot goes to a later registration, and a number kept from before
    // would then mean the new handler.
    for (CustomPropertyType*& slot : gCustomTypes) {
        if (slot == handler)
            slot = nullptr;
    }
}

CustomPropertyType* findCustomPropertyType(const char* name) {
    if (!name)
        return nullptr;
    for (CustomPropertyType* handler : gCustomTypes) {
        // Empty slots can lie between used ones, so null is skipped and does not end the search.
        // If two handlers share a name, the one in the lower slot is found.
        if (handler && std::strcmp(handler->getName(), name) == 0)
            return handler;
    }
    return nullptr;
}

CustomPropertyType* getCustomPropertyType(u32 type) {
    // The lower bound must be tested before the subtraction below, as an unsigned type under 128
    // would wrap to a huge index.
    if (type < 128 || type >= 128 + kCustomPropertyTypeSlots)
        return nullptr;
    // Null when the slot is free, so a number within the range still needs a null check by the
    // caller.
    return gCustomTypes[type - 128];
}

u32 customPropertyTypeNumber(const char* typeName) {
    if (typeName) {
        for (u32 slot = 0; slot < kCustomPropertyTypeSlots; ++slot) {
            CustomPropertyType* handler = gCustomTypes[slot];
            // The inverse of getCustomPropertyType: a handler in slot 3 has type number 131.
            if (handler && std::strcmp(handler->getName(), typeName) == 0)
                return 128 + slot;
        }
    }
    // A null or unmatched name also gives 128, the number of slot 0. To learn whether a handler
    // exists, use findCustomPropertyType, which returns null in that case.
    return 128;
}
