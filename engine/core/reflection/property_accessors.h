/*
 * Turns a function named as a template argument into a captureless lambda with one fixed signature
 * per property type, and hands it back type-erased as a PropertyFunction. Callable takes the
 * function's type apart, kindOf picks the signature from the property type, and toScalar,
 * fromScalar or checkAggregate convert or check the value. The function is part of the
 * instantiation, so an accessor carries no state. The reinterpret_cast at the end drops the
 * signature: a caller must cast back to exactly the one the property type implies, and the
 * compiler can't check that side.
 */
#pragma once

// Accessor functions for DvProperty entries, made from an owner's member functions (or from free
// functions whose first parameter is the owner), checked against the entry's type at compile time:
//
//     list->append(DvProperty(this, PropertyType::U32, "Avail",
//                             propertyGetter<PropertyType::U32, &cFoo::available>(), nullptr,
//                             PropertyAttribute::Bookkeeping));
//
// The calls DvProperty makes, by type (the index is the element index, 0 without `Array`):
//   bool, u8, s8 / u16, s16 / u32, s32 / u64, s64 / f32 / f64: V get(owner, index), set(owner, V, index)
//     with V = u8 / u16 / u32 / u64 / f32 / f64;
//   class, classref: DvObject* get(owner, index), set(owner, DvObject*, index);
//   string: const char* get(owner, index), set(owner, const DvString*, index);
//   cstring: const char* get(owner, index), set(owner, const char*, index);
//   every other value type (and custom types): const void* get(owner, scratch, index) returns the
//     value (in the scratch buffer or the owner's own storage), set(owner, const void* value, index);
//   count: u32 count(owner); resize: resize(owner, n); event: call(owner, argument).
// A member function may leave out the index (a non-`Array` entry), return by value or reference or
// fill the scratch buffer, and take an aggregate by reference or pointer.

#include "engine/core/reflection/property.h"
#include "engine/core/text/dv_string.h"

#include <type_traits>

namespace property_detail {

template <class... A> struct TypeList {};

// Left undefined, so a function type without a specialization below, such as a volatile or
// ref-qualified member function, stops the build.
template <class F> struct Callable;

template <class C, class R, class... A> struct Callable<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = TypeList<A...>;
    // Counts the parameters after the owner; the factories branch on it to decide whether the
    // index is passed on.
    static constexpr unsigned arity = sizeof...(A);
    template <auto F, class... X> static R call(DvObject* owner, X&&... x) {
        // The downcast is checked only at compile time: C must be related to DvObject by
        // inheritance, and the owner given at run time must really be a C. The cast also adjusts
        // the pointer when DvObject isn't the first base of C.
        return (static_cast<C*>(owner)->*F)(static_cast<X&&>(x)...);
    }
};
// Inherits Class, Result, Args and arity from the non-const form; its own call hides the inherited
// one and goes through a const pointer.
template <class C, class R, class... A> struct Callable<R (C::*)(A...) const> : Callable<R (C::*)(A...)> {
    template <auto F, class... X> static R call(DvObject* owner, X&&... x) {
        return (static_cast<const C*>(owner)->*F)(static_cast<X&&>(x)...);
    }
};
// Since C++17 noexcept is part of a function's type, so without these forms a noexcept member
// would match no specialization.
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...) const> {};

// A free function taking the owner first.
template <class C, class R, class... A> struct Callable<R (*)(C*, A...)> {
    using Class = C;
    using Result = R;
    using Args = TypeList<A...>;
    static constexpr unsigned arity = sizeof...(A);
    template <auto F, class... X> static R call(DvObject* owner, X&&... x) {
        // The owner is passed as the first argument and isn't part of Args, so arity means the
        // same as for a member function.
        return F(static_cast<C*>(owner), static_cast<X&&>(x)...);
    }
};
template <class C, class R, class... A>
struct Callable<R (*)(C*, A...) noexcept> : Callable<R (*)(C*, A...)> {};

// Gives void for an empty list, so a factory can ask for the first parameter's type before it has
// looked at arity.
template <class L> struct FirstArg { using type = void; };
template <class A0, class... A> struct FirstArg<TypeList<A0, A...>> { using type = A0; };

enum class Kind { U8, U16, U32, U64, F32, F64, Object, String, CString, Aggregate, None };

// Sorts property types by the signature their accessors share. Signed and unsigned types of one
// width fall together because only the bits travel: an s8 of -1 passes as the u8 255 and comes
// back as -1.
constexpr Kind kindOf(PropertyType type) {
    switch (type) {
    case PropertyType::Bool:
    case PropertyType::U8:
    case PropertyType::S8:
        return Kind::U8;
    case PropertyType::U16:
    case PropertyType::S16:
        return Kind::U16;
    case PropertyType::U32:
    case PropertyType::S32:
        return Kind::U32;
    case PropertyType::U64:
    case PropertyType::S64:
        return Kind::U64;
    case PropertyType::F32:
        return Kind::F32;
    case PropertyType::F64:
        return Kind::F64;
    case PropertyType::Class:
    case PropertyType::ClassRef:
        return Kind::Object;
    case PropertyType::String:
        return Kind::String;
    case PropertyType::CString:
        return Kind::CString;
    case PropertyType::Undefined:
    case PropertyType::Event:
    case PropertyType::Group:
    case PropertyType::PageBegin:
    case PropertyType::PageEnd:
    case PropertyType::Event32:
    case PropertyType::Array:
    case PropertyType::GroupEnd:
    case PropertyType::EnumList:
        // These entries have no value accessor, and propertyGetter and propertySetter refuse them
        // at compile time. Event functions go through propertyEvent, which doesn't ask for a kind.
        return Kind::None;
    default:
        // A type not listed above lands here, custom types included. A new scalar type therefore
        // needs its own case, or its accessors get the void pointer signature.
        return Kind::Aggregate;
    }
}

// Has no definition for Aggregate or None; the factories name it only in an if constexpr branch
// that is dropped for aggregates.
template <Kind K> struct ScalarOf;
template <> struct ScalarOf<Kind::U8> { using type = u8; };
template <> struct ScalarOf<Kind::U16> { using type = u16; };
template <> struct ScalarOf<Kind::U32> { using type = u32; };
template <> struct ScalarOf<Kind::U64> { using type = u64; };
template <> struct ScalarOf<Kind::F32> { using type = f32; };
template <> struct ScalarOf<Kind::F64> { using type = f64; };
template <> struct ScalarOf<Kind::Object> { using type = DvObject*; };
template <> struct ScalarOf<Kind::String> { using type = const char*; };
template <> struct ScalarOf<Kind::CString> { using type = const char*; };

// Bytes of one aggregate value (0: any size, for custom types).
constexpr unsigned aggregateSize(PropertyType type) {
    // The sizes are those of the stored value, padding included: Vector3 takes 16 bytes but Float3
    // takes 12, so a 12-byte struct offered for a Vector3 entry doesn't compile.
    switch (type) {
    case PropertyType::Color:
    case PropertyType::RangeU16:
    case PropertyType::PlaneXZ:
        return 4;
    case PropertyType::Point:
    case PropertyType::Size:
    case PropertyType::Time:
    case PropertyType::Float2:
    case PropertyType::EaseCurve:
    case PropertyType::Range:
    case PropertyType::RangeF:
    case PropertyType::Variable:
    case PropertyType::Vector2:
    case PropertyType::PointF:
    case PropertyType::SizeF:
        return 8;
    case PropertyType::Float3:
        return 12;
    case PropertyType::Rect:
    case PropertyType::Vector3:
    case PropertyType::Vector4:
    case PropertyType::Quaternion:
    case PropertyType::Float4:
    case PropertyType::Plane:
    case PropertyType::Sphere:
    case PropertyType::RayY:
    case PropertyType::RectF:
        return 16;
    case PropertyType::Line:
    case PropertyType::LineSegment:
    case PropertyType::Ray:
    case PropertyType::Aabb:
    case PropertyType::Ellipsoid:
    case PropertyType::Cone:
    case PropertyType::Torus:
    case PropertyType::Rect3d:
        return 32;
    case PropertyType::Float3x3:
        return 36;
    case PropertyType::Capsule:
    case PropertyType::Cylinder:
    case PropertyType::Triangle:
    case PropertyType::Float4x3:
    case PropertyType::Float3x4:
    case PropertyType::Matrix33:
    case PropertyType::Rect3dXZ:
    case PropertyType::Oscillator:
        return 48;
    case PropertyType::Matrix44:
    case PropertyType::Float4x4:
    case PropertyType::HermiteCurve:
        return 64;
    case PropertyType::Obb:
        return 80;
    case PropertyType::LineSegment4:
    case PropertyType::Aabb4:
        return 96;
    case PropertyType::Rect3dCollision:
        return 160;
    case PropertyType::Property:
        return sizeof(DvProperty);
    default:
        // Zero turns the size check off in checkAggregate, so a type missing from this list is
        // accepted at whatever size the function uses.
        return 0;
    }
}

template <class T> inline constexpr bool kAlwaysFalse = false;

// Converts a getter's result to the scalar that the signature returns. R is deduced as a reference
// only when the getter returned an lvalue, which the DvString check below relies on.
template <class V, class R> V toScalar(R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, DvObject*>) {
        return static_cast<DvObject*>(r);
    } else if constexpr (std::is_same_v<V, const char*>) {
        if constexpr (std::is_same_v<D, DvString>) {
            // Only the character pointer leaves this function. A DvString returned by value would
            // be destroyed before the caller could read the text, so the getter must return a
            // reference to a string that outlives the call.
            static_assert(std::is_reference_v<R>, "a text getter must not return a temporary DvString");
            return r.text();
        } else {
            return r;
        }
    } else {
        static_assert(std::is_arithmetic_v<D> || std::is_enum_v<D>, "the getter's result is not a number");
        // Equal sizes keep a value from being cut or widened unnoticed: a u16 getter on a U32
        // entry is refused, an s32 one is accepted. bool is let through at every width since it
        // can only become 0 or 1.
        static_assert(sizeof(D) == sizeof(V) || std::is_same_v<D, bool>,
                      "the getter's result does not have the size of the property type");
        // This converts the value, it doesn't reinterpret the bits: an s32 getter returning 5 on
        // an F32 entry yields 5.0f.
        return static_cast<V>(r);
    }
}

// A setter that takes a number by const reference gets the number by value here: a reference
// would outlive the converted temporary.
template <class P>
using ScalarArgument =
    std::conditional_t<std::is_arithmetic_v<std::remove_cvref_t<P>> || std::is_enum_v<std::remove_cvref_t<P>>,
                       std::remove_cvref_t<P>, P>;

// The reverse of toScalar: turns the value from the fixed signature into what the setter's first
// parameter P accepts.
template <class P, class V> ScalarArgument<P> fromScalar(V v) {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<V, DvObject*>) {
        // Downcasts to the setter's pointer type without a run-time check, so the caller must pass
        // an object of that class; null stays null.
        return static_cast<D>(v);
    } else if constexpr (std::is_same_v<V, const DvString*>) {
        // A String setter may take the characters, the DvString by pointer, or the DvString by
        // reference or value. The first and last forms dereference v, so it must not be null for
        // them.
        if constexpr (std::is_pointer_v<D>) {
            if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, char>)
                return v->text();
            else
                return v;
        } else {
            return *v;
        }
    } else if constexpr (std::is_same_v<V, const char*>) {
        return v;
    } else if constexpr (std::is_same_v<D, bool>) {
        // Any nonzero value counts as true, so 2 sets true. This branch comes before the size
        // check, so a bool parameter fits an entry of every width.
        return v != 0;
    } else {
        static_assert(std::is_arithmetic_v<D> || std::is_enum_v<D>, "the setter's parameter is not a number");
        static_assert(sizeof(D) == sizeof(V),
                      "the setter's parameter does not have the size of the property type");
        return static_cast<D>(v);
    }
}

// Called before a void pointer is cast to or from T, as the types can no longer be compared after
// that. DvProperty alone is excused from being trivially copyable.
template <PropertyType Type, class T> constexpr void checkAggregate() {
    constexpr unsigned size = aggregateSize(Type);
    static_assert(size == 0 || sizeof(T) == size, "the value does not have the size of the property type");
    static_assert(std::is_trivially_copyable_v<T> || Type == PropertyType::Property,
                  "aggregate values are copied as bytes");
}

} // namespace property_detail

// Fn must name one function; an overloaded name needs a cast that selects the overload. Each
// combination of Type and Fn yields its own accessor.
template <PropertyType Type, auto Fn> PropertyFunction propertyGetter() {
    using namespace property_detail;
    using K = Callable<decltype(Fn)>;
    using R = typename K::Result;
    constexpr Kind kind = kindOf(Type);
    static_assert(kind != Kind::None, "this property type has no value");
    if constexpr (kind != Kind::Aggregate) {
        using V = typename ScalarOf<kind>::type;
        static_assert(K::arity <= 1, "a getter takes at most the element index");
        V(*f)
        (DvObject*, u32) = [](DvObject* owner, u32 index) -> V {
            // The signature carries an index in either case; a getter without parameters simply
            // doesn't receive it.
            if constexpr (K::arity == 0) {
                (void)index;
                return toScalar<V>(K::template call<Fn>(owner));
            } else {
                return toScalar<V>(K::template call<Fn>(owner, index));
            }
        };
        return reinterpret_cast<PropertyFunction>(f);
    } else {
        using A0 = typename FirstArg<typename K::Args>::type;
        // True for a getter shaped like T* get(T* out), const ignored, where the returned and the
        // first parameter's pointee agree. With no parameters A0 is void, so the test is false and
        // the result is treated as a value or reference.
        constexpr bool fillsScratch = std::is_pointer_v<R> && std::is_pointer_v<A0> &&
                                      std::is_same_v<std::remove_cv_t<std::remove_pointer_t<R>>,
                                                     std::remove_cv_t<std::remove_pointer_t<A0>>>;
        const void* (*f)(DvObject*, void*, u32) = [](DvObject* owner, void* scratch,
                                                     u32 index) -> const void* {
            if constexpr (fillsScratch) {
                using T = std::remove_cv_t<std::remove_pointer_t<R>>;
                checkAggregate<Type, T>();
                static_assert(K::arity <= 2, "a getter takes the scratch buffer and at most the index");
                if constexpr (K::arity == 1) {
                    (void)index;
                    // The getter's own return value is passed on, not scratch, so it may fill the
                    // buffer or point elsewhere.
                    return K::template call<Fn>(owner, static_cast<T*>(scratch));
                } else {
                    return K::template call<Fn>(owner, static_cast<T*>(scratch), index);
                }
            } else {
                using T = std::remove_cvref_t<R>;
                checkAggregate<Type, T>();
                static_assert(K::arity <= 1, "a getter returning its value takes at most the index");
                // A reference result is handed out by address with no copy, leaving scratch
                // untouched. The pointer is good only while the referenced object lives.
                if constexpr (std::is_lvalue_reference_v<R>) {
                    (void)scratch;
                    if constexpr (K::arity == 0) {
                        (void)index;
                        return &K::template call<Fn>(owner);
                    } else {
                        return &K::template call<Fn>(owner, index);
                    }
                } else {
                    // A result by value needs somewhere to live after the return, so scratch must
                    // be aligned for T and have room for it.
                    T* out = static_cast<T*>(scratch);
                    if constexpr (K::arity == 0) {
                        (void)index;
                        *out = K::template call<Fn>(owner);
                    } else {
                        *out = K::template call<Fn>(owner, index);
                    }
                    return out;
                }
            }
        };
        return reinterpret_cast<PropertyFunction>(f);
    }
}

template <PropertyType Type, auto Fn> PropertyFunction propertySetter() {
    using namespace property_detail;
    using K = Callable<decltype(Fn)>;
    using P = typename FirstArg<typename K::Args>::type;
    constexpr Kind kind = kindOf(Type);
    static_assert(kind != Kind::None, "this property type has no value");
    static_assert(K::arity == 1 || K::arity == 2, "a setter takes the value and at most the element index");
    if constexpr (kind != Kind::Aggregate) {
        using V = std::conditional_t<kind == Kind::String, const DvString*, typename ScalarOf<kind>::type>;
        void (*f)(DvObject*, V, u32) = [](DvObject* owner, V value, u32 index) {
            if constexpr (K::arity == 1) {
                (void)index;
                // A setter's return value, if it has one, is discarded.
                K::template call<Fn>(owner, fromScalar<P>(value));
            } else {
                K::template call<Fn>(owner, fromScalar<P>(value), index);
            }
        };
        return reinterpret_cast<PropertyFunction>(f);
    } else {
        void (*f)(DvObject*, const void*, u32) = [](DvObject* owner, const void* value, u32 index) {
            if constexpr (std::is_pointer_v<P>) {
                using T = std::remove_cv_t<std::remove_pointer_t<P>>;
                checkAggregate<Type, T>();
                // The value stays const, so a setter whose parameter is a pointer to non-const
                // doesn't compile.
                const T* v = static_cast<const T*>(value);
                if constexpr (K::arity == 1) {
                    (void)index;
                    K::template call<Fn>(owner, v);
                } else {
                    K::template call<Fn>(owner, v, index);
                }
            } else {
                using T = std::remove_cvref_t<P>;
                checkAggregate<Type, T>();
                // Binds to the caller's memory without copying, so value must be non-null and
                // aligned for T. A setter that takes a reference must copy what it wants to keep.
                const T& v = *static_cast<const T*>(value);
                if constexpr (K::arity == 1) {
                    (void)index;
                    K::template call<Fn>(owner, v);
                } else {
                    K::template call<Fn>(owner, v, index);
                }
            }
        };
        return reinterpret_cast<PropertyFunction>(f);
    }
}

namespace property_detail {

// Picks the value's type out of a set(index, value) parameter list.
template <class L> struct SecondArg { using type = void; };
template <class A0, class A1, class... A> struct SecondArg<TypeList<A0, A1, A...>> { using type = A1; };

// Folds the index into a free function that takes only the owner, the shape Callable's
// free-function form accepts. Result is kept as declared, so a getter returning a reference still
// avoids the copy.
template <auto Get, u32 Index>
typename Callable<decltype(Get)>::Result getAt(typename Callable<decltype(Get)>::Class* owner) {
    return (owner->*Get)(Index);
}

// Swaps the order: the wrapper offers the value right after the owner, as propertySetter expects,
// and passes the fixed index first to the member function.
template <auto Set, u32 Index>
void setAt(typename Callable<decltype(Set)>::Class* owner,
           typename SecondArg<typename Callable<decltype(Set)>::Args>::type value) {
    (owner->*Set)(Index, value);
}

} // namespace property_detail

// Accessors of element `Index` of a value the owner reads as get(index) and writes as
// set(index, value), for an entry of its own per element (a band, a group, a mode).
template <PropertyType Type, auto Get, u32 Index> PropertyFunction propertyGetterAt() {
    // With Index 3 the accessor calls get(3) on the owner. The wrapper has arity 0, so the index
    // the caller passes at run time is ignored.
    return propertyGetter<Type, &property_detail::getAt<Get, Index>>();
}
template <PropertyType Type, auto Set, u32 Index> PropertyFunction propertySetterAt() {
    return propertySetter<Type, &property_detail::setAt<Set, Index>>();
}

// The element count of an accessor `Array` entry.
template <auto Fn> PropertyFunction propertyCountGetter() {
    using K = property_detail::Callable<decltype(Fn)>;
    static_assert(K::arity == 0 && std::is_integral_v<typename K::Result>, "a count getter takes nothing");
    u32 (*f)(DvObject*) = [](DvObject* owner) -> u32 {
        // Counts of other integer types are converted to u32, so the count must be non-negative
        // and fit in 32 bits.
        return static_cast<u32>(K::template call<Fn>(owner));
    };
    return reinterpret_cast<PropertyFunction>(f);
}

// Gives an accessor `Array` entry `n` elements.
template <auto Fn> PropertyFunction propertyResizer() {
    using K = property_detail::Callable<decltype(Fn)>;
    static_assert(K::arity == 1, "a resize function takes the new count");
    // The count reaches the function through an implicit conversion to its parameter type, and its
    // result is discarded.
    void (*f)(DvObject*, u32) = [](DvObject* owner, u32 n) { K::template call<Fn>(owner, n); };
    return reinterpret_cast<PropertyFunction>(f);
}

// The function of an "event" (no argument) or "event32" (the entry's argument) entry.
template <auto Fn> PropertyFunction propertyEvent() {
    using K = property_detail::Callable<decltype(Fn)>;
    static_assert(K::arity <= 1, "an event function takes at most its 32-bit argument");
    // Both event forms share this signature, so a caller passes an argument even when the function
    // takes none, and it is dropped here.
    void (*f)(DvObject*, u32) = [](DvObject* owner, u32 argument) {
        if constexpr (K::arity == 0) {
            (void)argument;
            K::template call<Fn>(owner);
        } else {
            K::template call<Fn>(owner, argument);
        }
    };
    return reinterpret_cast<PropertyFunction>(f);
}
