#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/curve_types.h"
#include "engine/core/math/geometry_types.h"
#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

#include <type_traits>

class DvString;
class DvPropertyList;

// The value type of a property entry, by number. The numbers and the names of propertyTypeName are
// those written in files. 128 to 143 are the custom types registered with registerCustomPropertyType.
enum class PropertyType : u16 {
    Undefined = 0,
    Class = 1,    // an object embedded in the owner (the field is the object itself)
    ClassRef = 2, // a pointer to an object
    Bool = 3,
    U8 = 4,
    U16 = 5,
    U32 = 6,
    U64 = 7,
    S8 = 8,
    S16 = 9,
    S32 = 10,
    S64 = 11,
    F32 = 12,
    F64 = 13,
    String = 14, // a DvString handle
    Color = 15,  // bytes red, green, blue, alpha
    Point = 16,
    Size = 17,
    Rect = 18,
    Matrix44 = 19,
    Vector3 = 20,
    Vector4 = 21,
    Quaternion = 22,
    Property = 23, // a whole DvProperty
    Event = 24,    // a button: the owner's function, no argument
    Group = 25,    // named with the group's caption
    PageBegin = 26,
    PageEnd = 27,
    Event32 = 28, // a button: the owner's function with the argument kept in mCount
    Array = 29,
    PropertyList = 30, // a DvPropertyList whose entries are the elements
    GroupEnd = 31,
    CString = 32, // a pointer to NUL-terminated text owned elsewhere
    Time = 33,    // a DvTime
    Float2 = 34,
    Float3 = 35,
    Float4 = 36,
    Float3x3 = 37,
    Float4x3 = 38,
    Float4x4 = 39,
    EaseCurve = 40,
    Line = 41,
    LineSegment = 42,
    Ray = 43,
    Plane = 44,
    Sphere = 45,
    Capsule = 46,
    Aabb = 47,
    Obb = 48,
    Cylinder = 49,
    Triangle = 50,
    Cone = 51,
    Torus = 52,
    Ellipsoid = 53,
    Range = 54,
    RangeF = 55,
    RangeU16 = 56,
    HermiteCurve = 57,
    EnumList = 58,
    Float3x4 = 59,
    LineSegment4 = 60,
    Aabb4 = 61,
    Oscillator = 62,
    Variable = 63,
    Vector2 = 64,
    Matrix33 = 65,
    Rect3dXZ = 66,
    Rect3d = 67,
    Rect3dCollision = 68,
    PlaneXZ = 69,
    RayY = 70,
    PointF = 71,
    SizeF = 72,
    RectF = 73,
    Custom = 128,
};

inline constexpr u32 kPropertyTypeCount = 74; // the numbered types 0 to 73
inline constexpr u32 kCustomPropertyTypeSlots = 16;

// The attribute bits of an entry, as values of the attribute half (mFlags >> 16).
namespace PropertyAttribute {
// Counts, sizes, reference counts, checksums, class names: the meta-set resources leave these out.
inline constexpr u32 Bookkeeping = 0x0001;
// Never written by the object serializer.
inline constexpr u32 Transient = 0x0002;
inline constexpr u32 Tool0004 = 0x0004; // for tools only
inline constexpr u32 Tool0008 = 0x0008; // for tools only (event entries)
// "class"/"classref": the target is saved as a reference, never with its contents.
inline constexpr u32 ReferenceOnly = 0x0010;
// The entry has an element count; values are read and written at mIndex.
inline constexpr u32 Array = 0x0020;
// The value is reached through the accessor functions, not a field address.
inline constexpr u32 Accessor = 0x0080;
inline constexpr u32 Config = 0x0100;
// A configuration property that the scene mode selects too.
inline constexpr u32 SceneToo = 0x0400;
inline constexpr u32 Tool0800 = 0x0800; // for tools only (colours, curves, enumerations)
// A resource reference created with the resource-creation flag 0x40.
inline constexpr u32 ResourceCreate40 = 0x1000;
// Left out of the binary object format only.
inline constexpr u32 NoBinary = 0x2000;
} // namespace PropertyAttribute

constexpr u32 propertyFlags(PropertyType type, u32 attributes) {
    return static_cast<u32>(type) | (attributes << 16);
}
// The attribute half of a whole flag word, as the class listings give them.
constexpr u32 attributesOf(u32 flags) {
    return flags >> 16;
}

// The type's name in files ("custom" for every number above 73).
const char* propertyTypeName(u32 type);
// The element size written in the binary format's descriptors (the size column of the type table).
u32 propertyElementSize(u32 type);
// The index of `name` among the 74 type names; "custom" gives 128; any other text (and null) 0.
u32 propertyTypeFromName(const char* name);
// Bytes one value occupies in memory: the stride of a direct array. 0 for "class" (the embedded
// object's instance size), "propertylist" (the list's entries) and the structural types.
u32 propertyValueStride(u32 type);

// The generic form of a stored accessor function. DvProperty calls it through the one signature its
// type uses (property_accessors.h makes such functions from member functions); every signature
// takes the element index last (0 for entries without `Array`).
using PropertyFunction = void (*)();

// One (label, text) pair: a value's text form, and what custom types give and take.
struct PropertyTextPair {
    const char* label;
    const char* text;
};

// One reflected property: where a value lives and what type it has. Built by the owner's
// DvObject::registerProperties, copied into a DvPropertyList, valid while the owner lives.
class DvProperty {
public:
    constexpr DvProperty() = default;

    // Direct form: the value is the field at `field` (element 0 of `count` for `Array` entries).
    // A "class" field is the embedded object itself.
    template <class T>
    DvProperty(DvObject* owner, const char* name, PropertyType type, u32 attributes, T* field, u32 count = 0)
        : mName(name), mFlags(propertyFlags(type, attributes)), mpOwner(owner), mpField(fieldAddress(field)),
          mCount(count) {
        if constexpr (std::is_void_v<T> || std::is_base_of_v<DvObject, std::remove_cv_t<T>>)
            checkFieldSize(0);
        else
            checkFieldSize(static_cast<u32>(sizeof(T)));
    }

    // Accessor form: `Accessor` is added to the attributes.
    DvProperty(DvObject* owner, PropertyType type, const char* name, PropertyFunction getter,
               PropertyFunction setter, u32 attributes = 0, PropertyFunction countGetter = nullptr,
               PropertyFunction resize = nullptr);

    // Custom forms: the type is 128 + the slot of the registered custom type named `typeName`, or 128
    // when no registered type has that name.
    DvProperty(DvObject* owner, const char* name, const char* typeName, void* field, u32 attributes = 0,
               u32 count = 0);
    DvProperty(DvObject* owner, const char* name, const char* typeName, PropertyFunction getter,
               PropertyFunction setter, u32 attributes = 0, PropertyFunction countGetter = nullptr,
               PropertyFunction resize = nullptr);

    // A button ("event", or "event32" whose argument is kept in mCount); `function` comes from
    // propertyEvent.
    static DvProperty makeEvent(DvObject* owner, const char* name, PropertyType type,
                                PropertyFunction function, u32 attributes = 0, u32 argument = 0);
    // A structuring entry ("group", "groupend", "pagebegin", "pageend", "array") without a value.
    static DvProperty makeStructural(DvObject* owner, PropertyType type, const char* name,
                                     u32 attributes = 0);

    u32 type() const { return mFlags & 0xFFFFu; }
    PropertyType propertyType() const { return static_cast<PropertyType>(mFlags & 0xFFFFu); }
    u32 attributes() const { return mFlags >> 16; }
    bool hasAttribute(u32 bits) const { return (attributes() & bits) != 0; }
    bool isAccessor() const { return hasAttribute(PropertyAttribute::Accessor); }
    bool isArray() const { return hasAttribute(PropertyAttribute::Array); }

    const char* getTypeName() const { return propertyTypeName(type()); }
    u32 getElementSize() const { return propertyElementSize(type()); }

    // Accessor: the count getter's result (0 without one). Direct: mCount.
    u32 getCount() const;
    // Accessor: the resize function with `n` (nothing without one). Direct: "event"/"event32" store the
    // argument; other entries store `n` only when it is not above mCount (shrink, never grow).
    void setCount(u32 n);
    // "event": the owner's function; "event32": the same with mCount. Other types: nothing.
    void fireEvent() const;

    // Typed values. Every get and set works on element mIndex; a getter gives the zero value and a
    // setter does nothing for a type it does not serve, for a direct entry without a field or whose
    // index is past its elements, and for an accessor entry without that function.
    u8 getU8() const; // bool, u8, s8
    void setU8(u8 v);
    u16 getU16() const; // u16, s16
    void setU16(u16 v);
    u32 getU32() const; // u32, s32
    void setU32(u32 v);
    u64 getU64() const; // u64, s64
    void setU64(u64 v);
    f32 getF32() const;  // Accessor + Array: 0 when the count getter is missing or gives 0
    f32 readF32() const; // the same read without that check
    void setF32(f32 v);
    f64 getF64() const;
    void setF64(f64 v);

    // "class": the embedded object (element mIndex of an `Array` at the class's instance size);
    // "classref": the pointer held. Accessor + Array: null when the count getter is missing or gives 0.
    DvObject* getObject() const;
    // Stores an object pointer: a direct "classref" element, or an accessor "class"/"classref" setter.
    // A direct "class" entry is the object itself and is not changed.
    void setObject(DvObject* object);

    // "string", "cstring": the text, never null (the empty text for an empty handle or null pointer).
    const char* getString() const;
    // "string": the element shares `s`'s block (direct), or the setter receives &s (accessor).
    void setString(const DvString& s);
    // "cstring" accessor: the setter receives the text. A direct "cstring" field points at text owned
    // elsewhere and is left unchanged.
    void setCString(const DvString& s);

    u32 getColor() const;             // color, plane_xz: the 4 bytes as stored (red in bits 0-7)
    void setColor(u32 v);             // color, plane_xz, rangeu16
    u32 getRangeU16() const;          // start in bits 0-15, length in bits 16-31
    Float2 getFloat2() const;         // point, size, time, float2, easecurve, variable: 8 bytes as stored
    void setFloat2(const Float2& v);  // time, float2, easecurve, range, rangef, variable: 8 bytes
    void setPoint(const Int2& v);     // point, size
    Int2 getRange() const;            // range: start, length
    Float2 getRangeF() const;         // rangef, pointf, sizef
    Float2 getVector2() const;        // vector2
    void setVector2(const Float2& v); // vector2, pointf, sizef
    Float3 getFloat3() const;
    void setFloat3(const Float3& v);
    Vector3 getVector3() const;        // fourth component 0
    void setVector3(const Vector3& v); // stores 0 as the fourth component
    Vector3 readVector3() const;       // x, y, z and a zero fourth component
    Vector4 getVector4() const;        // vector4, quaternion
    void setVector4(const Vector4& v); // vector4, quaternion, rectf
    Vector4 getFloat4() const;
    Int4 getRect() const;
    void setRect(const Int4& v);
    Vector4 getRectF() const;
    Vector4 getSphere() const;        // Plane, sphere
    void setSphere(const Vector4& v); // float4, sphere
    void setPlane(const Vector4& v);  // Plane, ray_y
    Vector4 getRayY() const;
    Vector3Pair getLine() const;        // line, linesegment, ray; fourth components 0
    void setLine(const Vector3Pair& v); // line, linesegment, ray, aabb, ellpsoid; fourth components 0
    Vector3Pair getAABB() const;        // aabb, ellpsoid
    Capsule getCapsule() const;         // capsule, cylinder; the points' fourth components 0
    void setCapsule(const Capsule& v);
    Triangle getTriangle() const;
    void setTriangle(const Triangle& v);
    Vector4Pair getCone() const; // cone, torus, rect3d
    void setCone(const Vector4Pair& v);
    Obb getOBB() const; // the extent's fourth component 0
    void setOBB(const Obb& v);
    // matrix44, float4x4, hermitecurve, float3x3, float4x3, float3x4, matrix33 as a 4x4 matrix; the
    // identity for any other type. setMatrix stores the same parts back in each layout.
    Matrix44 getMatrix() const;
    void setMatrix(const Matrix44& m);
    HermiteCurve getHermiteCurve() const;
    void setHermiteCurve(const HermiteCurve& v);
    Oscillator getOscillator() const;
    void setOscillator(const Oscillator& v);
    Rect3dXZ getRect3dXZ() const;               // the nine value floats; the three reserved words read as 0
    void setRect3dXZ(const Rect3dXZ& v);        // the nine value floats; the reserved words are not touched
    Rect3dCollision getRect3dCollision() const; // every word but the two reserved floats
    void setRect3dCollision(const Rect3dCollision& v); // the same; edge 1's fourth component 0
    LineSegment4 getLineSegment4() const;              // linesegment4, aabb4
    void setLineSegment4(const LineSegment4& v);
    // "property": the entry stored in the field; "propertylist": the list's entry at mIndex (an empty
    // entry past its end). Links are copied as they are.
    DvProperty getPropertyEntry() const;
    // "property": all of `e` into the element. "propertylist": appends a copy past the end of the list,
    // else overwrites the entry at mIndex keeping its list links.
    void setPropertyEntry(const DvProperty& e);

    // General conversions.
    s32 getAsInteger() const;    // numbers as a signed 32-bit integer; 0 for other types
    void setFromInteger(s32 v);  // numbers; other types unchanged
    void setFromFloat(f32 v);    // f32, f64; other types unchanged
    Vector4 getAsVector() const; // colour, vectors, float2/3/4, easecurve, sphere, ranges
    void setFromVector(const Vector4& v);

    // Copies the source's element at its mIndex into this entry's element at mIndex, when both have
    // the same type and this entry can be written. Not copied: "classref" (a reference, not a value),
    // the structural types, "enumlist" and custom types without a registered handler. A direct
    // "class" entry receives the values of the source's embedded object when both objects are of the
    // same class.
    void copyValueFrom(const DvProperty& source);

    // For custom-type handlers. The direct element's address (null for accessor entries, a missing
    // field or an index past the elements); the accessor's value through the aggregate signature.
    void* elementAddress() const;
    const void* accessorGet(void* scratch) const;
    void accessorSet(const void* value);

    const char* mName = nullptr;             // static text, never copied or freed
    u32 mFlags = 0;                          // bits 0-15 the type, 16-31 the attributes
    DvObject* mpOwner = nullptr;             // accessors are called on it
    void* mpField = nullptr;                 // direct form: the field (element 0)
    PropertyFunction mGetter = nullptr;      // accessor form: the getter; "event"/"event32": the function
    u32 mCount = 0;                          // direct form: the element count; "event32": the argument
    PropertyFunction mCountGetter = nullptr; // accessor form, may be null
    PropertyFunction mSetter = nullptr;      // accessor form, may be null (read only)
    PropertyFunction mResize = nullptr;      // accessor `Array`, may be null
    u32 mIndex = 0;                          // the element every get and set works on
    DvProperty* mpNewer = nullptr;           // towards entries appended later
    DvProperty* mpOlder = nullptr;           // towards entries appended earlier

private:
    template <class T> static void* fieldAddress(T* field);
    // Debug check that a direct field has the size of the type's values (0: an object or untyped).
    void checkFieldSize(u32 size) const;
};

// A custom value type: how its values become texts and back. Registered at start-up.
class CustomPropertyType {
public:
    virtual ~CustomPropertyType() = default;
    // Compared with the type names given to the custom DvProperty constructors.
    virtual const char* getName() const = 0;
    // Fills up to four pairs describing the entry's current element; returns how many. The texts stay
    // valid while the value is unchanged.
    virtual u32 toTexts(const DvProperty& property, PropertyTextPair* pairs) = 0;
    // Sets the entry's current element from `count` pairs.
    virtual void fromTexts(DvProperty& property, const PropertyTextPair* pairs, u32 count) = 0;
};

// Puts the handler into the first free of the 16 slots (its type is 128 + the slot); nothing when all
// are taken. Start-up thread only.
void registerCustomPropertyType(CustomPropertyType* handler);
// The type number of the registered custom type named `typeName`; 128 when none has that name.
u32 customPropertyTypeNumber(const char* typeName);
// The handler named `name`, or null.
CustomPropertyType* findCustomPropertyType(const char* name);
// For types 128 to 143 the handler in the slot type - 128 (null when free); null for other types.
CustomPropertyType* getCustomPropertyType(u32 type);
// Empties the slot of `handler` (tests and shutdown).
void unregisterCustomPropertyType(CustomPropertyType* handler);

// The value copies other code calls on its own fields: the fourth components of points set to 0.
void copyObbValue(Obb& destination, const Obb& source);
void copyCapsuleValue(Capsule& destination, const Capsule& source);
void copySegmentValue(Vector3Pair& destination, const Vector3Pair& source);

// ---- inline parts ----

template <class T> void* DvProperty::fieldAddress(T* field) {
    // An embedded object is addressed through its DvObject base, so getObject gives it back exactly.
    if constexpr (std::is_base_of_v<DvObject, std::remove_cv_t<T>>)
        return const_cast<DvObject*>(static_cast<const DvObject*>(field));
    else
        return const_cast<void*>(static_cast<const void*>(field));
}
