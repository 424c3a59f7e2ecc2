/*
 * Provides small object graphs with known shapes for saving and loading. Constructors enter
 * objects in one shared set and destructors take them out, so deleteAll can free a graph with
 * shared or circular references without walking it. The registerProperties methods describe the
 * fields, and for SerialVersioned two static switches alter that description between a save and a
 * load. Both those switches and the set outlast a single test, so a test has to put them back
 * itself.
 */
#pragma once

// Small reflected classes for the object serializer's tests and for its fuzz target, which writes
// and reads the same classes. Every heap instance is tracked, so a test or a fuzz run can free
// whatever a load made, whoever ended up holding it. Call registerSerializerTestClasses() first.

#include "engine/core/math/geometry_types.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/text/dv_string.h"

#include <set>
#include <type_traits>
#include <utility>

// Base that records live instances. Objects on the stack or inside other objects enter the set as
// well, so deleteAll may run only when what remains in it came from new. Deleting through this
// base works because the destructor is virtual.
class SerialTracked : public DvObject {
public:
    SerialTracked() { live().insert(this); }
    ~SerialTracked() override { live().erase(this); }
    // An implicit copy constructor would not insert the new object into the set, so copying is
    // ruled out.
    SerialTracked(const SerialTracked&) = delete;
    SerialTracked& operator=(const SerialTracked&) = delete;

    // The set is created inside the first constructor that asks for it. It is therefore complete
    // before any tracked object is, and a static tracked object is destroyed before the set.
    static std::set<SerialTracked*>& live() {
        static std::set<SerialTracked*> objects;
        return objects;
    }
    // Starts again from begin() each round, because the destructor erases the element and makes an
    // iterator to it invalid.
    static void deleteAll() {
        while (!live().empty())
            delete *live().begin();
    }
};

// Four fields: a number, two references and a reference saved without its contents.
class SerialLeaf : public SerialTracked {
    DV_DECLARE_CLASS(SerialLeaf)
public:
    void registerProperties(DvPropertyList* list) override {
        using PT = PropertyType;
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mValue", PT::U32, 0, &mValue));
        list->append(DvProperty(this, "mpA", PT::ClassRef, 0, &mpA));
        list->append(DvProperty(this, "mpB", PT::ClassRef, 0, &mpB));
        list->append(DvProperty(this, "mpC", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpC));
    }

    u32 mValue = 0;
    // None of the three pointers is owned, so leaves may share targets, form a cycle or point to
    // themselves.
    DvObject* mpA = nullptr;
    DvObject* mpB = nullptr;
    DvObject* mpC = nullptr;
};

// A field of many kinds: embedded and referenced objects, texts, arrays, entries, accessors.
class SerialNode : public SerialTracked {
    DV_DECLARE_CLASS(SerialNode)
public:
    // mLeaf is built before this body runs and has already entered itself in the set. Left there,
    // deleteAll could call delete on an address inside a node. The leaf's destructor later erases
    // it again, which does nothing for an absent key.
    SerialNode() {
        // The embedded leaf lives and dies with this node.
        live().erase(&mLeaf);
    }

    void registerProperties(DvPropertyList* list) override {
        using PT = PropertyType;
        namespace PA = PropertyAttribute;
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mLeaf", PT::Class, 0, &mLeaf));
        list->append(DvProperty(this, "mpRefs", PT::ClassRef, PA::Array, mpRefs, 3));
        list->append(DvProperty(this, "mName", PT::String, 0, &mName));
        list->append(DvProperty(this, "mValue", PT::U32, 0, &mValue));
        list->append(DvProperty(this, "mFlag", PT::Bool, 0, &mFlag));
        list->append(DvProperty(this, "mF64", PT::F64, 0, &mF64));
        list->append(DvProperty(this, "mVector", PT::Vector3, 0, &mVector));
        list->append(DvProperty(this, "mWeights", PT::F32, PA::Array, mWeights, 4));
        // Matrix33 is backed by 12 floats, while Float3x3 below is backed by 9.
        list->append(DvProperty(this, "mMatrix33", PT::Matrix33, 0, &mMatrix33));
        list->append(DvProperty(this, "mFloat3x3", PT::Float3x3, 0, &mFloat3x3));
        list->append(DvProperty(this, "mRect", PT::Rect3dXZ, 0, &mRect));
        list->append(DvProperty::makeStructural(this, PT::Group, "Entries"));
        list->append(DvProperty(this, "mEntry", PT::Property, 0, &mEntry));
        // The count is taken at the moment of registration, so a list built before mEntries is
        // filled describes fewer entries.
        list->append(DvProperty(this, "mEntries", PT::PropertyList, PA::Array, &mEntries, mEntries.count()));
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
        list->append(DvProperty(this, "mConfig", PT::U32, PA::Config, &mConfig));
        list->append(DvProperty(this, "mSkipped", PT::U32, PA::NoBinary, &mSkipped));
        list->append(DvProperty(this, PT::U32, "Count", propertyGetter<PT::U32, &SerialNode::count>(),
                                propertySetter<PT::U32, &SerialNode::setCount>()));
        // A writer has to resize before it sets samples, since setSample ignores an index at or
        // past the count.
        list->append(DvProperty(this, PT::F32, "Samples", propertyGetter<PT::F32, &SerialNode::sample>(),
                                propertySetter<PT::F32, &SerialNode::setSample>(), PA::Array,
                                propertyCountGetter<&SerialNode::sampleCount>(),
                                propertyResizer<&SerialNode::resizeSamples>()));
        // A reference reached through functions: the pointer itself is passed, and the node does
        // not own the object.
        list->append(DvProperty(this, PT::ClassRef, "Link", propertyGetter<PT::ClassRef, &SerialNode::link>(),
                                propertySetter<PT::ClassRef, &SerialNode::setLink>()));
    }

    u32 count() const { return mCount; }
    void setCount(u32 v) { mCount = v; }
    f32 sample(u32 i) const { return i < mSampleCount ? mSamples[i] : 0.0f; }
    void setSample(f32 v, u32 i) {
        if (i < mSampleCount)
            mSamples[i] = v;
    }
    u32 sampleCount() const { return mSampleCount; }
    void resizeSamples(u32 n) {
        // Records the request before it is cut to 8: asking for 1000 leaves 1000 here and a count
        // of 8. The value is shared by all nodes and grows without being reset here, so a test
        // sets it to 0 before measuring.
        sLargestResize = n > sLargestResize ? n : sLargestResize;
        // Samples are not cleared. Shrinking from 5 to 2 and growing back to 5 shows the old
        // values again.
        mSampleCount = n < 8 ? n : 8;
    }
    DvObject* link() const { return mpLink; }
    void setLink(DvObject* object) { mpLink = object; }

    // The largest count ever asked of resizeSamples.
    static inline u32 sLargestResize = 0;

    SerialLeaf mLeaf;
    DvObject* mpRefs[3] = {};
    DvString mName;
    u32 mValue = 0;
    bool mFlag = false;
    f64 mF64 = 0.0;
    Vector3 mVector;
    f32 mWeights[4] = {};
    f32 mMatrix33[12] = {};
    f32 mFloat3x3[9] = {};
    Rect3dXZ mRect;
    DvProperty mEntry;
    DvPropertyList mEntries;
    u32 mConfig = 0;
    u32 mSkipped = 0;
    u32 mCount = 0;
    f32 mSamples[8] = {};
    u32 mSampleCount = 0;
    DvObject* mpLink = nullptr;
};

// A class whose property list changes with switches, as a class does between program versions: a
// text between two numbers, and one more property of a chosen kind after it.
class SerialVersioned : public SerialTracked {
    DV_DECLARE_CLASS(SerialVersioned)
public:
    // Selects the kind of the entry "mAdded". The name stays the same for every kind, so a save
    // under one value and a load under another meet a changed type as well as a missing entry.
    enum Added { kNone, kU32Array, kVector3, kText, kObject, kReference, kEntry, kCustom };

    // The switches are read on each call and not at construction, so one object can be described
    // in different shapes. mLast comes after the variable part, so a reader that skips the wrong
    // amount of data shows up there.
    void registerProperties(DvPropertyList* list) override {
        using PT = PropertyType;
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mFirst", PT::U32, 0, &mFirst));
        if (sWithExtra)
            list->append(DvProperty(this, "mExtra", PT::String, 0, &mExtra));
        switch (sAdded) {
        case kNone:
            break;
        case kU32Array:
            list->append(DvProperty(this, "mAdded", PT::U32, PropertyAttribute::Array, mArray, 3));
            break;
        case kVector3:
            list->append(DvProperty(this, "mAdded", PT::Vector3, 0, &mVector));
            break;
        case kText:
            list->append(DvProperty(this, "mAdded", PT::String, 0, &mText));
            break;
        case kObject:
            list->append(DvProperty(this, "mAdded", PT::ClassRef, 0, &mpObject));
            break;
        // Unlike mpObject, which starts as null, this entry refers to the object that holds it.
        case kReference:
            list->append(DvProperty(this, "mAdded", PT::ClassRef, 0, &mpSelf));
            break;
        case kEntry:
            list->append(DvProperty(this, "mAdded", PT::Property, 0, &mEntry));
            break;
        // The handler is registered by registerReflectedTestClasses(), not by
        // registerSerializerTestClasses(), so this kind needs both calls.
        case kCustom:
            // The reflected test classes' custom type.
            list->append(DvProperty(this, "mAdded", "testtoken", static_cast<void*>(&mpToken)));
            break;
        }
        list->append(DvProperty(this, "mLast", PT::U32, 0, &mLast));
    }

    // Static, so a change affects every instance and stays in force for later tests until it is
    // set back to false and kNone.
    static inline bool sWithExtra = false;
    static inline Added sAdded = kNone;
    u32 mFirst = 0;
    // The fields that can be absent start with recognisable values, so a load that does not reach
    // them can be told from one that stored zeros.
    DvString mExtra{"constructed"};
    u32 mArray[3] = {0x11111111, 0x22222222, 0x33333333};
    Vector3 mVector{4.0f, 5.0f, 6.0f, 0.0f};
    DvString mText{"a text of its own"};
    DvObject* mpObject = nullptr;
    DvObject* mpSelf = this; // a reference word without contents
    DvProperty mEntry;
    const void* mpToken = nullptr;
    u32 mLast = 0;
};

// Registered, but not creatable: it has no factory.
class SerialAbstract : public SerialTracked {
    DV_DECLARE_ABSTRACT_CLASS(SerialAbstract)
public:
    void registerProperties(DvPropertyList* list) override {
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mValue", PropertyType::U32, 0, &mValue));
    }
    u32 mValue = 0;
};

// A concrete class below SerialAbstract.
class SerialConcrete : public SerialAbstract {
    // Adds no fields and inherits registerProperties, so its list is that of SerialAbstract, with
    // mValue.
    DV_DECLARE_CLASS(SerialConcrete)
};

// A value of almost every type, each reached through accessor functions.
class SerialAccessors : public SerialTracked {
    DV_DECLARE_CLASS(SerialAccessors)
public:
    // A plain array cannot be assigned with =. Wrapping it in a struct lets set() copy it whole
    // and get() return it like the other aggregates.
    struct Floats9 {
        f32 v[9];
    };
    struct Floats12 {
        f32 v[12];
    };

    // Field is a pointer to member given as a template argument, so each field gets a function of
    // its own whose address can in turn be a template argument.
    template <auto Field> const auto& get() const { return this->*Field; }
    // The type of the member that Field points to. The expression yields a reference, which is
    // stripped: &SerialAccessors::mU8 gives u8.
    template <auto Field>
    using Value = std::remove_reference_t<decltype(std::declval<SerialAccessors&>().*Field)>;
    // Numbers by value, aggregates by reference, as the accessor entries pass them.
    template <auto Field> void setScalar(Value<Field> v) { this->*Field = v; }
    template <auto Field> void set(const Value<Field>& v) { this->*Field = v; }

    void registerProperties(DvPropertyList* list) override;

    bool mBool = false;
    u8 mU8 = 0;
    s16 mS16 = 0;
    u32 mU32 = 0;
    s64 mS64 = 0;
    f32 mF32 = 0.0f;
    f64 mF64 = 0.0;
    u32 mColor = 0;
    Int2 mPoint;
    Float2 mTime;
    Float2 mFloat2;
    Float2 mVector2;
    Int2 mRange;
    Float2 mRangeF;
    Float3 mFloat3;
    Vector3 mVector3;
    Vector4 mVector4;
    Vector4 mQuaternion;
    Int4 mRect;
    Vector4 mPlane;
    Vector4 mSphere;
    Vector4 mRayY;
    Vector4 mRectF;
    Vector3Pair mLine;
    Vector3Pair mAabb;
    Vector4Pair mCone;
    Capsule mCapsule;
    Triangle mTriangle;
    Oscillator mOscillator;
    Floats12 mMatrix33{};
    Matrix44 mMatrix44;
    HermiteCurve mHermiteCurve;
    Rect3dXZ mRect3dXZ;
    Obb mObb;
    LineSegment4 mLineSegment4;
    Rect3dCollision mRect3dCollision;
    Floats9 mFloat3x3{};
};

// Makes one accessor entry, with the field's name as the entry name. setter is the name of a
// member template, setScalar or set, and the expansion needs this and list in scope.
#define SERIAL_ENTRY(type, field, setter)                                                                    \
    list->append(                                                                                            \
        DvProperty(this, PropertyType::type, #field,                                                         \
                   propertyGetter<PropertyType::type, &SerialAccessors::get<&SerialAccessors::field>>(),     \
                   propertySetter<PropertyType::type, &SerialAccessors::setter<&SerialAccessors::field>>()))
#define SERIAL_SCALAR(type, field) SERIAL_ENTRY(type, field, setScalar)
#define SERIAL_ACCESSOR(type, field) SERIAL_ENTRY(type, field, set)

inline void SerialAccessors::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    SERIAL_SCALAR(Bool, mBool);
    SERIAL_SCALAR(U8, mU8);
    SERIAL_SCALAR(S16, mS16);
    SERIAL_SCALAR(U32, mU32);
    SERIAL_SCALAR(S64, mS64);
    SERIAL_SCALAR(F32, mF32);
    SERIAL_SCALAR(F64, mF64);
    // From here on values go through set, by const reference. mColor is among them although it is
    // a u32 like mU32, which goes through setScalar.
    SERIAL_ACCESSOR(Color, mColor);
    SERIAL_ACCESSOR(Point, mPoint);
    // The field behind this Time entry is a Float2, the type that its accessors pass.
    SERIAL_ACCESSOR(Time, mTime);
    SERIAL_ACCESSOR(Float2, mFloat2);
    SERIAL_ACCESSOR(Vector2, mVector2);
    SERIAL_ACCESSOR(Range, mRange);
    SERIAL_ACCESSOR(RangeF, mRangeF);
    SERIAL_ACCESSOR(Float3, mFloat3);
    SERIAL_ACCESSOR(Vector3, mVector3);
    SERIAL_ACCESSOR(Vector4, mVector4);
    SERIAL_ACCESSOR(Quaternion, mQuaternion);
    SERIAL_ACCESSOR(Rect, mRect);
    SERIAL_ACCESSOR(Plane, mPlane);
    SERIAL_ACCESSOR(Sphere, mSphere);
    SERIAL_ACCESSOR(RayY, mRayY);
    SERIAL_ACCESSOR(RectF, mRectF);
    SERIAL_ACCESSOR(Line, mLine);
    SERIAL_ACCESSOR(Aabb, mAabb);
    SERIAL_ACCESSOR(Cone, mCone);
    SERIAL_ACCESSOR(Capsule, mCapsule);
    SERIAL_ACCESSOR(Triangle, mTriangle);
    SERIAL_ACCESSOR(Oscillator, mOscillator);
    SERIAL_ACCESSOR(Matrix33, mMatrix33);
    SERIAL_ACCESSOR(Matrix44, mMatrix44);
    SERIAL_ACCESSOR(HermiteCurve, mHermiteCurve);
    SERIAL_ACCESSOR(Rect3dXZ, mRect3dXZ);
    SERIAL_ACCESSOR(Obb, mObb);
    SERIAL_ACCESSOR(LineSegment4, mLineSegment4);
    SERIAL_ACCESSOR(Rect3dCollision, mRect3dCollision);
    SERIAL_ACCESSOR(Float3x3, mFloat3x3);
}
#undef SERIAL_ACCESSOR
#undef SERIAL_SCALAR
#undef SERIAL_ENTRY

// constinit makes the compiler reject a record that needs code at start-up, so the records exist
// before any dynamic initialiser runs. inline lets several source files include these definitions.
inline constinit DvClassRecord<SerialLeaf> SerialLeaf::sDTI{};
inline constinit DvClassRecord<SerialNode> SerialNode::sDTI{};
inline constinit DvClassRecord<SerialVersioned> SerialVersioned::sDTI{};
// A plain DvDTI instead of a DvClassRecord, in line with kFlagNotCreatable at its registration.
inline constinit DvDTI SerialAbstract::sDTI{};
inline constinit DvClassRecord<SerialConcrete> SerialConcrete::sDTI{};
inline constinit DvClassRecord<SerialAccessors> SerialAccessors::sDTI{};

inline void registerSerializerTestClasses() {
    // Being in an inline function, this flag is one object for the whole program, even when
    // several source files include the header.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<SerialLeaf>("SerialLeaf", &DvObject::sDTI);
    registerClass<SerialNode>("SerialNode", &DvObject::sDTI);
    registerClass<SerialVersioned>("SerialVersioned", &DvObject::sDTI);
    registerClass<SerialAbstract>("SerialAbstract", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    // The parent is SerialAbstract's record, so the abstract class is registered first and the
    // chain has three levels.
    registerClass<SerialConcrete>("SerialConcrete", &SerialAbstract::sDTI);
    registerClass<SerialAccessors>("SerialAccessors", &DvObject::sDTI);
}
