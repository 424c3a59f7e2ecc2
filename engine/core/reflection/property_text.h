#pragma once

#include "engine/core/reflection/property.h"

// The text form of property values, as the XML object files carry them: each value is a set of named
// fields ("value"; "x", "y", "z"; "m00" ... "m33" ...) with numbers written and read by the "C" rules
// whatever the locale.
//
// Types with a value text form: every numbered value type except "class", "classref", "property",
// "propertylist" (object and entry references, which only the serializer can resolve), custom types
// (their handler's texts), and the types that have no text form at all (the structural types,
// "float3x3", "float4x3", "float4x4", "float3x4" and "enumlist").

// The fields of one value. The texts point into the object (or at the entry's own string) and stay
// valid while it lives and the value is unchanged.
class PropertyValueText {
public:
    static constexpr u32 kMaxFields = 24;

    u32 count() const { return mCount; }
    const PropertyTextPair* pairs() const { return mPairs; }
    const PropertyTextPair& operator[](u32 i) const { return mPairs[i]; }
    // The text of the field named `label`, or null.
    const char* find(const char* label) const;

    void clear() {
        mCount = 0;
        mUsed = 0;
    }
    // Appends a field (up to kMaxFields); `text` is copied when `copy` is set, else kept as a pointer.
    void add(const char* label, const char* text, bool copy = true);

private:
    PropertyTextPair mPairs[kMaxFields] = {};
    u32 mCount = 0;
    u32 mUsed = 0;
    char mBuffer[2048];
};

bool propertyTypeHasValueText(u32 type);

// The text form of the entry's element at mIndex, replacing `out`'s fields. False, with no fields, for
// a type without a value text form and for a "time" that has no local calendar fields (its year past
// the s32 range, or beyond what the C library breaks down).
bool propertyValueToText(const DvProperty& property, PropertyValueText& out);

// Sets the entry's element at mIndex from fields found by label; a missing field reads as an empty
// text, so as 0 (and "bool" as false). Integers are decimal (with an optional sign), floats decimal or
// exponent forms, each with optional surrounding blanks. False, with nothing stored, for a type
// without a value text form and when a text is not a number of its field's kind or is out of the
// field's range, or (for a "time") the fields name no time the C library can place.
bool propertyValueFromText(DvProperty& property, const PropertyTextPair* fields, u32 count);
