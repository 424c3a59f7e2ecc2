/*
 * Turns a property's value into labelled text fields and back again. Writing switches on the
 * property's type, fetches the value through a typed getter and lets Writer format each component
 * into the caller's PropertyValueText. Reading switches on the same type, fetches fields by label
 * through Reader, whose flag remembers a malformed number, and apart from booleans and strings
 * stores only while that flag is still good. Values travel as raw bits where a type shares another
 * type's getter or setter, so both switches must agree on layout as well as on labels. A new type
 * needs a case in propertyTypeHasValueText, propertyValueToText and propertyValueFromText.
 */
#include "engine/core/property_text.h"

#include "engine/core/dv_string.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

using T = PropertyType;

// Lets the enumerators serve as case labels against a u32 type number; it has to stay constexpr
// for that.
constexpr u32 n(PropertyType t) {
    return static_cast<u32>(t);
}

// Vectors shorter than this count as having no direction, which keeps the divisions by a length
// below away from zero.
constexpr f32 kEpsilon = 1.1920929e-7f; // 2^-23

// ---- formatting ("%u", "%d", "%f", "%.20lf") ----

class Writer {
public:
    // Holds a reference only, so `out` has to outlive the writer.
    explicit Writer(PropertyValueText& out) : mOut(out) {}

    void u(const char* label, u64 v) {
        // The longest u64 has 20 digits and the longest s64 is 19 digits with a sign, so to_chars
        // cannot run out of room. It writes no terminator; the 0 goes where it stopped, and the
        // size less one keeps a byte for it.
        char text[24];
        *std::to_chars(text, text + sizeof text - 1, v).ptr = 0;
        mOut.add(label, text);
    }
    void d(const char* label, s64 v) {
        // Signed, so callers must sign-extend narrow values before passing them; a u8 of 0xFF
        // arrives here as 255, not -1.
        char text[24];
        *std::to_chars(text, text + sizeof text - 1, v).ptr = 0;
        mOut.add(label, text);
    }
    // Fixed notation with `precision` decimals, as "%f" (6) and "%.20lf" (20) give it.
    void f(const char* label, f64 v, int precision) {
        // The largest f64 has 309 digits before the point; with a sign, the point and 20 decimals
        // that is 331 characters, so 400 hold every value.
        char text[400];
        *std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, precision).ptr = 0;
        mOut.add(label, text);
    }
    // Six decimals round small values away: 0.0000001 is written as 0.000000 and reads back as 0.
    void f6(const char* label, f32 v) { f(label, v, 6); }
    // Twenty decimals leave nine significant digits, enough to restore an f32 exactly, for
    // magnitudes down to about 1e-12. 0.1f comes out as 0.10000000149011611938.
    void f20(const char* label, f32 v) { f(label, v, 20); }
    // Passes the literal without copying, since it lives as long as the program and need not use
    // up buffer space.
    void b(const char* label, bool v) { mOut.add(label, v ? "true" : "false", false); }

    // The fourth component of the vector is not written; Reader::vector3 puts 0 there.
    void vector3(const char* x, const char* y, const char* z, const Vector3& v, int precision) {
        f(x, v.x, precision);
        f(y, v.y, precision);
        f(z, v.z, precision);
    }

private:
    PropertyValueText& mOut;
};

// ---- reading ----

bool isBlank(char c) {
    // A fixed set of characters, so the result does not change with the C locale as isspace may.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text without surrounding blanks; an empty range reads as 0.
struct Trimmed {
    // Both pointers point into the caller's text, which must stay alive while the range is used.
    const char* first;
    const char* last;
};

Trimmed trim(const char* text) {
    const char* first = text ? text : "";
    // Stops at the end of the text by itself, because the terminator is not a blank.
    while (isBlank(*first))
        ++first;
    const char* last = first + std::strlen(first);
    // The test against `first` comes before the access, so an empty text never reads the byte
    // before it.
    while (last > first && isBlank(last[-1]))
        --last;
    return {first, last};
}

// Accepts a decimal number that fills the whole trimmed text and fits V; otherwise returns false
// and leaves `out` as it was. For a u8, " 255 " gives 255, while "256", "-1" and "12a" are
// refused.
template <class V> bool parseInteger(const char* text, V& out) {
    Trimmed t = trim(text);
    if (t.first == t.last) {
        out = 0;
        return true;
    }
    // from_chars does not take a leading plus, so one is skipped here. A lone "+" leaves an empty
    // range, which from_chars refuses.
    if (*t.first == '+')
        ++t.first;
    V value{};
    auto [end, error] = std::from_chars(t.first, t.last, value, 10);
    // An end short of the last character means trailing text, as in "12 3", where parsing stops
    // after the 2.
    if (error != std::errc() || end != t.last)
        return false;
    out = value;
    return true;
}

// Follows the same rules as parseInteger, and also takes exponents such as "1e3" and the words for
// infinity and NaN, which to_chars can produce when writing.
bool parseDouble(const char* text, f64& out) {
    Trimmed t = trim(text);
    if (t.first == t.last) {
        out = 0.0;
        return true;
    }
    if (*t.first == '+')
        ++t.first;
    f64 value = 0.0;
    auto [end, error] = std::from_chars(t.first, t.last, value, std::chars_format::general);
    if (error != std::errc() || end != t.last)
        return false;
    out = value;
    return true;
}

// Parses as f64 and then narrows, leaving `out` alone on failure.
bool parseFloat(const char* text, f32& out) {
    f64 value;
    if (!parseDouble(text, value))
        return false;
    // A finite number beyond the f32 range, such as 1e39, is refused before the cast, which would
    // be undefined for it. Infinities and NaN pass through as they are.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<f32>::max())
        return false;
    out = static_cast<f32>(value);
    return true;
}

// Looks fields up by label and remembers whether every text read was well formed.
class Reader {
public:
    // The field array is borrowed and must outlive the reader. With a count of 0 it is never
    // touched.
    Reader(const PropertyTextPair* fields, u32 count) : mFields(fields), mCount(count) {}

    // The first field with a matching label wins, and entries with a null label are skipped. A
    // missing label or a null text gives "", which the number parsers read as 0, so an absent
    // field is not an error.
    const char* text(const char* label) const {
        for (u32 i = 0; i < mCount; ++i) {
            if (mFields[i].label && std::strcmp(mFields[i].label, label) == 0)
                return mFields[i].text ? mFields[i].text : "";
        }
        return "";
    }
    bool ok() const { return mOk; }

    u32 u32Field(const char* label) { return read<u32>(label); }
    s32 s32Field(const char* label) { return read<s32>(label); }
    // V sets the accepted range. A refused text returns 0, because the parser leaves `value`
    // alone, so callers must check ok() before they store a result.
    template <class V> V read(const char* label) {
        V value = 0;
        if (!parseInteger(text(label), value))
            mOk = false;
        return value;
    }
    f32 f(const char* label) {
        f32 value = 0.0f;
        if (!parseFloat(text(label), value))
            mOk = false;
        return value;
    }
    f64 f64Field(const char* label) {
        f64 value = 0.0;
        if (!parseDouble(text(label), value))
            mOk = false;
        return value;
    }
    // An exact comparison without trimming: "True", "1" and " true" all read as false, and none of
    // them clears ok().
    bool b(const char* label) const { return std::strcmp(text(label), "true") == 0; }
    // The braces fix the order of the three reads, and the fourth component is always 0.
    Vector3 vector3(const char* x, const char* y, const char* z) { return {f(x), f(y), f(z), 0.0f}; }

private:
    const PropertyTextPair* mFields;
    u32 mCount;
    // Only ever goes from true to false, so one check after all the reads covers every one of
    // them.
    bool mOk = true;
};

// ---- value constructions the text forms use ----

Vector3 sub(const Vector3& a, const Vector3& b) {
    // The fourth component of the result is set to 0 whatever the operands hold; add and scale do
    // the same.
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vector3 add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vector3 scale(const Vector3& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
f32 length(const Vector3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// A vector too short to have a direction comes back unchanged instead of being divided by nearly
// 0.
Vector3 normalised(const Vector3& a) {
    f32 l = length(a);
    return l < kEpsilon ? a : scale(a, 1.0f / l);
}

// A rectangle in the XZ plane from its centre (cx, cz), size and height.
Rect3dXZ makeRect3dXZ(f32 cx, f32 cz, f32 sx, f32 sz, f32 height) {
    // For centre (10, 0) and size (4, 2) this gives x from 8 to 12 and z from -1 to 1.
    f32 x0 = cx - sx / 2, x1 = cx + sx / 2, z0 = cz - sz / 2, z1 = cz + sz / 2;
    Rect3dXZ r;
    // The corner order is (x0, z0), (x0, z1), (x1, z0), (x1, z1). propertyValueToText relies on
    // it, taking x1 from corner 2 and z1 from corner 3.
    r.corners[0][0] = x0;
    r.corners[0][1] = z0;
    r.corners[1][0] = x0;
    r.corners[1][1] = z1;
    r.corners[2][0] = x1;
    r.corners[2][1] = z0;
    r.corners[3][0] = x1;
    r.corners[3][1] = z1;
    r.height = height;
    return r;
}

// A collision rectangle of normal `n` and centre `c`, its sx side along the image of X and its sy side
// along the image of Z under the rotation taking +Y onto n.
Rect3dCollision makeCollisionRect(const Vector3& n, const Vector3& c, f32 sx, f32 sy) {
    // Builds the rotation as a quaternion (qx, qy, qz, qw). It takes `n` to be of unit length and
    // does not normalise it.
    f32 qx, qy, qz, qw;
    f32 u = n.y; // Y . n
    // Near u = -1 the other branch would divide by a root that goes to 0. In this band the
    // rotation ignores the small tilt of `n`, though the plane below still uses `n` as given.
    if (u < -0.999f) {
        // Nearly opposite to +Y: a half turn about -Z (Y x X), written with the half angle pi/2.
        f64 half = static_cast<f64>(1.5707964f);
        qx = 0.0f;
        qy = 0.0f;
        qz = -static_cast<f32>(std::sin(half));
        qw = static_cast<f32>(std::cos(half));
    } else {
        // The half-angle form: s is twice the cosine of half the angle between +Y and n. For n =
        // (0, 1, 0), s is 2 and the result is the identity (0, 0, 0, 1).
        f32 s = std::sqrt(2.0f * (u + 1.0f));
        // Y x n = (nz, 0, -nx), written so that a zero stays +0
        qx = n.z / s;
        qy = 0.0f;
        qz = (0.0f - n.x) / s;
        qw = s / 2.0f;
    }
    // These are the unit X and Z axes after the rotation. For n = (1, 0, 0), X goes to (0, -1, 0)
    // and Z stays (0, 0, 1).
    Vector3 xImage{1.0f - 2.0f * (qy * qy + qz * qz), 2.0f * (qx * qy + qz * qw), 2.0f * (qx * qz - qy * qw),
                   0.0f};
    Vector3 zImage{2.0f * (qx * qz + qy * qw), 2.0f * (qy * qz - qx * qw), 1.0f - 2.0f * (qx * qx + qy * qy),
                   0.0f};
    // Half sides, reaching from the centre to an edge; normalising first removes the rounding of
    // the quaternion so that the sizes come out right.
    Vector3 a = scale(normalised(xImage), sx / 2.0f);
    Vector3 b = scale(normalised(zImage), sy / 2.0f);
    Vector3 centre{c.x, c.y, c.z, 0.0f};

    Rect3dCollision r;
    // Corner 0 is the one from which edge1 and edge2 both start, and the order matches
    // makeRect3dXZ. propertyValueToText finds the centre again as corner 0 plus half of each edge.
    r.corners[0] = sub(sub(centre, a), b);
    r.corners[1] = add(sub(centre, a), b);
    r.corners[2] = sub(add(centre, a), b);
    r.corners[3] = add(add(centre, a), b);
    // The fourth component makes n . p + w equal 0 for points on the plane: with n = (0, 1, 0) and
    // centre (0, 5, 0) it is -5.
    r.plane = {n.x, n.y, n.z, -(centre.x * n.x + centre.y * n.y + centre.z * n.z)};
    r.edge1 = scale(a, 2.0f);
    r.edge2 = scale(b, 2.0f);
    // Measured from the edges and so never negative; a negative `sx` turns edge1 round and is
    // later written back as a positive size.
    r.edgeLength[0] = length(r.edge1);
    r.edgeLength[1] = length(r.edge2);
    // A side of no length gets a default vector in place of a division by nearly 0.
    r.unitEdge1 = r.edgeLength[0] < kEpsilon ? Vector3{} : scale(r.edge1, 1.0f / r.edgeLength[0]);
    r.unitEdge2 = r.edgeLength[1] < kEpsilon ? Vector3{} : scale(r.edge2, 1.0f / r.edgeLength[1]);
    return r;
}

// Reader and writer share these label tables, so the two directions cannot drift apart. The first
// index is the row, the second the column.
const char* const kMatrixNames[4][4] = {{"m00", "m01", "m02", "m03"},
                                        {"m10", "m11", "m12", "m13"},
                                        {"m20", "m21", "m22", "m23"},
                                        {"m30", "m31", "m32", "m33"}};
// One pair per key: the label of its `pos` entry, then that of its `val` entry.
const char* const kHermiteNames[8][2] = {{"x0", "y0"}, {"x1", "y1"}, {"x2", "y2"}, {"x3", "y3"},
                                         {"x4", "y4"}, {"x5", "y5"}, {"x6", "y6"}, {"x7", "y7"}};
// Rows run x, y, z of the first point and then of the second, and columns are the four lanes. The
// `lanes` arrays in both switches must list the members in this row order.
const char* const kLane4Names[6][4] = {{"x00", "x01", "x02", "x03"}, {"y00", "y01", "y02", "y03"},
                                       {"z00", "z01", "z02", "z03"}, {"x10", "x11", "x12", "x13"},
                                       {"y10", "y11", "y12", "y13"}, {"z10", "z11", "z12", "z13"}};
// The order is normal, centre, size; both rectangle types below index their value arrays by it.
const char* const kRect3dNames[8] = {"normalx", "normaly", "normalz", "centerx",
                                     "centery", "centerz", "sizex",   "sizey"};

void writeMatrix(Writer& w, const Matrix44& m, int precision) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            w.f(kMatrixNames[r][c], m.m[r][c], precision);
}

// An absent element reads as 0, also on the diagonal, so missing fields do not give an identity
// matrix.
Matrix44 readMatrix(Reader& r) {
    Matrix44 m;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            m.m[row][c] = r.f(kMatrixNames[row][c]);
    return m;
}

// The full year and a month counted from 1, unlike std::tm with its years since 1900 and months
// from 0.
struct LocalFields {
    s32 year, month, day, hour, minute, second;
};

// The value as local calendar fields; false when the C library cannot break it down or its year has
// no "%d" text.
bool localFields(s64 value, LocalFields& out) {
    // The break-down follows the time zone of the process, so the same value can give different
    // fields on another machine.
    std::time_t t = static_cast<std::time_t>(value);
    std::tm fields{};
    if (!localtime_r(&t, &fields))
        return false;
    // Widened before adding, since tm_year is an int and 1900 on top of its largest value would
    // overflow.
    const s64 year = static_cast<s64>(fields.tm_year) + 1900;
    if (year > std::numeric_limits<s32>::max())
        return false;
    out = {static_cast<s32>(year), fields.tm_mon + 1, fields.tm_mday,
           fields.tm_hour,         fields.tm_min,     fields.tm_sec};
    return true;
}

// Local calendar fields back to seconds. The daylight flag is left to the C library, so a summer time
// comes back as the time it was written from. False for fields the C library cannot place in time (a
// year or month whose offset does not fit its fields, a time past its range or in a year that
// localFields would refuse).
bool fromLocalFields(const LocalFields& f, s64& out) {
    // Widened so that subtracting from the smallest s32 cannot overflow. Only the lower bound
    // needs a check, because subtracting cannot pass the upper one.
    const s64 year = static_cast<s64>(f.year) - 1900;
    const s64 month = static_cast<s64>(f.month) - 1;
    if (year < std::numeric_limits<int>::min() || month < std::numeric_limits<int>::min())
        return false;
    std::tm fields{};
    fields.tm_year = static_cast<int>(year);
    fields.tm_mon = static_cast<int>(month);
    fields.tm_mday = f.day;
    fields.tm_hour = f.hour;
    fields.tm_min = f.minute;
    fields.tm_sec = f.second;
    fields.tm_isdst = -1;
    // mktime leaves the weekday alone only when it fails; -1 is also a valid time.
    fields.tm_wday = -1;
    // mktime also brings out-of-range fields into range and rewrites `fields`: month 13 becomes
    // January of the next year. That is why the year is checked again after the call.
    const std::time_t t = std::mktime(&fields);
    // Both tests are needed: -1 alone is the valid second before the epoch, and in that case
    // mktime has set the weekday to 0 to 6.
    if (t == static_cast<std::time_t>(-1) && fields.tm_wday == -1)
        return false;
    // Fields that roll over into a year without an s32 text would not be written back.
    if (static_cast<s64>(fields.tm_year) + 1900 > std::numeric_limits<s32>::max())
        return false;
    out = static_cast<s64>(t);
    return true;
}

} // namespace

// Returns the text of the first field with this label, or null when there is none. The pointer is
// the stored one, so it lasts only as long as the pair's text does.
const char* PropertyValueText::find(const char* label) const {
    for (u32 i = 0; i < mCount; ++i) {
        if (std::strcmp(mPairs[i].label, label) == 0)
            return mPairs[i].text;
    }
    return nullptr;
}

// Labels are always kept by pointer, so they must outlive this object; the literals and tables
// used here do. With `copy` false the same holds for the text. Past kMaxFields a field is ignored
// without any report.
void PropertyValueText::add(const char* label, const char* text, bool copy) {
    if (mCount == kMaxFields)
        return;
    if (copy) {
        u32 length = static_cast<u32>(std::strlen(text)) + 1;
        // Checked before anything is written: a text that does not fit with its terminator is left
        // out whole, label included, never cut short.
        if (mUsed + length > sizeof mBuffer)
            return;
        char* at = mBuffer + mUsed;
        std::memcpy(at, text, length);
        mUsed += length;
        // The pair must point at the copy, because the caller's text is often a local array that
        // is gone after the call.
        text = at;
    }
    mPairs[mCount++] = {label, text};
}

// Answers from the type alone. A property of a listed type can still fail to convert, as a Time
// does when its value has no calendar fields.
bool propertyTypeHasValueText(u32 type) {
    switch (type) {
    case n(T::Bool):
    case n(T::U8):
    case n(T::U16):
    case n(T::U32):
    case n(T::U64):
    case n(T::S8):
    case n(T::S16):
    case n(T::S32):
    case n(T::S64):
    case n(T::F32):
    case n(T::F64):
    case n(T::String):
    case n(T::CString):
    case n(T::Color):
    case n(T::Point):
    case n(T::Size):
    case n(T::Rect):
    case n(T::Matrix44):
    case n(T::Vector3):
    case n(T::Vector4):
    case n(T::Quaternion):
    case n(T::Time):
    case n(T::Float2):
    case n(T::Float3):
    case n(T::Float4):
    case n(T::EaseCurve):
    case n(T::Line):
    case n(T::LineSegment):
    case n(T::Ray):
    case n(T::Plane):
    case n(T::Sphere):
    case n(T::Capsule):
    case n(T::Aabb):
    case n(T::Obb):
    case n(T::Cylinder):
    case n(T::Triangle):
    case n(T::Cone):
    case n(T::Torus):
    case n(T::Ellipsoid):
    case n(T::Range):
    case n(T::RangeF):
    case n(T::RangeU16):
    case n(T::HermiteCurve):
    case n(T::LineSegment4):
    case n(T::Aabb4):
    case n(T::Oscillator):
    case n(T::Variable):
    case n(T::Vector2):
    case n(T::Matrix33):
    case n(T::Rect3dXZ):
    case n(T::Rect3d):
    case n(T::Rect3dCollision):
    case n(T::PlaneXZ):
    case n(T::RayY):
    case n(T::PointF):
    case n(T::SizeF):
    case n(T::RectF):
        return true;
    default:
        return false;
    }
}

// Replaces whatever `out` held. Returns false, with no fields added, for a type without a text
// form or a Time that cannot be broken down.
bool propertyValueToText(const DvProperty& p, PropertyValueText& out) {
    out.clear();
    Writer w(out);
    switch (p.type()) {
    case n(T::Bool):
        // Any non-zero byte is written as "true", so the reader restores it as 1.
        w.b("value", p.getU8() != 0);
        break;
    case n(T::U8):
        w.u("value", p.getU8());
        break;
    case n(T::U16):
        w.u("value", p.getU16());
        break;
    case n(T::U32):
        w.u("value", p.getU32());
        break;
    case n(T::S8):
        // The getter hands back unsigned bits; the cast restores the sign, so 0xFF is written as
        // -1. S16, S32 and S64 do likewise.
        w.d("value", static_cast<s8>(p.getU8()));
        break;
    case n(T::S16):
        w.d("value", static_cast<s16>(p.getU16()));
        break;
    case n(T::S32):
        w.d("value", static_cast<s32>(p.getU32()));
        break;
    case n(T::U64):
        w.u("value", p.getU64());
        break;
    case n(T::S64):
        w.d("value", static_cast<s64>(p.getU64()));
        break;
    case n(T::F32):
        w.f6("value", p.getF32());
        break;
    case n(T::F64):
        w.f("value", p.getF64(), 6);
        break;
    case n(T::String):
    case n(T::CString):
        // Not copied, so the field points at the property's own string and is good only while that
        // string is unchanged.
        out.add("value", p.getString(), false);
        break;
    case n(T::Color): {
        // Red is the lowest byte and alpha the highest: 0x80FF0010 gives r 16, g 0, b 255, a 128.
        u32 c = p.getColor();
        w.d("r", c & 0xFF);
        w.d("g", (c >> 8) & 0xFF);
        w.d("b", (c >> 16) & 0xFF);
        w.d("a", c >> 24);
        break;
    }
    case n(T::Point):
    case n(T::Size): {
        // The two integers share storage with a Float2; bit_cast takes the bits as they are, where
        // a conversion would change the numbers.
        Int2 v = std::bit_cast<Int2>(p.getFloat2());
        bool point = p.type() == n(T::Point);
        w.d(point ? "x" : "w", v.x);
        w.d(point ? "y" : "h", v.y);
        break;
    }
    case n(T::Rect): {
        Int4 v = p.getRect();
        w.d("l", v.left);
        w.d("t", v.top);
        w.d("r", v.right);
        w.d("b", v.bottom);
        break;
    }
    case n(T::Matrix44):
        writeMatrix(w, p.getMatrix(), 6);
        break;
    case n(T::Vector3):
        w.vector3("x", "y", "z", p.getVector3(), 6);
        break;
    case n(T::Float3): {
        Float3 v = p.getFloat3();
        w.f6("x", v.x);
        w.f6("y", v.y);
        w.f6("z", v.z);
        break;
    }
    case n(T::Vector4):
    case n(T::Quaternion):
    case n(T::Float4): {
        // The types share their labels but not their getter; the reading side has the same split
        // between Float4 and the other two.
        Vector4 v = p.type() == n(T::Float4) ? p.getFloat4() : p.getVector4();
        w.f6("x", v.x);
        w.f6("y", v.y);
        w.f6("z", v.z);
        w.f6("w", v.w);
        break;
    }
    case n(T::Float2):
    case n(T::Vector2): {
        Float2 v = p.type() == n(T::Float2) ? p.getFloat2() : p.getVector2();
        w.f6("x", v.x);
        w.f6("y", v.y);
        break;
    }
    case n(T::Time): {
        LocalFields f;
        // The value is a 64-bit count of seconds carried in the eight bytes of a Float2. Returning
        // before the first field is written keeps `out` empty on failure.
        if (!localFields(std::bit_cast<s64>(p.getFloat2()), f))
            return false;
        w.d("year", f.year);
        w.d("month", f.month);
        w.d("day", f.day);
        w.d("hour", f.hour);
        w.d("minute", f.minute);
        w.d("second", f.second);
        break;
    }
    case n(T::EaseCurve): {
        Float2 v = p.getFloat2();
        w.f6("p1", v.x);
        w.f6("p2", v.y);
        break;
    }
    case n(T::Line): {
        // Line, LineSegment and Ray share one getter; only the labels tell whether the second
        // vector is a direction or an end point.
        Vector3Pair v = p.getLine();
        w.vector3("x0", "y0", "z0", v.first, 20);
        w.vector3("dirx", "diry", "dirz", v.second, 20);
        break;
    }
    case n(T::LineSegment): {
        Vector3Pair v = p.getLine();
        w.vector3("x0", "y0", "z0", v.first, 20);
        w.vector3("x1", "y1", "z1", v.second, 20);
        break;
    }
    case n(T::Ray): {
        Vector3Pair v = p.getLine();
        w.vector3("x", "y", "z", v.first, 20);
        w.vector3("dirx", "diry", "dirz", v.second, 20);
        break;
    }
    case n(T::Plane):
    case n(T::Sphere): {
        // Plane and Sphere share a four-component layout: the fourth is the plane's distance or
        // the sphere's radius.
        Vector4 v = p.getSphere();
        bool plane = p.type() == n(T::Plane);
        w.f20(plane ? "nx" : "x", v.x);
        w.f20(plane ? "ny" : "y", v.y);
        w.f20(plane ? "nz" : "z", v.z);
        w.f20(plane ? "dist" : "r", v.w);
        break;
    }
    case n(T::Capsule):
    case n(T::Cylinder): {
        Capsule v = p.getCapsule();
        w.vector3("x0", "y0", "z0", v.p0, 20);
        w.vector3("x1", "y1", "z1", v.p1, 20);
        w.f20("r", v.radius);
        break;
    }
    case n(T::Aabb): {
        Vector3Pair v = p.getAABB();
        w.vector3("minx", "miny", "minz", v.first, 20);
        w.vector3("maxx", "maxy", "maxz", v.second, 20);
        break;
    }
    case n(T::Obb): {
        Obb v = p.getOBB();
        w.vector3("x", "y", "z", v.extent, 20);
        writeMatrix(w, v.coord, 20);
        break;
    }
    case n(T::Triangle): {
        Triangle v = p.getTriangle();
        w.vector3("x0", "y0", "z0", v.p[0], 20);
        w.vector3("x1", "y1", "z1", v.p[1], 20);
        w.vector3("x2", "y2", "z2", v.p[2], 20);
        break;
    }
    case n(T::Cone): {
        // The radii travel in the fourth components, each beside its own end point, but are
        // written after both points.
        Vector4Pair v = p.getCone();
        w.f6("x0", v.first.x);
        w.f6("y0", v.first.y);
        w.f6("z0", v.first.z);
        w.f6("x1", v.second.x);
        w.f6("y1", v.second.y);
        w.f6("z1", v.second.z);
        w.f6("r0", v.first.w);
        w.f6("r1", v.second.w);
        break;
    }
    case n(T::Torus): {
        // Uses the cone's layout: the fourth component of the first vector is "r", that of the
        // second "cr".
        Vector4Pair v = p.getCone();
        w.f6("x", v.first.x);
        w.f6("y", v.first.y);
        w.f6("z", v.first.z);
        w.f6("ax", v.second.x);
        w.f6("ay", v.second.y);
        w.f6("az", v.second.z);
        w.f6("r", v.first.w);
        w.f6("cr", v.second.w);
        break;
    }
    case n(T::Ellipsoid): {
        // Fetched as a pair of vectors like a box, but here the second one holds the three "r"
        // values, not a corner.
        Vector3Pair v = p.getAABB();
        w.vector3("x", "y", "z", v.first, 6);
        w.vector3("rx", "ry", "rz", v.second, 6);
        break;
    }
    case n(T::Range): {
        Int2 v = p.getRange();
        w.d("s", v.x);
        w.d("r", v.y);
        break;
    }
    case n(T::RangeF): {
        Float2 v = p.getRangeF();
        w.f6("s", v.x);
        w.f6("r", v.y);
        break;
    }
    case n(T::RangeU16): {
        // Start in the low half and length in the high half: 0x00050010 gives s 16 and r 5.
        u32 v = p.getRangeU16();
        w.d("s", v & 0xFFFF);
        w.d("r", v >> 16);
        break;
    }
    case n(T::HermiteCurve): {
        HermiteCurve v = p.getHermiteCurve();
        for (int k = 0; k < 8; ++k) {
            w.f6(kHermiteNames[k][0], v.pos[k]);
            w.f6(kHermiteNames[k][1], v.val[k]);
        }
        break;
    }
    case n(T::LineSegment4):
    case n(T::Aabb4): {
        LineSegment4 v = p.getLineSegment4();
        const f32* lanes[6] = {v.x0, v.y0, v.z0, v.x1, v.y1, v.z1};
        for (int row = 0; row < 6; ++row)
            for (int lane = 0; lane < 4; ++lane)
                w.f20(kLane4Names[row][lane], lanes[row][lane]);
        break;
    }
    case n(T::Oscillator): {
        // Only the parameters are written. The running state is left out, and reading starts it
        // afresh.
        Oscillator v = p.getOscillator();
        w.d("type", v.mWaveform);
        w.f20("default_value", v.mBaseValue);
        w.f20("amplitude", v.mAmplitude);
        w.f20("frequency", v.mFrequency);
        w.b("enable", v.mEnable != 0);
        w.b("env_mode", v.mEnvMode != 0);
        w.b("trigger_mode", v.mTriggerMode != 0);
        w.f20("env_time", v.mEnvTime);
        break;
    }
    case n(T::Variable): {
        // The first word selects how the second is read: bits 0xFFFFFFFF are 4294967295 under type
        // 0 and -1 under type 1. Other types write no "value" field.
        struct {
            u32 type;
            u32 bits;
        } v = std::bit_cast<decltype(v)>(p.getFloat2());
        w.d("type", static_cast<s32>(v.type));
        if (v.type == 0)
            w.u("value", v.bits);
        else if (v.type == 1)
            w.d("value", static_cast<s32>(v.bits));
        else if (v.type == 2)
            w.f20("value", std::bit_cast<f32>(v.bits));
        break;
    }
    case n(T::Matrix33): {
        // The 2D transform as its 3x3 matrix: rows (a, b, 0), (c, d, 0), (tx, ty, 1).
        Matrix44 m = p.getMatrix();
        // The translation sits in row 3 of the stored Matrix44 but goes out as row 2 of the 3x3
        // form; the constant entries are written as literals, not read from storage.
        w.f6("m00", m.m[0][0]);
        w.f6("m01", m.m[0][1]);
        w.f6("m02", 0.0f);
        w.f6("m10", m.m[1][0]);
        w.f6("m11", m.m[1][1]);
        w.f6("m12", 0.0f);
        w.f6("m20", m.m[3][0]);
        w.f6("m21", m.m[3][1]);
        w.f6("m22", 1.0f);
        break;
    }
    case n(T::Rect3dXZ): {
        Rect3dXZ v = p.getRect3dXZ();
        // Opposite limits come from different corners, following the order in makeRect3dXZ. The
        // labels "centery" and "sizey" carry the z values: x from 8 to 12 gives centerx 10 and
        // sizex 4.
        f32 x0 = v.corners[0][0], z0 = v.corners[0][1], x1 = v.corners[2][0], z1 = v.corners[3][1];
        w.f20("centerx", x0 + (x1 - x0) / 2);
        w.f20("centery", z0 + (z1 - z0) / 2);
        w.f20("sizex", x1 - x0);
        w.f20("sizey", z1 - z0);
        w.f20("height", v.height);
        break;
    }
    case n(T::Rect3d): {
        Vector4Pair v = p.getCone();
        // The sizes are packed into the fourth components of the normal and the centre, so they
        // are picked out last to match kRect3dNames.
        const f32 values[8] = {v.first.x,  v.first.y,  v.first.z, v.second.x,
                               v.second.y, v.second.z, v.first.w, v.second.w};
        for (int i = 0; i < 8; ++i)
            w.f20(kRect3dNames[i], values[i]);
        break;
    }
    case n(T::Rect3dCollision): {
        Rect3dCollision v = p.getRect3dCollision();
        // No centre is stored, so it is worked out as corner 0 plus half of each edge, which
        // undoes makeCollisionRect.
        Vector3 centre = add(add(v.corners[0], scale(v.edge1, 0.5f)), scale(v.edge2, 0.5f));
        const f32 values[8] = {v.plane.x, v.plane.y, v.plane.z,       centre.x,
                               centre.y,  centre.z,  v.edgeLength[0], v.edgeLength[1]};
        for (int i = 0; i < 8; ++i)
            w.f20(kRect3dNames[i], values[i]);
        break;
    }
    case n(T::PlaneXZ):
        // A float kept in the 32 bits that getColor returns, written with its sign turned: a
        // stored -3 gives dist 3. The reader turns it back.
        w.f20("dist", -std::bit_cast<f32>(p.getColor()));
        break;
    case n(T::RayY): {
        Vector4 v = p.getRayY();
        w.f20("x", v.x);
        w.f20("y", v.y);
        w.f20("z", v.z);
        w.f20("diry", v.w);
        break;
    }
    case n(T::PointF):
    case n(T::SizeF): {
        Float2 v = p.getRangeF();
        bool point = p.type() == n(T::PointF);
        w.f6(point ? "x" : "w", v.x);
        w.f6(point ? "y" : "h", v.y);
        break;
    }
    case n(T::RectF): {
        Vector4 v = p.getRectF();
        w.f6("l", v.x);
        w.f6("t", v.y);
        w.f6("r", v.z);
        w.f6("b", v.w);
        break;
    }
    default:
        return false;
    }
    return true;
}

// The property's existing type decides which labels are looked up, so it must be set beforehand.
// False means an unsupported type or a field that could not be used, and the value is then left
// alone. Absent fields count as 0 or empty text, so an empty list succeeds.
bool propertyValueFromText(DvProperty& p, const PropertyTextPair* fields, u32 count) {
    Reader r(fields, count);
    // Each case reads every field first and stores only when all of them were well formed.
    switch (p.type()) {
    case n(T::Bool):
        // Cannot fail: anything but "true", a missing field included, stores 0.
        p.setU8(r.b("value") ? 1 : 0);
        return true;
    case n(T::U8): {
        // Reading at the exact width refuses 300 instead of wrapping it to 44.
        u8 v = r.read<u8>("value");
        if (r.ok())
            p.setU8(v);
        break;
    }
    case n(T::U16): {
        u16 v = r.read<u16>("value");
        if (r.ok())
            p.setU16(v);
        break;
    }
    case n(T::U32): {
        u32 v = r.read<u32>("value");
        if (r.ok())
            p.setU32(v);
        break;
    }
    case n(T::S8): {
        s8 v = r.read<s8>("value");
        // The sign is kept as bits: -1 is stored as 0xFF, which propertyValueToText casts back.
        if (r.ok())
            p.setU8(static_cast<u8>(v));
        break;
    }
    case n(T::S16): {
        s16 v = r.read<s16>("value");
        if (r.ok())
            p.setU16(static_cast<u16>(v));
        break;
    }
    case n(T::S32): {
        s32 v = r.read<s32>("value");
        if (r.ok())
            p.setU32(static_cast<u32>(v));
        break;
    }
    case n(T::U64): {
        u64 v = r.read<u64>("value");
        if (r.ok())
            p.setU64(v);
        break;
    }
    case n(T::S64): {
        s64 v = r.read<s64>("value");
        if (r.ok())
            p.setU64(static_cast<u64>(v));
        break;
    }
    case n(T::F32): {
        f32 v = r.f("value");
        if (r.ok())
            p.setF32(v);
        break;
    }
    case n(T::F64): {
        f64 v = r.f64Field("value");
        if (r.ok())
            p.setF64(v);
        break;
    }
    case n(T::String):
        // The text is stored as found, surrounding blanks included; a missing field stores an
        // empty string.
        p.setString(DvString(r.text("value")));
        return true;
    case n(T::CString):
        p.setCString(DvString(r.text("value")));
        return true;
    case n(T::Color): {
        // Each channel is masked, not range-checked: 256 becomes 0 and -1 becomes 255, and only
        // text that is no s32 is refused. Alpha is made unsigned first so that the shift by 24
        // does not reach a sign bit.
        u32 c = (r.s32Field("r") & 0xFF) | (r.s32Field("g") & 0xFF) << 8 | (r.s32Field("b") & 0xFF) << 16 |
                static_cast<u32>(r.s32Field("a") & 0xFF) << 24;
        if (r.ok())
            p.setColor(c);
        break;
    }
    case n(T::Point):
    case n(T::Size): {
        bool point = p.type() == n(T::Point);
        Int2 v{r.s32Field(point ? "x" : "w"), r.s32Field(point ? "y" : "h")};
        if (r.ok())
            p.setPoint(v);
        break;
    }
    case n(T::Rect): {
        Int4 v{r.s32Field("l"), r.s32Field("t"), r.s32Field("r"), r.s32Field("b")};
        if (r.ok())
            p.setRect(v);
        break;
    }
    case n(T::Matrix44): {
        Matrix44 m = readMatrix(r);
        if (r.ok())
            p.setMatrix(m);
        break;
    }
    case n(T::Vector3): {
        Vector3 v = r.vector3("x", "y", "z");
        if (r.ok())
            p.setVector3(v);
        break;
    }
    case n(T::Float3): {
        Float3 v{r.f("x"), r.f("y"), r.f("z")};
        if (r.ok())
            p.setFloat3(v);
        break;
    }
    case n(T::Vector4):
    case n(T::Quaternion):
    case n(T::Float4): {
        Vector4 v{r.f("x"), r.f("y"), r.f("z"), r.f("w")};
        if (!r.ok())
            break;
        // Mirrors the getter split on the writing side, so each type must go through its own
        // setter.
        if (p.type() == n(T::Float4))
            p.setSphere(v);
        else
            p.setVector4(v);
        break;
    }
    case n(T::Float2):
    case n(T::Vector2): {
        Float2 v{r.f("x"), r.f("y")};
        if (!r.ok())
            break;
        if (p.type() == n(T::Float2))
            p.setFloat2(v);
        else
            p.setVector2(v);
        break;
    }
    case n(T::Time): {
        LocalFields f{r.s32Field("year"), r.s32Field("month"),  r.s32Field("day"),
                      r.s32Field("hour"), r.s32Field("minute"), r.s32Field("second")};
        s64 value = 0;
        if (!r.ok())
            break;
        // Needs its own return: every field was well formed, so leaving through the break would
        // report success without storing.
        if (!fromLocalFields(f, value))
            return false;
        p.setFloat2(std::bit_cast<Float2>(value));
        break;
    }
    case n(T::EaseCurve): {
        Float2 v{r.f("p1"), r.f("p2")};
        if (r.ok())
            p.setFloat2(v);
        break;
    }
    case n(T::Line): {
        Vector3 point = r.vector3("x0", "y0", "z0");
        Vector3 dir = r.vector3("dirx", "diry", "dirz");
        if (!r.ok())
            break;
        // A unit direction, whatever the file holds; a zero direction stays zero.
        Vector3 d = sub(add(point, dir), point);
        // Direction (0, 3, 4) has length 5 and is stored as (0, 0.6, 0.8). The test on `l` keeps a
        // zero direction from being divided by 0.
        f32 l = length(d);
        if (l > 0.0f)
            d = scale(d, 1.0f / l);
        p.setLine({point, d});
        break;
    }
    case n(T::LineSegment): {
        Vector3Pair v{r.vector3("x0", "y0", "z0"), r.vector3("x1", "y1", "z1")};
        if (r.ok())
            p.setLine(v);
        break;
    }
    case n(T::Ray): {
        // Unlike Line, the direction is stored with the length it has in the text.
        Vector3Pair v{r.vector3("x", "y", "z"), r.vector3("dirx", "diry", "dirz")};
        if (r.ok())
            p.setLine(v);
        break;
    }
    case n(T::Plane): {
        Vector4 v{r.f("nx"), r.f("ny"), r.f("nz"), r.f("dist")};
        if (r.ok())
            p.setPlane(v);
        break;
    }
    case n(T::Sphere): {
        Vector4 v{r.f("x"), r.f("y"), r.f("z"), r.f("r")};
        if (r.ok())
            p.setSphere(v);
        break;
    }
    case n(T::Capsule):
    case n(T::Cylinder): {
        Capsule v;
        v.p0 = r.vector3("x0", "y0", "z0");
        v.p1 = r.vector3("x1", "y1", "z1");
        v.radius = r.f("r");
        if (r.ok())
            p.setCapsule(v);
        break;
    }
    case n(T::Aabb): {
        // Stored as a plain pair of vectors; the minimum is not compared with the maximum or
        // swapped.
        Vector3Pair v{r.vector3("minx", "miny", "minz"), r.vector3("maxx", "maxy", "maxz")};
        if (r.ok())
            p.setLine(v);
        break;
    }
    case n(T::Obb): {
        Obb v;
        v.extent = r.vector3("x", "y", "z");
        v.coord = readMatrix(r);
        if (r.ok())
            p.setOBB(v);
        break;
    }
    case n(T::Triangle): {
        Triangle v;
        v.p[0] = r.vector3("x0", "y0", "z0");
        v.p[1] = r.vector3("x1", "y1", "z1");
        v.p[2] = r.vector3("x2", "y2", "z2");
        if (r.ok())
            p.setTriangle(v);
        break;
    }
    case n(T::Cone): {
        // Each radius goes into the fourth component beside its end point, the layout the writer
        // unpacks.
        Vector4Pair v{{r.f("x0"), r.f("y0"), r.f("z0"), r.f("r0")},
                      {r.f("x1"), r.f("y1"), r.f("z1"), r.f("r1")}};
        if (r.ok())
            p.setCone(v);
        break;
    }
    case n(T::Torus): {
        Vector4Pair v{{r.f("x"), r.f("y"), r.f("z"), r.f("r")}, {r.f("ax"), r.f("ay"), r.f("az"), r.f("cr")}};
        if (r.ok())
            p.setCone(v);
        break;
    }
    case n(T::Ellipsoid): {
        Vector3Pair v{r.vector3("x", "y", "z"), r.vector3("rx", "ry", "rz")};
        if (r.ok())
            p.setLine(v);
        break;
    }
    case n(T::Range): {
        Int2 v{r.s32Field("s"), r.s32Field("r")};
        // The integers' bits are carried through the Float2 setter unchanged, the reverse of
        // getRange in the writer.
        if (r.ok())
            p.setFloat2(std::bit_cast<Float2>(v));
        break;
    }
    case n(T::RangeF): {
        Float2 v{r.f("s"), r.f("r")};
        if (r.ok())
            p.setFloat2(v);
        break;
    }
    case n(T::RangeU16): {
        // Both halves are read as u16, so 70000 is refused and cannot spill into the other half
        // when they are packed.
        u16 start = r.read<u16>("s");
        u16 length = r.read<u16>("r");
        if (r.ok())
            p.setColor(static_cast<u32>(start) | static_cast<u32>(length) << 16);
        break;
    }
    case n(T::HermiteCurve): {
        HermiteCurve v;
        for (int k = 0; k < 8; ++k) {
            v.pos[k] = r.f(kHermiteNames[k][0]);
            v.val[k] = r.f(kHermiteNames[k][1]);
        }
        if (r.ok())
            p.setHermiteCurve(v);
        break;
    }
    case n(T::LineSegment4):
    case n(T::Aabb4): {
        LineSegment4 v;
        // Pointers into `v`, so the loop fills its arrays directly; the order must follow the rows
        // of kLane4Names.
        f32* lanes[6] = {v.x0, v.y0, v.z0, v.x1, v.y1, v.z1};
        for (int row = 0; row < 6; ++row)
            for (int lane = 0; lane < 4; ++lane)
                lanes[row][lane] = r.f(kLane4Names[row][lane]);
        if (r.ok())
            p.setLineSegment4(v);
        break;
    }
    case n(T::Oscillator): {
        Oscillator v;
        v.mWaveform = r.s32Field("type");
        v.mBaseValue = r.f("default_value");
        v.mAmplitude = r.f("amplitude");
        v.mFrequency = r.f("frequency");
        v.mEnvTime = r.f("env_time");
        if (!r.ok())
            break;
        // The state a freshly initialised oscillator of these parameters starts from.
        v.mValue = v.mBaseValue;
        // Set to a fixed value because the text has no field for it.
        v.mUnitsPerSecond = 60.0f;
        v.mEnable = r.b("enable");
        v.mEnvMode = r.b("env_mode");
        v.mTriggerMode = r.b("trigger_mode");
        // An oscillator in trigger mode starts out finished; any other starts out running.
        v.mFinished = v.mTriggerMode;
        p.setOscillator(v);
        break;
    }
    case n(T::Variable): {
        // For a type other than 0, 1 or 2 the "value" field is not looked at, and the type is
        // stored with zero bits.
        s32 type = r.s32Field("type");
        u32 bits = 0;
        if (type == 0)
            bits = r.u32Field("value");
        else if (type == 1)
            bits = static_cast<u32>(r.s32Field("value"));
        else if (type == 2)
            bits = std::bit_cast<u32>(r.f("value"));
        if (!r.ok())
            break;
        struct {
            u32 type;
            u32 bits;
        } v{static_cast<u32>(type), bits};
        p.setFloat2(std::bit_cast<Float2>(v));
        break;
    }
    case n(T::Matrix33): {
        Matrix44 m;
        m.m[0][0] = r.f("m00");
        m.m[0][1] = r.f("m01");
        m.m[1][0] = r.f("m10");
        m.m[1][1] = r.f("m11");
        m.m[2][2] = 1.0f;
        m.m[3][0] = r.f("m20");
        m.m[3][1] = r.f("m21");
        m.m[3][3] = 1.0f;
        // Read and not used.
        r.f("m02");
        // Reading these still matters: a malformed entry clears ok() and the whole matrix is
        // refused, even though the number itself is dropped.
        r.f("m12");
        r.f("m22");
        if (r.ok())
            p.setMatrix(m);
        break;
    }
    case n(T::Rect3dXZ): {
        // The arguments may be evaluated in any order, which does no harm because each field is
        // found by its label and not by position.
        Rect3dXZ v = makeRect3dXZ(r.f("centerx"), r.f("centery"), r.f("sizex"), r.f("sizey"), r.f("height"));
        if (r.ok())
            p.setRect3dXZ(v);
        break;
    }
    case n(T::Rect3d):
    case n(T::Rect3dCollision): {
        f32 v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = r.f(kRect3dNames[i]);
        if (!r.ok())
            break;
        Vector3 normal{v[0], v[1], v[2], 0.0f};
        Vector3 centre{v[3], v[4], v[5], 0.0f};
        // Rect3d keeps the numbers as given, with the sizes in the fourth components. The
        // collision form is rebuilt in full; the text has no edge directions, so makeCollisionRect
        // derives them from the normal.
        if (p.type() == n(T::Rect3d))
            p.setCone({{normal.x, normal.y, normal.z, v[6]}, {centre.x, centre.y, centre.z, v[7]}});
        else
            p.setRect3dCollision(makeCollisionRect(normal, centre, v[6], v[7]));
        break;
    }
    case n(T::PlaneXZ): {
        f32 dist = r.f("dist");
        // Negated again to match the writer, so dist 3 is stored as the bits of -3.0f.
        if (r.ok())
            p.setColor(std::bit_cast<u32>(-dist));
        break;
    }
    case n(T::RayY): {
        Vector4 v{r.f("x"), r.f("y"), r.f("z"), r.f("diry")};
        if (r.ok())
            p.setPlane(v);
        break;
    }
    case n(T::PointF):
    case n(T::SizeF): {
        bool point = p.type() == n(T::PointF);
        Float2 v{r.f(point ? "x" : "w"), r.f(point ? "y" : "h")};
        // Both types go through one setter; only the labels differ.
        if (r.ok())
            p.setVector2(v);
        break;
    }
    case n(T::RectF): {
        Vector4 v{r.f("l"), r.f("t"), r.f("r"), r.f("b")};
        if (r.ok())
            p.setVector4(v);
        break;
    }
    default:
        return false;
    }
    // Reached by the cases that break, whether they stored or not; false here means a malformed
    // field kept the value from being stored.
    return r.ok();
}
