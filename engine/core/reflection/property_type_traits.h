#pragma once

// What each numbered property type is, in one table (property_types.cpp): its name and sizes, how
// one value is got from and set into an entry, how the binary object format carries an element and
// which fields its text form has. Copying, the binary writer and reader and the text forms all work
// from this table. Engine core only: the rest of the engine goes through DvProperty.

#include "engine/core/math/math_types.h"
#include "engine/core/reflection/property.h"

// The widest value a codec moves ("rect3d_collision"), and the alignment of its buffers.
inline constexpr u32 kMaxPropertyValueBytes = 160;
inline constexpr u32 kPropertyValueAlignment = 16;

// One value of a type as its typed getter gives it and its setter takes it. For the types the binary
// format encodes, these bytes are the element's encoding.
struct PropertyValueCodec {
    u32 size; // bytes of the value
    void (*get)(const DvProperty& entry, void* value);
    void (*set)(DvProperty& entry, const void* value);
};

// How the binary object format carries one element.
enum class PropertyEncoding : u8 {
    None,   // nothing: the structural types, "undefined", "enumlist"
    Object, // "class", "classref": a nested object record
    Text,   // "string", "cstring": the characters and a NUL
    Entry,  // "property", "propertylist": the owner's reference word, the type byte, the name
    Number, // the codec's value, with the writer's typed writes
    Bytes,  // the codec's value, as its bytes
    Raw,    // no encoding of its own: a direct field's bytes; an accessor's value when it has a codec
};

// One field of a text form, over a record of bytes.
enum class PropertyTextKind : u8 {
    Bool, // 1 byte, "true" or "false"; anything but "true" reads as false
    U8,
    S8,
    U16,
    S16,
    U32,
    S32,
    U64,
    S64,
    Float,            // f32, six decimals
    FineFloat,        // f32, twenty decimals
    Double,           // f64, six decimals
    Byte,             // 1 byte, written in decimal, read as an s32 whose low byte is kept
    NegatedFineFloat, // f32 whose negation is the text, twenty decimals
    Text,             // a pointer to the text, taken as it is
    VariableBits,     // u32 / s32 / f32 (twenty decimals) by the type word at offset 0; none otherwise
};

struct PropertyTextField {
    const char* label;
    u16 offset; // bytes into the record
    PropertyTextKind kind;
};

// The fields of a type's text form. They lie over the value itself, unless toRecord and fromRecord
// turn it into a record of the fields and back (derived values, checks). A form that has fromRecord
// only reads its fields over the value and then adjusts it.
struct PropertyTextForm {
    const PropertyTextField* fields;
    u32 count;
    // False: the value has no text (a time the calendar cannot show).
    bool (*toRecord)(const void* value, void* record);
    // False: the fields name no value of the type.
    bool (*fromRecord)(const void* record, void* value);
};

struct PropertyTypeTraits {
    PropertyType type;
    const char* name;                // in files
    u32 elementSize;                 // in the binary format's descriptors
    u32 stride;                      // bytes of one value in memory (0: not laid out by index)
    PropertyEncoding encoding;       // in the binary format
    const PropertyValueCodec* codec; // what copyValueFrom copies through; null: not copied
    const PropertyTextForm* text;    // null: no value text form
};

// The row of a numbered type (0 to 73), null for any other number.
const PropertyTypeTraits* propertyTypeTraits(u32 type);

// How the binary format carries a type number; numbers past the table carry nothing of their own.
inline PropertyEncoding propertyEncodingOf(u32 type) {
    const PropertyTypeTraits* traits = propertyTypeTraits(type);
    return traits ? traits->encoding : PropertyEncoding::None;
}
// "class" and "classref": a nested object.
inline bool isObjectType(u32 type) {
    return propertyEncodingOf(type) == PropertyEncoding::Object;
}
// "property" and "propertylist": a reference to another object's entry.
inline bool isEntryType(u32 type) {
    return propertyEncodingOf(type) == PropertyEncoding::Entry;
}

// The matrix layouts ("matrix44", "float4x4", "hermitecurve", "float3x3", "float4x3", "float3x4",
// "matrix33") from and into their 4x4 form; `layout` has the type's stride. Any other type: the
// identity, and nothing stored (property_conversions.cpp).
Matrix44 matrixFromLayout(u32 type, const void* layout);
void matrixToLayout(u32 type, const Matrix44& m, void* layout);
