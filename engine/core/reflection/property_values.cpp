// The typed getters and setters of DvProperty: each reads or writes the element at mIndex, in the
// field memory (direct entries) or through the owner's accessor functions.
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/text/dv_string.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

using T = PropertyType;

// Types arrive as raw numbers, so each tag is widened before the comparison. A type outside the
// list gives false, which is how the typed accessors below turn away a property of another kind.
bool isOneOf(u32 type, std::initializer_list<PropertyType> types) {
    for (PropertyType t : types) {
        if (type == static_cast<u32>(t))
            return true;
    }
    return false;
}

// V must be exactly what the stored getter returns, because the untyped function pointer is cast
// to that signature and called with the owner and mIndex. The callers check the type tag first for
// this reason. A missing getter or a null element address yields V{} instead of an error.
template <class V> V readScalar(const DvProperty& p) {
    if (p.isAccessor()) {
        if (!p.mGetter)
            return V{};
        return reinterpret_cast<V (*)(DvObject*, u32)>(p.mGetter)(p.mpOwner, p.mIndex);
    }
    // The zero start covers a null address. Copying bytes keeps the field's bit pattern whatever
    // its sign: an S8 field holding -1 leaves getU8 as 255.
    V value{};
    if (const void* at = p.elementAddress())
        std::memcpy(&value, at, sizeof value);
    return value;
}

// The setter's signature puts the value before the index, so V decides how the call is made and
// must match the registered function. Without a setter, or without an element address, the write
// is dropped and the caller is not told.
template <class V> void writeScalar(DvProperty& p, V value) {
    if (p.isAccessor()) {
        if (p.mSetter)
            reinterpret_cast<void (*)(DvObject*, V, u32)>(p.mSetter)(p.mpOwner, value, p.mIndex);
        return;
    }
    if (void* at = p.elementAddress())
        std::memcpy(at, &value, sizeof value);
}

// Reads the first `bytes` bytes of an aggregate value (all of it by default).
template <class V> V readAggregate(const DvProperty& p, std::size_t bytes = sizeof(V)) {
    // Values travel as raw bytes here, so a type that manages a resource through its constructors
    // must not come this way; DvString is handled separately in getString and setString.
    static_assert(std::is_trivially_copyable_v<V>);
    V value{};
    const void* at;
    if (p.isAccessor())
        at = p.accessorGet(&value);
    else
        at = p.elementAddress();
    // The accessor may fill the local value and return its address, or return an address
    // elsewhere. Only the second case needs a copy, since memcpy must not be given overlapping
    // ranges. The byte limit applies to this copy alone: a getter that fills the local directly
    // can write past it, so callers with reserved fields clear those themselves.
    if (at && at != &value)
        std::memcpy(static_cast<void*>(&value), at, bytes);
    return value;
}

// The byte count limits only the write into field memory. A setter is given the address of the
// complete value, including any tail that a direct write would leave out.
template <class V> void writeAggregate(DvProperty& p, const V& value, std::size_t bytes = sizeof(V)) {
    static_assert(std::is_trivially_copyable_v<V>);
    if (p.isAccessor()) {
        p.accessorSet(&value);
        return;
    }
    if (void* at = p.elementAddress())
        std::memcpy(at, static_cast<const void*>(&value), bytes);
}

// Forces the fourth lane to zero, so a stray w neither enters a field nor reaches a caller: {1, 2,
// 3, 9} becomes {1, 2, 3, 0}. The argument is a copy, so the caller's vector is unchanged.
Vector3 asPoint(Vector3 v) {
    v.w = 0.0f;
    return v;
}

// The field address is read as a DvObject and then cast down to the list, so it has to be the
// address of the list's DvObject part. An accessor has no list in memory to return and gives null,
// which callers must test for.
DvPropertyList* fieldList(const DvProperty& p) {
    if (p.isAccessor() || !p.mpField)
        return nullptr;
    return static_cast<DvPropertyList*>(static_cast<DvObject*>(p.mpField));
}

} // namespace

// Signed and unsigned 8-bit fields and Bool share this getter; the caller reinterprets the byte. A
// type mismatch also returns 0, so 0 alone does not prove that the field was read.
u8 DvProperty::getU8() const {
    return isOneOf(type(), {T::Bool, T::U8, T::S8}) ? readScalar<u8>(*this) : 0;
}

// The value is reduced to 0 or 1 only for a direct field: setU8(5) stores 1 in a Bool field, while
// a Bool setter function is called with 5.
void DvProperty::setU8(u8 v) {
    if (!isOneOf(type(), {T::Bool, T::U8, T::S8}))
        return;
    // A bool field holds 0 or 1 only.
    if (type() == static_cast<u32>(T::Bool) && !isAccessor())
        v = v != 0;
    writeScalar<u8>(*this, v);
}

// An S16 field comes back as its bit pattern, so -1234 is returned as 64302 and the caller casts
// it back to s16.
u16 DvProperty::getU16() const {
    return isOneOf(type(), {T::U16, T::S16}) ? readScalar<u16>(*this) : 0;
}

void DvProperty::setU16(u16 v) {
    if (isOneOf(type(), {T::U16, T::S16}))
        writeScalar<u16>(*this, v);
}

u32 DvProperty::getU32() const {
    return isOneOf(type(), {T::U32, T::S32}) ? readScalar<u32>(*this) : 0;
}

void DvProperty::setU32(u32 v) {
    if (isOneOf(type(), {T::U32, T::S32}))
        writeScalar<u32>(*this, v);
}

u64 DvProperty::getU64() const {
    return isOneOf(type(), {T::U64, T::S64}) ? readScalar<u64>(*this) : 0;
}

void DvProperty::setU64(u64 v) {
    if (isOneOf(type(), {T::U64, T::S64}))
        writeScalar<u64>(*this, v);
}

// Guards against an accessor array with no elements, where the getter would be called with an
// index that has nothing behind it. Direct fields skip the count test and depend on
// elementAddress.
f32 DvProperty::getF32() const {
    if (type() != static_cast<u32>(T::F32))
        return 0.0f;
    if (isAccessor() && isArray() && getCount() == 0)
        return 0.0f;
    return readScalar<f32>(*this);
}

// Same read as getF32 but without the empty-array test, so for an accessor array the caller has to
// know that mIndex names an existing element.
f32 DvProperty::readF32() const {
    return type() == static_cast<u32>(T::F32) ? readScalar<f32>(*this) : 0.0f;
}

void DvProperty::setF32(f32 v) {
    if (type() == static_cast<u32>(T::F32))
        writeScalar<f32>(*this, v);
}

f64 DvProperty::getF64() const {
    return type() == static_cast<u32>(T::F64) ? readScalar<f64>(*this) : 0.0;
}

void DvProperty::setF64(f64 v) {
    if (type() == static_cast<u32>(T::F64))
        writeScalar<f64>(*this, v);
}

// Class and ClassRef differ only in field memory. A direct Class is an object embedded in its
// owner, while a direct ClassRef is a pointer to one; through an accessor both are pointers
// returned by the getter.
DvObject* DvProperty::getObject() const {
    u32 t = type();
    if (!isOneOf(t, {T::Class, T::ClassRef}))
        return nullptr;
    if (isAccessor()) {
        if (isArray() && getCount() == 0)
            return nullptr;
        return readScalar<DvObject*>(*this);
    }
    // The element's own address is the object, so the bytes there must not be loaded as a pointer.
    if (t == static_cast<u32>(T::Class))
        return static_cast<DvObject*>(elementAddress());
    return readScalar<DvObject*>(*this);
}

void DvProperty::setObject(DvObject* object) {
    u32 t = type();
    if (!isOneOf(t, {T::Class, T::ClassRef}))
        return;
    // An embedded object cannot be swapped for another: storing a pointer here would overwrite the
    // first bytes of the object itself.
    if (!isAccessor() && t == static_cast<u32>(T::Class))
        return;
    writeScalar<DvObject*>(*this, object);
}

// Never returns null. A wrong type, a missing getter and a null text pointer all give the empty
// literal, so callers can pass the result straight to string functions.
const char* DvProperty::getString() const {
    u32 t = type();
    const char* text = nullptr;
    if (isAccessor()) {
        if (isOneOf(t, {T::String, T::CString}))
            text = readScalar<const char*>(*this);
    } else if (t == static_cast<u32>(T::String)) {
        // A direct String field holds a DvString object, so its text is asked of the object; a
        // direct CString field holds only a character pointer, which is read as a scalar.
        if (const void* at = elementAddress())
            text = static_cast<const DvString*>(at)->text();
    } else if (t == static_cast<u32>(T::CString)) {
        text = readScalar<const char*>(*this);
    }
    return text ? text : "";
}

void DvProperty::setString(const DvString& s) {
    if (type() != static_cast<u32>(T::String))
        return;
    // String accessors are not symmetrical: the getter returns a character pointer, but the setter
    // expects the address of a DvString. That is why writeScalar is not used with the text here.
    if (isAccessor()) {
        if (mSetter)
            reinterpret_cast<void (*)(DvObject*, const DvString*, u32)>(mSetter)(mpOwner, &s, mIndex);
        return;
    }
    // The field already holds a live DvString, so it is assigned through its own copy method;
    // copying bytes over it would bypass that object's handling of its text.
    if (void* at = elementAddress())
        static_cast<DvString*>(at)->copy(s);
}

void DvProperty::setCString(const DvString& s) {
    // A direct field points at text it does not own: there is nowhere safe to put the characters.
    if (type() != static_cast<u32>(T::CString) || !isAccessor())
        return;
    // The setter receives the pointer that text() returns and no copy is made here, so the
    // characters are tied to the string the caller passed in.
    writeScalar<const char*>(*this, s.text());
}

u32 DvProperty::getColor() const {
    return isOneOf(type(), {T::Color, T::PlaneXZ}) ? readAggregate<u32>(*this) : 0;
}

// RangeU16 is written through here as one packed 32-bit value and read back with getRangeU16,
// because getColor refuses that type.
void DvProperty::setColor(u32 v) {
    if (isOneOf(type(), {T::Color, T::PlaneXZ, T::RangeU16}))
        writeAggregate(*this, v);
}

u32 DvProperty::getRangeU16() const {
    return type() == static_cast<u32>(T::RangeU16) ? readAggregate<u32>(*this) : 0;
}

Float2 DvProperty::getFloat2() const {
    if (!isOneOf(type(), {T::Point, T::Size, T::Time, T::Float2, T::EaseCurve, T::Variable}))
        return {};
    return readAggregate<Float2>(*this);
}

// RangeF is accepted here but not by getFloat2; its reader is getRangeF.
void DvProperty::setFloat2(const Float2& v) {
    if (isOneOf(type(), {T::Time, T::Float2, T::EaseCurve, T::Range, T::RangeF, T::Variable}))
        writeAggregate(*this, v);
}

void DvProperty::setPoint(const Int2& v) {
    if (isOneOf(type(), {T::Point, T::Size}))
        writeAggregate(*this, v);
}

Int2 DvProperty::getRange() const {
    return type() == static_cast<u32>(T::Range) ? readAggregate<Int2>(*this) : Int2{};
}

Float2 DvProperty::getRangeF() const {
    return isOneOf(type(), {T::RangeF, T::PointF, T::SizeF}) ? readAggregate<Float2>(*this) : Float2{};
}

Float2 DvProperty::getVector2() const {
    return type() == static_cast<u32>(T::Vector2) ? readAggregate<Float2>(*this) : Float2{};
}

// PointF and SizeF are also written here, though getVector2 returns zeros for them; they are read
// with getRangeF.
void DvProperty::setVector2(const Float2& v) {
    if (isOneOf(type(), {T::Vector2, T::PointF, T::SizeF}))
        writeAggregate(*this, v);
}

Float3 DvProperty::getFloat3() const {
    return type() == static_cast<u32>(T::Float3) ? readAggregate<Float3>(*this) : Float3{};
}

void DvProperty::setFloat3(const Float3& v) {
    if (type() == static_cast<u32>(T::Float3))
        writeAggregate(*this, v);
}

// The w lane is cleared on the way out as well as in setVector3, so a field whose memory was
// written by other code still reads with w at 0.
Vector3 DvProperty::getVector3() const {
    return type() == static_cast<u32>(T::Vector3) ? asPoint(readAggregate<Vector3>(*this)) : Vector3{};
}

void DvProperty::setVector3(const Vector3& v) {
    if (type() == static_cast<u32>(T::Vector3))
        writeAggregate(*this, asPoint(v));
}

Vector3 DvProperty::readVector3() const {
    return getVector3();
}

Vector4 DvProperty::getVector4() const {
    return isOneOf(type(), {T::Vector4, T::Quaternion}) ? readAggregate<Vector4>(*this) : Vector4{};
}

// RectF shares this setter but has its own getter, getRectF. Float4 has the same value type yet is
// refused here and goes through setSphere.
void DvProperty::setVector4(const Vector4& v) {
    if (isOneOf(type(), {T::Vector4, T::Quaternion, T::RectF}))
        writeAggregate(*this, v);
}

Vector4 DvProperty::getFloat4() const {
    return type() == static_cast<u32>(T::Float4) ? readAggregate<Vector4>(*this) : Vector4{};
}

Int4 DvProperty::getRect() const {
    return type() == static_cast<u32>(T::Rect) ? readAggregate<Int4>(*this) : Int4{};
}

void DvProperty::setRect(const Int4& v) {
    if (type() == static_cast<u32>(T::Rect))
        writeAggregate(*this, v);
}

Vector4 DvProperty::getRectF() const {
    return type() == static_cast<u32>(T::RectF) ? readAggregate<Vector4>(*this) : Vector4{};
}

// Plane is read here together with Sphere, but written by setPlane.
Vector4 DvProperty::getSphere() const {
    return isOneOf(type(), {T::Plane, T::Sphere}) ? readAggregate<Vector4>(*this) : Vector4{};
}

// Float4 is written here and read by getFloat4; a Plane is refused.
void DvProperty::setSphere(const Vector4& v) {
    if (isOneOf(type(), {T::Float4, T::Sphere}))
        writeAggregate(*this, v);
}

// Takes RayY as well, whose getter is getRayY.
void DvProperty::setPlane(const Vector4& v) {
    if (isOneOf(type(), {T::Plane, T::RayY}))
        writeAggregate(*this, v);
}

Vector4 DvProperty::getRayY() const {
    return type() == static_cast<u32>(T::RayY) ? readAggregate<Vector4>(*this) : Vector4{};
}

Vector3Pair DvProperty::getLine() const {
    if (!isOneOf(type(), {T::Line, T::LineSegment, T::Ray}))
        return {};
    Vector3Pair v = readAggregate<Vector3Pair>(*this);
    return {asPoint(v.first), asPoint(v.second)};
}

// One setter serves every type made of two vectors, and it clears both w lanes. Aabb and Ellipsoid
// are read back with getAABB, the line types with getLine.
void DvProperty::setLine(const Vector3Pair& v) {
    if (isOneOf(type(), {T::Line, T::LineSegment, T::Ray, T::Aabb, T::Ellipsoid}))
        writeAggregate(*this, Vector3Pair{asPoint(v.first), asPoint(v.second)});
}

// Unlike getLine, this returns both w lanes exactly as the field or the getter supplies them.
Vector3Pair DvProperty::getAABB() const {
    return isOneOf(type(), {T::Aabb, T::Ellipsoid}) ? readAggregate<Vector3Pair>(*this) : Vector3Pair{};
}

Capsule DvProperty::getCapsule() const {
    if (!isOneOf(type(), {T::Capsule, T::Cylinder}))
        return {};
    Capsule v = readAggregate<Capsule>(*this);
    v.p0 = asPoint(v.p0);
    v.p1 = asPoint(v.p1);
    return v;
}

// The value is rebuilt in a local through copyCapsuleValue, so only the two cleaned end points and
// the radius are carried over from the caller, not the struct's other bytes.
void DvProperty::setCapsule(const Capsule& v) {
    if (!isOneOf(type(), {T::Capsule, T::Cylinder}))
        return;
    Capsule c;
    copyCapsuleValue(c, v);
    writeAggregate(*this, c);
}

Triangle DvProperty::getTriangle() const {
    return type() == static_cast<u32>(T::Triangle) ? readAggregate<Triangle>(*this) : Triangle{};
}

void DvProperty::setTriangle(const Triangle& v) {
    if (type() == static_cast<u32>(T::Triangle))
        writeAggregate(*this, v);
}

Vector4Pair DvProperty::getCone() const {
    return isOneOf(type(), {T::Cone, T::Torus, T::Rect3d}) ? readAggregate<Vector4Pair>(*this)
                                                           : Vector4Pair{};
}

void DvProperty::setCone(const Vector4Pair& v) {
    if (isOneOf(type(), {T::Cone, T::Torus, T::Rect3d}))
        writeAggregate(*this, v);
}

// Only the extent has its w cleared; the coordinate frame is returned as stored.
Obb DvProperty::getOBB() const {
    if (type() != static_cast<u32>(T::Obb))
        return {};
    Obb v = readAggregate<Obb>(*this);
    v.extent = asPoint(v.extent);
    return v;
}

void DvProperty::setOBB(const Obb& v) {
    if (type() != static_cast<u32>(T::Obb))
        return;
    Obb o;
    copyObbValue(o, v);
    writeAggregate(*this, o);
}

HermiteCurve DvProperty::getHermiteCurve() const {
    return type() == static_cast<u32>(T::HermiteCurve) ? readAggregate<HermiteCurve>(*this) : HermiteCurve{};
}

void DvProperty::setHermiteCurve(const HermiteCurve& v) {
    if (type() == static_cast<u32>(T::HermiteCurve))
        writeAggregate(*this, v);
}

Oscillator DvProperty::getOscillator() const {
    return type() == static_cast<u32>(T::Oscillator) ? readAggregate<Oscillator>(*this) : Oscillator{};
}

void DvProperty::setOscillator(const Oscillator& v) {
    if (type() == static_cast<u32>(T::Oscillator))
        writeAggregate(*this, v);
}

// Copies the bytes in front of the reserved tail only, so whatever the field keeps there is not
// exposed.
Rect3dXZ DvProperty::getRect3dXZ() const {
    constexpr std::size_t kValueBytes = offsetof(Rect3dXZ, reserved);
    if (type() != static_cast<u32>(T::Rect3dXZ))
        return {};
    Rect3dXZ v = readAggregate<Rect3dXZ>(*this, kValueBytes);
    // Needed for accessors, whose getter may have filled the whole local struct, reserved floats
    // included.
    for (f32& r : v.reserved)
        r = 0.0f;
    return v;
}

// A direct field keeps its own reserved floats, because the copy stops before them; a setter
// function sees the caller's.
void DvProperty::setRect3dXZ(const Rect3dXZ& v) {
    constexpr std::size_t kValueBytes = offsetof(Rect3dXZ, reserved);
    if (type() == static_cast<u32>(T::Rect3dXZ))
        writeAggregate(*this, v, kValueBytes);
}

Rect3dCollision DvProperty::getRect3dCollision() const {
    if (type() != static_cast<u32>(T::Rect3dCollision))
        return {};
    Rect3dCollision v = readAggregate<Rect3dCollision>(*this);
    v.reserved[0] = v.reserved[1] = 0.0f;
    return v;
}

void DvProperty::setRect3dCollision(const Rect3dCollision& v) {
    if (type() != static_cast<u32>(T::Rect3dCollision))
        return;
    // Works on a copy because the caller's value is const, and both the accessor path and the
    // field path need edge1.w cleared.
    Rect3dCollision value = v;
    value.edge1.w = 0.0f;
    if (isAccessor()) {
        accessorSet(&value);
        return;
    }
    void* at = elementAddress();
    if (!at)
        return;
    // The two reserved floats of the stored value are kept.
    Rect3dCollision stored;
    // The stored value is read before it is overwritten, its two reserved floats are moved into
    // the new value, and only then is the whole struct written. Writing first would lose them.
    std::memcpy(static_cast<void*>(&stored), at, sizeof stored);
    value.reserved[0] = stored.reserved[0];
    value.reserved[1] = stored.reserved[1];
    std::memcpy(at, static_cast<const void*>(&value), sizeof value);
}

LineSegment4 DvProperty::getLineSegment4() const {
    return isOneOf(type(), {T::LineSegment4, T::Aabb4}) ? readAggregate<LineSegment4>(*this) : LineSegment4{};
}

void DvProperty::setLineSegment4(const LineSegment4& v) {
    if (isOneOf(type(), {T::LineSegment4, T::Aabb4}))
        writeAggregate(*this, v);
}

// Returns a bitwise copy, or an empty entry when the type or index does not fit. A copy taken out
// of a list still carries the mpNewer and mpOlder links of the entry it came from, so clear them
// before keeping it on its own.
DvProperty DvProperty::getPropertyEntry() const {
    u32 t = type();
    if (t == static_cast<u32>(T::Property))
        return readAggregate<DvProperty>(*this);
    if (t != static_cast<u32>(T::PropertyList))
        return {};
    if (isAccessor())
        return readAggregate<DvProperty>(*this);
    DvPropertyList* list = fieldList(*this);
    const DvProperty* entry = list ? list->getAt(mIndex) : nullptr;
    return entry ? *entry : DvProperty{};
}

// For a direct list, mIndex selects the entry to replace. The caller's entry is taken whole for a
// Property field or an accessor, links included.
void DvProperty::setPropertyEntry(const DvProperty& e) {
    u32 t = type();
    if (t == static_cast<u32>(T::Property)) {
        writeAggregate(*this, e);
        return;
    }
    if (t != static_cast<u32>(T::PropertyList))
        return;
    if (isAccessor()) {
        accessorSet(&e);
        return;
    }
    DvPropertyList* list = fieldList(*this);
    if (!list)
        return;
    DvProperty* entry = list->getAt(mIndex);
    // An index without an entry adds one instead of failing, and the list grows by a single entry
    // however far past the end the index was.
    if (!entry) {
        list->append(e);
        return;
    }
    // The assignment below copies the links too, so the entry's place in its list is saved first
    // and put back afterwards; otherwise the list would continue into whatever list the caller's
    // entry belonged to.
    DvProperty* newer = entry->mpNewer;
    DvProperty* older = entry->mpOlder;
    *entry = e;
    entry->mpNewer = newer;
    entry->mpOlder = older;
}

// Assigns member by member and clears the extent's w, leaving any other bytes of the destination
// as they were.
void copyObbValue(Obb& destination, const Obb& source) {
    destination.coord = source.coord;
    destination.extent = asPoint(source.extent);
}

void copyCapsuleValue(Capsule& destination, const Capsule& source) {
    destination.p0 = asPoint(source.p0);
    destination.p1 = asPoint(source.p1);
    destination.radius = source.radius;
}

// Applies to a two-point value the same rule as setLine: each end is copied with w set to 0.
void copySegmentValue(Vector3Pair& destination, const Vector3Pair& source) {
    destination.first = asPoint(source.first);
    destination.second = asPoint(source.second);
}
