// The accessor entries through which a meta-set value is saved and loaded like any reflected object:
// getters and setters over the value buffer, or over the bound target's live property.
#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/metaset/metaset_property_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

using PT = PropertyType;

constexpr u32 kMetaSetStringType = static_cast<u32>(PT::String);
constexpr u32 kMetaSetClassRefType = static_cast<u32>(PT::ClassRef);
// The widest element of the layouts ("obb").
constexpr u32 kMaxMetaSetElement = 80;

// The cast drops the signature, so the compiler no longer checks it. The property system has to
// call back through exactly the shape the accessor was written with: by value for scalars, through
// pointers for aggregates, strings and resources.
template <class F> PropertyFunction metaSetFunction(F* function) {
    return reinterpret_cast<PropertyFunction>(function);
}

// float3x3 and float4x3 keep a 4x4 matrix in the buffer; their accessors give and take the type's
// own layout, converted as the property system converts it.
constexpr bool metaSetConvertsMatrix(u32 type) {
    // Usable in a constant expression, so getAggregate and setAggregate settle the conversion per
    // type at compile time.
    return type == static_cast<u32>(PT::Float3x3) || type == static_cast<u32>(PT::Float4x3);
}

// Copies the packed form into a zeroed, aligned field and lets a temporary property over that
// field do the conversion. The copy means `layout` itself needs no alignment. The field holds 64
// bytes, so the type's stride must not exceed that.
Matrix44 metaSetMatrixFromLayout(u32 type, const void* layout) {
    alignas(16) u8 field[64] = {};
    std::memcpy(field, layout, propertyValueStride(type));
    const DvProperty view(nullptr, "", static_cast<PT>(type), 0, static_cast<void*>(field));
    return view.getMatrix();
}

// The way back: the property writes the matrix into the field in the type's own form, and just
// propertyValueStride(type) bytes go out. The receiver needs room for that stride, not for a whole
// 4x4 matrix.
void metaSetMatrixToLayout(u32 type, const Matrix44& m, void* layout) {
    alignas(16) u8 field[64] = {};
    DvProperty view(nullptr, "", static_cast<PT>(type), 0, static_cast<void*>(field));
    view.setMatrix(m);
    std::memcpy(layout, field, propertyValueStride(type));
}

// The C++ type a scalar travels in when passed by value. The unspecialised case stays void, and
// accessorsOf takes void as the sign that the type goes through memory instead. A number added
// here therefore changes the signature of its accessors as well as their size.
template <u32 Type> struct MetaSetScalarOf { using type = void; };
template <> struct MetaSetScalarOf<3> { using type = u8; };
template <> struct MetaSetScalarOf<4> { using type = u8; };
template <> struct MetaSetScalarOf<8> { using type = u8; };
template <> struct MetaSetScalarOf<5> { using type = u16; };
template <> struct MetaSetScalarOf<9> { using type = u16; };
template <> struct MetaSetScalarOf<6> { using type = u32; };
template <> struct MetaSetScalarOf<10> { using type = u32; };
template <> struct MetaSetScalarOf<7> { using type = u64; };
template <> struct MetaSetScalarOf<11> { using type = u64; };
template <> struct MetaSetScalarOf<12> { using type = f32; };
template <> struct MetaSetScalarOf<13> { using type = f64; };

// The single (element 0) and indexed getters and setters of one type.
struct MetaSetTypeAccessors {
    u32 type;
    // Index 0 holds the accessor for element 0, index 1 the one that honours the element index.
    // buildValueProperty picks between them with its `form`.
    PropertyFunction get[2];
    PropertyFunction set[2];
};

} // namespace

struct MetaSetValueAccess {
    using Self = cMetaSetPropertyData;

    // An unchecked downcast: these accessors may be registered only with a cMetaSetPropertyData as
    // the owner, as the entries built below do by passing `this`.
    static Self* self(DvObject* owner) { return static_cast<Self*>(owner); }

    // Element `index` of a value of `type`: from the buffer, or from the bound target's property.
    static bool readElement(Self* s, u32 type, u32 index, void* element, u32 room) {
        const MetaSetValueLayout* layout = metaSetValueLayout(type);
        // The type test matters because a value with mType 0 lists entries for many types at once,
        // and their getters can run while none of them matches. `room` is the size of the caller's
        // storage; a wider element is refused instead of overrunning it.
        if (!layout || !layout->read || s->mType != type || layout->bytes > room)
            return false;
        // While bound, the target's property is the source and the buffer is not consulted, even
        // if it holds something else.
        if (s->mpTarget) {
            DvPropertyList list;
            DvProperty* entry = s->findTargetProperty(list);
            if (!entry)
                return false;
            // The found entry stands for the whole property; mIndex tells boundRead which element
            // to take.
            entry->mIndex = index;
            layout->boundRead(*entry, element);
            return true;
        }
        const u8* at = s->elementAt(index);
        if (!at)
            return false;
        std::memcpy(element, at, layout->bytes);
        return true;
    }

    // A setter makes the buffer first when there is none, bound or not.
    static void writeElement(Self* s, u32 type, u32 index, const void* element, bool indexed) {
        const MetaSetValueLayout* layout = metaSetValueLayout(type);
        // A setter called before mType is set, or for another type, does nothing. On a load the
        // type therefore has to be in place before the element that carries the value.
        if (!layout || !layout->write || s->mType != type)
            return;
        s->ensureBuffer(indexed ? s->mCount : 1);
        // A bound write goes to the live property alone. The buffer keeps its former bytes until
        // something captures the target, which save() requests through captureValues. If the
        // property is not found, the value is dropped.
        if (s->mpTarget) {
            DvPropertyList list;
            if (DvProperty* entry = s->findTargetProperty(list)) {
                entry->mIndex = index;
                layout->write(*entry, element);
            }
            return;
        }
        if (u8* at = s->elementAt(index))
            std::memcpy(at, element, layout->bytes);
    }

    // The value starts at zero and the result of the read is ignored, so a wrong type, a lost
    // target property or an absent buffer reads as 0. The unindexed form disregards `index` and
    // takes element 0.
    template <u32 Type, bool Indexed>
    static typename MetaSetScalarOf<Type>::type getScalar(DvObject* owner, u32 index) {
        typename MetaSetScalarOf<Type>::type value{};
        readElement(self(owner), Type, Indexed ? index : 0, &value, sizeof value);
        return value;
    }
    // Hands on the address of its by-value parameter, which is enough because writeElement
    // finishes with it before returning.
    template <u32 Type, bool Indexed>
    static void setScalar(DvObject* owner, typename MetaSetScalarOf<Type>::type value, u32 index) {
        writeElement(self(owner), Type, Indexed ? index : 0, &value, Indexed);
    }

    // Fills the caller's `scratch` and returns it, or returns null and leaves it untouched. The
    // element is read into a local first because its buffer form can be larger than the type's own
    // form: a float3x3 is kept as a full 4x4 matrix.
    template <u32 Type, bool Indexed>
    static const void* getAggregate(DvObject* owner, void* scratch, u32 index) {
        alignas(16) u8 element[kMaxMetaSetElement];
        if (!readElement(self(owner), Type, Indexed ? index : 0, element, sizeof element))
            return nullptr;
        if constexpr (metaSetConvertsMatrix(Type)) {
            Matrix44 m;
            std::memcpy(static_cast<void*>(&m), element, sizeof m);
            metaSetMatrixToLayout(Type, m, scratch);
        } else {
            // The layout needs no null test here: readElement has already returned false for a
            // type without one.
            std::memcpy(scratch, element, metaSetValueLayout(Type)->bytes);
        }
        return scratch;
    }
    // Brings the value into buffer form before writeElement, so the buffer and a bound property's
    // layout->write are given the same representation.
    template <u32 Type, bool Indexed>
    static void setAggregate(DvObject* owner, const void* value, u32 index) {
        alignas(16) u8 element[kMaxMetaSetElement] = {};
        if constexpr (metaSetConvertsMatrix(Type)) {
            const Matrix44 m = metaSetMatrixFromLayout(Type, value);
            std::memcpy(element, static_cast<const void*>(&m), sizeof m);
        } else {
            // Nothing has looked the layout up yet on this path, unlike in the getter, so a type
            // without one has to be turned away before its size is used.
            const MetaSetValueLayout* layout = metaSetValueLayout(Type);
            if (!layout)
                return;
            std::memcpy(element, value, layout->bytes);
        }
        writeElement(self(owner), Type, Indexed ? index : 0, element, Indexed);
    }

    // Instantiates both forms for one type. Type 5 maps to u16 and gets the by-value pair, while
    // type 15 has no scalar mapping and gets the pair that works through pointers.
    template <u32 Type> static MetaSetTypeAccessors accessorsOf() {
        if constexpr (!std::is_void_v<typename MetaSetScalarOf<Type>::type>) {
            return {Type,
                    {metaSetFunction(&getScalar<Type, false>), metaSetFunction(&getScalar<Type, true>)},
                    {metaSetFunction(&setScalar<Type, false>), metaSetFunction(&setScalar<Type, true>)}};
        } else {
            return {
                Type,
                {metaSetFunction(&getAggregate<Type, false>), metaSetFunction(&getAggregate<Type, true>)},
                {metaSetFunction(&setAggregate<Type, false>), metaSetFunction(&setAggregate<Type, true>)}};
        }
    }

    // ---- strings ----

    template <bool Indexed> static const char* getString(DvObject* owner, u32 index) {
        Self* s = self(owner);
        index = Indexed ? index : 0;
        // The "string" entry is also listed while mType is still 0; its getter then gives an empty
        // text instead of treating the buffer as strings.
        if (s->mType != kMetaSetStringType)
            return "";
        if (s->mpTarget) {
            DvPropertyList list;
            DvProperty* entry = s->findTargetProperty(list);
            if (!entry)
                return "";
            entry->mIndex = index;
            return entry->getString();
        }
        const u8* at = s->elementAt(index);
        return at ? reinterpret_cast<const DvString*>(at)->text() : "";
    }
    template <bool Indexed> static void setString(DvObject* owner, const DvString* value, u32 index) {
        Self* s = self(owner);
        index = Indexed ? index : 0;
        if (s->mType != kMetaSetStringType || !value)
            return;
        // Unlike the other unindexed setters, this one asks for the full count, and for at least
        // one element: a count of 0 asks for 1, a count of 3 asks for 3.
        s->ensureBuffer(Indexed ? s->mCount : std::max(s->mCount, 1u));
        if (s->mpTarget) {
            DvPropertyList list;
            if (DvProperty* entry = s->findTargetProperty(list)) {
                entry->mIndex = index;
                entry->setString(*value);
            }
            return;
        }
        // The buffer holds DvString objects themselves, so the text is assigned through the
        // string's own copy and never by overwriting its bytes.
        if (u8* at = s->elementAt(index))
            reinterpret_cast<DvString*>(at)->copy(*value);
    }

    // ---- class references: objects of the owner array ----

    static bool ownerHolds(const Self* s, u32 index) {
        // Class references mean nothing without the array they point into. Until setOwnerArray has
        // supplied it, the getters return null and the setters leave the value alone.
        return s->mType == kMetaSetClassRefType && s->mpOwnerArray && index < s->mpOwnerArray->getLength();
    }

    template <bool Indexed> static DvObject* getClassRef(DvObject* owner, u32 index) {
        Self* s = self(owner);
        index = Indexed ? index : 0;
        if (!ownerHolds(s, index))
            return nullptr;
        if (s->mpTarget) {
            DvPropertyList list;
            DvProperty* entry = s->findTargetProperty(list);
            if (!entry)
                return nullptr;
            entry->mIndex = index;
            return entry->getObject();
        }
        // Unbound, an element is a 4-byte position in the owner array, not a pointer. That is what
        // lets the reference be stored in a document and resolved once the objects exist.
        const u8* at = s->elementAt(index);
        if (!at)
            return nullptr;
        s32 position;
        std::memcpy(&position, at, sizeof position);
        return s->mpOwnerArray->getAt(static_cast<u32>(position));
    }
    template <bool Indexed> static void setClassRef(DvObject* owner, DvObject* object, u32 index) {
        Self* s = self(owner);
        index = Indexed ? index : 0;
        if (!ownerHolds(s, index))
            return;
        s->ensureBuffer(Indexed ? s->mCount : 1);
        if (s->mpTarget) {
            DvPropertyList list;
            if (DvProperty* entry = s->findTargetProperty(list)) {
                entry->mIndex = index;
                entry->setObject(object);
            }
            return;
        }
        // Turns the object back into its position by searching the owner array. With an array {a,
        // b}, setting b stores 1. The first match wins, and an object that is not in the array
        // leaves the stored position unchanged.
        u8* at = s->elementAt(index);
        for (u32 k = 0; at && k < s->mpOwnerArray->getLength(); ++k) {
            if (s->mpOwnerArray->getAt(k) == object) {
                const s32 position = static_cast<s32>(k);
                std::memcpy(at, &position, sizeof position);
                return;
            }
        }
    }

    // ---- class indices: the "classref" entry of the XML form ----

    template <bool Indexed> static u32 getClassIndex(DvObject* owner, u32 index) {
        // Gives the stored position itself, without the owner array or the target, so it works
        // before any object has been created. With no element to read it returns -1 as unsigned,
        // 0xFFFFFFFF.
        Self* s = self(owner);
        const u8* at = s->mType == kMetaSetClassRefType ? s->elementAt(Indexed ? index : 0) : nullptr;
        s32 position = -1;
        if (at)
            std::memcpy(&position, at, sizeof position);
        return static_cast<u32>(position);
    }
    template <bool Indexed> static void setClassIndex(DvObject* owner, u32 value, u32 index) {
        Self* s = self(owner);
        if (s->mType != kMetaSetClassRefType)
            return;
        s->ensureBuffer(Indexed ? s->mCount : 1);
        // The bits are stored unchanged, so 0xFFFFFFFF reads back as position -1 through the s32
        // in the getters.
        if (u8* at = s->elementAt(Indexed ? index : 0))
            std::memcpy(at, &value, sizeof value);
    }

    // ---- resources ----

    static u32 resourceCount(Self* s, DvProperty& entry) {
        // The number of elements that value, buffer and property all have. With a count of 4, 2
        // elements in the buffer and a property of 3, it gives 2; a property that is no array
        // limits it to 1.
        return std::min({s->mCount, s->bufferElements(), entry.isArray() ? entry.getCount() : 1u});
    }

    // Returns the address of the buffer slot, not the resource, and ignores the scratch argument.
    // The caller therefore reads a cResource* through the result, the same shape setResource
    // takes.
    template <bool Indexed> static const void* getResource(DvObject* owner, void*, u32 index) {
        Self* s = self(owner);
        if (s->mType != kMetaSetResourceType)
            return nullptr;
        // A bound value refreshes its buffer from the live property first, so the slot returned
        // below shows what the target uses now. It does this only where a buffer already exists;
        // reading never makes one.
        if (s->mpTarget && s->mpValue) {
            DvPropertyList list;
            if (DvProperty* entry = s->findTargetProperty(list))
                s->captureResources(*entry, resourceCount(s, *entry));
        }
        return s->elementAt(Indexed ? index : 0);
    }
    template <bool Indexed> static void setResource(DvObject* owner, const void* value, u32 index) {
        Self* s = self(owner);
        if (s->mType != kMetaSetResourceType || !value)
            return;
        // `value` points to a resource pointer. A null `value` was refused above, while a null
        // pointer behind it is accepted and empties the slot.
        cResource* resource = *static_cast<cResource* const*>(value);
        s->ensureBuffer(Indexed ? s->mCount : 1);
        if (u8* at = s->elementAt(Indexed ? index : 0)) {
            cResource*& slot = *reinterpret_cast<cResource**>(at);
            if (slot)
                cResource::release(slot);
            slot = resource;
            if (resource)
                cResource::addRef(resource);
        }
        // Resources reach a bound target by way of the buffer: the slot is updated first and then
        // the shared range of elements is applied, not just the one that changed. The other
        // setters skip the buffer when bound.
        if (s->mpTarget) {
            DvPropertyList list;
            if (DvProperty* entry = s->findTargetProperty(list))
                s->applyResources(*entry, resourceCount(s, *entry));
        }
    }

    static u32 count(DvObject* owner) { return self(owner)->mCount; }
    // Registered as the resizer of array entries, so a change of element count goes through the
    // value's own resize and not through a plain write to mCount.
    static void resize(DvObject* owner, u32 n) { self(owner)->resize(n); }
};

namespace {

using MetaSetAccess = MetaSetValueAccess;

// Every type with layout accessors, in the order the empty value lists them.
using MetaSetListedTypes = std::integer_sequence<u32, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19,
                                                 37, 38, 39, 20, 21, 22, 33, 34, 35, 36, 40, 41, 42, 43, 44,
                                                 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57>;

// Expands the type list into one table row per number, in the order of the list. A type missing
// from the list has no row, and findMetaSetAccessors then returns null for it.
template <u32... Types>
std::array<MetaSetTypeAccessors, sizeof...(Types)>
metaSetAccessorTable(std::integer_sequence<u32, Types...>) {
    return {MetaSetAccess::accessorsOf<Types>()...};
}

const auto& metaSetAccessors() {
    // Built on the first call and kept for the life of the program, so pointers returned by
    // findMetaSetAccessors stay valid.
    static const auto table = metaSetAccessorTable(MetaSetListedTypes{});
    return table;
}

const MetaSetTypeAccessors* findMetaSetAccessors(u32 type) {
    for (const MetaSetTypeAccessors& a : metaSetAccessors()) {
        if (a.type == type)
            return &a;
    }
    return nullptr;
}

// These pairs cover the kinds whose accessors the table does not supply. As in the table, the
// unindexed form comes first and the indexed one second.
const PropertyFunction kMetaSetStringGet[2] = {metaSetFunction(&MetaSetAccess::getString<false>),
                                               metaSetFunction(&MetaSetAccess::getString<true>)};
const PropertyFunction kMetaSetStringSet[2] = {metaSetFunction(&MetaSetAccess::setString<false>),
                                               metaSetFunction(&MetaSetAccess::setString<true>)};
const PropertyFunction kMetaSetClassRefGet[2] = {metaSetFunction(&MetaSetAccess::getClassRef<false>),
                                                 metaSetFunction(&MetaSetAccess::getClassRef<true>)};
const PropertyFunction kMetaSetClassRefSet[2] = {metaSetFunction(&MetaSetAccess::setClassRef<false>),
                                                 metaSetFunction(&MetaSetAccess::setClassRef<true>)};
const PropertyFunction kMetaSetResourceGet[2] = {metaSetFunction(&MetaSetAccess::getResource<false>),
                                                 metaSetFunction(&MetaSetAccess::getResource<true>)};
const PropertyFunction kMetaSetResourceSet[2] = {metaSetFunction(&MetaSetAccess::setResource<false>),
                                                 metaSetFunction(&MetaSetAccess::setResource<true>)};

} // namespace

DvProperty cMetaSetPropertyData::buildValueProperty() {
    // Counts of 0 and 1 give a plain entry on element 0, without a count getter or resizer. From 2
    // upwards the entry is an array using the indexed accessors. The choice is fixed when the
    // entry is built, so a later change of mCount needs a new one.
    const int form = mCount >= 2 ? 1 : 0;
    const u32 attributes = form ? PropertyAttribute::Array : 0;
    const PropertyFunction countGetter = form ? metaSetFunction(&MetaSetAccess::count) : nullptr;
    const PropertyFunction resizer = form ? metaSetFunction(&MetaSetAccess::resize) : nullptr;
    // A provisional name: registerProperties replaces it on both entries it builds here.
    const char* name = mType == kMetaSetStringType ? "string" : mName.text();
    if (mType == kMetaSetResourceType)
        return DvProperty(this, name, "resource", kMetaSetResourceGet[form], kMetaSetResourceSet[form],
                          attributes, countGetter, resizer);
    if (mType == kMetaSetClassRefType)
        return DvProperty(this, PT::ClassRef, name, kMetaSetClassRefGet[form], kMetaSetClassRefSet[form],
                          attributes, countGetter, resizer);
    if (mType == kMetaSetStringType)
        return DvProperty(this, PT::String, name, kMetaSetStringGet[form], kMetaSetStringSet[form],
                          attributes, countGetter, resizer);
    // The remaining types come from the table. One that is not listed ends as an Undefined
    // structural entry without accessors, so callers still get an entry they can name.
    if (const MetaSetTypeAccessors* a = findMetaSetAccessors(mType))
        return DvProperty(this, static_cast<PT>(mType), name, a->get[form], a->set[form], attributes,
                          countGetter, resizer);
    return DvProperty::makeStructural(this, PT::Undefined, name);
}

// The entries depend on mType, mCount and mpValue at the moment of the call. A list taken while
// the type is 0 does not describe the value after its type is set; it has to be taken again.
void cMetaSetPropertyData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mName", PT::String, 0, &mName));
    list->append(DvProperty(this, "mType", PT::U32, 0, &mType));
    list->append(DvProperty(this, "mCount", PT::U32, 0, &mCount));
    const u32 indexed = PropertyAttribute::Array;
    const PropertyFunction countGetter = metaSetFunction(&MetaSetAccess::count);
    const PropertyFunction resizer = metaSetFunction(&MetaSetAccess::resize);
    // The entries in this branch are indexed whatever the count, since mCount may still change
    // while the value is being read.
    if (mType == 0) {
        // A value the reader has just made: an entry for whichever type the document gives.
        for (const MetaSetTypeAccessors& a : metaSetAccessors())
            list->append(DvProperty(this, static_cast<PT>(a.type), propertyTypeName(a.type), a.get[1],
                                    a.set[1], indexed, countGetter, resizer));
        list->append(DvProperty(this, PT::String, "string", kMetaSetStringGet[1], kMetaSetStringSet[1],
                                indexed, countGetter, resizer));
        list->append(
            DvProperty(this, PT::S32, "classref", metaSetFunction(&MetaSetAccess::getClassIndex<true>),
                       metaSetFunction(&MetaSetAccess::setClassIndex<true>), indexed, countGetter, resizer));
        list->append(DvProperty(this, "custom", "resource", kMetaSetResourceGet[1], kMetaSetResourceSet[1],
                                indexed, countGetter, resizer));
        return;
    }
    if (mType == kMetaSetClassRefType) {
        // The positions themselves; a value without a buffer has none to give.
        s32* positions = reinterpret_cast<s32*>(mpValue);
        // An array entry of zero elements, so that nothing is read through the null pointer.
        if (!positions)
            list->append(DvProperty(this, "classref", PT::S32, indexed, positions, 0));
        else if (mCount < 2)
            list->append(DvProperty(this, "classref", PT::S32, 0, positions));
        else
            list->append(DvProperty(this, "classref", PT::S32, indexed, positions,
                                    std::min(mCount, bufferElements())));
    } else {
        // Named after its type, not after mName, in line with the type names offered by the empty
        // value above. The property's own name is already carried by mName.
        DvProperty typed = buildValueProperty();
        typed.mName = typed.getTypeName();
        list->append(typed);
    }
    // The value under its property's own name, for tools: never written.
    DvProperty own = buildValueProperty();
    own.mName = mName.text();
    // The attributes sit in the upper 16 bits of mFlags, hence the shift. They are added with |=
    // so that the type and an Array attribute set by buildValueProperty remain.
    own.mFlags |= (PropertyAttribute::Bookkeeping | PropertyAttribute::Transient) << 16;
    list->append(own);
}
