// The text form of values: each type's fields (property_types.cpp) written and read by the "C"
// rules.
#include "engine/core/reflection/property_text.h"

#include "engine/core/reflection/property_type_traits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using K = PropertyTextKind;

// ---- formatting ("%u", "%d", "%f", "%.20lf") ----

class Writer {
public:
    // Keeps a reference, so `out` must outlive the writer.
    explicit Writer(PropertyValueText& out) : mOut(out) {}

    void u(const char* label, u64 v) {
        // Room for the longest 64-bit number, 20 characters, and the terminator. to_chars writes
        // no terminator, so one place is held back and the zero is stored at the end it returns.
        char text[24];
        *std::to_chars(text, text + sizeof text - 1, v).ptr = 0;
        mOut.add(label, text);
    }
    void d(const char* label, s64 v) {
        char text[24];
        *std::to_chars(text, text + sizeof text - 1, v).ptr = 0;
        mOut.add(label, text);
    }
    // Fixed notation with `precision` decimals, as "%f" (6) and "%.20lf" (20) give it.
    void f(const char* label, f64 v, int precision) {
        // The largest f64 has 309 digits before the point; with a sign, the point and 20 decimals
        // that makes 331 characters.
        char text[400];
        *std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, precision).ptr = 0;
        mOut.add(label, text);
    }
    void f6(const char* label, f32 v) { f(label, v, 6); }
    // Twenty decimals keep small values that six would print as zero, such as 1e-10. An f32 of 0.1
    // comes out as 0.10000000149011611938.
    void f20(const char* label, f32 v) { f(label, v, 20); }
    void b(const char* label, bool v) { mOut.add(label, v ? "true" : "false", false); }
    // The text itself, not a copy.
    void text(const char* label, const char* text) { mOut.add(label, text, false); }

private:
    PropertyValueText& mOut;
};

// ---- reading ----

bool isBlank(char c) {
    // A fixed set, so reading does not depend on the current locale as isspace does.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text without surrounding blanks; an empty range reads as 0.
struct Trimmed {
    // Half-open: `last` is one past the final character and need not point at a terminator.
    const char* first;
    const char* last;
};

Trimmed trim(const char* text) {
    // Null reads like an empty text. A text of blanks alone stops at its terminator, which leaves
    // an empty range.
    const char* first = text ? text : "";
    while (isBlank(*first))
        ++first;
    const char* last = first + std::strlen(first);
    while (last > first && isBlank(last[-1]))
        --last;
    return {first, last};
}

// The whole trimmed text must be one decimal number that fits V; on failure `out` is not touched.
template <class V> bool parseInteger(const char* text, V& out) {
    Trimmed t = trim(text);
    if (t.first == t.last) {
        out = 0;
        return true;
    }
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*t.first == '+')
        ++t.first;
    V value{};
    auto [end, error] = std::from_chars(t.first, t.last, value, 10);
    // Rejects leftovers such as "12a" and values out of range for V: "300" fails for u8, and "-1"
    // for every unsigned type.
    if (error != std::errc() || end != t.last)
        return false;
    out = value;
    return true;
}

bool parseDouble(const char* text, f64& out) {
    Trimmed t = trim(text);
    if (t.first == t.last) {
        out = 0.0;
        return true;
    }
    if (*t.first == '+')
        ++t.first;
    f64 value = 0.0;
    // The general format takes both "0.5" and "5e-1".
    auto [end, error] = std::from_chars(t.first, t.last, value, std::chars_format::general);
    if (error != std::errc() || end != t.last)
        return false;
    out = value;
    return true;
}

bool parseFloat(const char* text, f32& out) {
    f64 value;
    if (!parseDouble(text, value))
        return false;
    // A finite number too large for f32, such as 1e39, is refused, while a written infinity passes
    // through.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<f32>::max())
        return false;
    out = static_cast<f32>(value);
    return true;
}

// Looks fields up by label and remembers whether every text read was well formed.
class Reader {
public:
    // Keeps the caller's array without copying it, so the pairs must stay alive while the reader
    // is in use.
    Reader(const PropertyTextPair* fields, u32 count) : mFields(fields), mCount(count) {}

    // The first pair with the label wins. A missing label or null text gives an empty string,
    // which the number readers take as 0 without reporting an error.
    const char* text(const char* label) const {
        for (u32 i = 0; i < mCount; ++i) {
            if (mFields[i].label && std::strcmp(mFields[i].label, label) == 0)
                return mFields[i].text ? mFields[i].text : "";
        }
        return "";
    }
    bool ok() const { return mOk; }

    template <class V> V read(const char* label) {
        V value = 0;
        // One bad field marks the whole read as failed. Reading goes on with 0, and the caller
        // checks ok() at the end.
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
    // Matches "true" exactly, with no trimming or change of case; anything else is false and never
    // counts as malformed.
    bool b(const char* label) const { return std::strcmp(text(label), "true") == 0; }

private:
    const PropertyTextPair* mFields;
    u32 mCount;
    bool mOk = true;
};

// Copied bytewise so that a field may lie at any offset. The caller must keep offset plus size
// inside the record.
template <class V> V load(const u8* record, u32 offset) {
    V v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// V is deduced from the argument, so the type the caller reads decides how many bytes are
// overwritten.
template <class V> void store(u8* record, u32 offset, V v) {
    std::memcpy(record + offset, &v, sizeof v);
}

// Adds at most one pair to the output, taken from the field's offset in the record. parseField is
// its counterpart and must agree with it on each kind.
void formatField(Writer& w, const PropertyTextField& field, const u8* record) {
    const char* label = field.label;
    const u32 at = field.offset;
    switch (field.kind) {
    case K::Bool:
        w.b(label, record[at] != 0);
        break;
    case K::U8:
    // Written alike, but read differently: parseField wraps a Byte and range-checks a U8.
    case K::Byte:
        w.u(label, record[at]);
        break;
    case K::S8:
        w.d(label, load<s8>(record, at));
        break;
    case K::U16:
        w.u(label, load<u16>(record, at));
        break;
    case K::S16:
        w.d(label, load<s16>(record, at));
        break;
    case K::U32:
        w.u(label, load<u32>(record, at));
        break;
    case K::S32:
        w.d(label, load<s32>(record, at));
        break;
    case K::U64:
        w.u(label, load<u64>(record, at));
        break;
    case K::S64:
        w.d(label, load<s64>(record, at));
        break;
    case K::Float:
        w.f6(label, load<f32>(record, at));
        break;
    case K::FineFloat:
        w.f20(label, load<f32>(record, at));
        break;
    case K::Double:
        w.f(label, load<f64>(record, at), 6);
        break;
    case K::NegatedFineFloat:
        // The text shows the opposite sign of the stored value, so -0.5 appears as 0.5; parseField
        // negates it again.
        w.f20(label, -load<f32>(record, at));
        break;
    case K::Text:
        // The record holds a pointer, which is passed on as it is, so the string must outlive the
        // output.
        w.text(label, load<const char*>(record, at));
        break;
    case K::VariableBits: {
        // The word at offset 0 tells how to print the bits: 0 unsigned, 1 signed, 2 float. Bits
        // 0xFFFFFFFF print as 4294967295 under 0 and as -1 under 1; another type word adds no
        // pair.
        const u32 type = load<u32>(record, 0);
        const u32 bits = load<u32>(record, at);
        if (type == 0)
            w.u(label, bits);
        else if (type == 1)
            w.d(label, static_cast<s32>(bits));
        else if (type == 2)
            w.f20(label, std::bit_cast<f32>(bits));
        break;
    }
    }
}

// Stores a value even when its text is malformed, so the record may be used only once the reader's
// ok() has been checked.
void parseField(Reader& r, const PropertyTextField& field, u8* record) {
    const char* label = field.label;
    const u32 at = field.offset;
    switch (field.kind) {
    case K::Bool:
        record[at] = r.b(label) ? 1 : 0;
        break;
    case K::U8:
        store(record, at, r.read<u8>(label));
        break;
    case K::S8:
        store(record, at, r.read<s8>(label));
        break;
    case K::U16:
        store(record, at, r.read<u16>(label));
        break;
    case K::S16:
        store(record, at, r.read<s16>(label));
        break;
    case K::U32:
        store(record, at, r.read<u32>(label));
        break;
    case K::S32:
        store(record, at, r.read<s32>(label));
        break;
    case K::U64:
        store(record, at, r.read<u64>(label));
        break;
    case K::S64:
        store(record, at, r.read<s64>(label));
        break;
    case K::Float:
    case K::FineFloat:
        store(record, at, r.f(label));
        break;
    case K::Double:
        store(record, at, r.f64Field(label));
        break;
    case K::Byte:
        // Read as s32 and cut to its low eight bits: 300 gives 44 and -1 gives 255, where a U8
        // field would fail on both.
        record[at] = static_cast<u8>(r.read<s32>(label) & 0xFF);
        break;
    case K::NegatedFineFloat:
        store(record, at, -r.f(label));
        break;
    case K::Text:
        // Stores a pointer into the caller's text, not the characters, so that text must live
        // until the value has been set.
        store(record, at, r.text(label));
        break;
    case K::VariableBits: {
        // The type word comes first in the form, so it has been read.
        const u32 type = load<u32>(record, 0);
        // Stays 0 for a type word other than 0, 1 or 2; the label is then not looked up.
        u32 bits = 0;
        if (type == 0)
            bits = r.read<u32>(label);
        else if (type == 1)
            bits = static_cast<u32>(r.read<s32>(label));
        else if (type == 2)
            bits = std::bit_cast<u32>(r.f(label));
        store(record, at, bits);
        break;
    }
    }
}

// The row of a type that has a text form, or null.
const PropertyTypeTraits* textTraits(u32 type) {
    const PropertyTypeTraits* traits = propertyTypeTraits(type);
    return traits && traits->text ? traits : nullptr;
}

} // namespace

// Unlike the reader's lookup, a missing label gives null here, so it can be told from an empty
// text.
const char* PropertyValueText::find(const char* label) const {
    for (u32 i = 0; i < mCount; ++i) {
        if (std::strcmp(mPairs[i].label, label) == 0)
            return mPairs[i].text;
    }
    return nullptr;
}

void PropertyValueText::add(const char* label, const char* text, bool copy) {
    // A pair beyond the limit is dropped without a report.
    if (mCount == kMaxFields)
        return;
    if (copy) {
        u32 length = static_cast<u32>(std::strlen(text)) + 1;
        // A text that does not fit is left out whole, never cut short; a shorter one added later
        // may still fit.
        if (mUsed + length > sizeof mBuffer)
            return;
        char* at = mBuffer + mUsed;
        std::memcpy(at, text, length);
        mUsed += length;
        // The pair now points into this object's own buffer and is valid no longer than the
        // object.
        text = at;
    }
    mPairs[mCount++] = {label, text};
}

bool propertyTypeHasValueText(u32 type) {
    return textTraits(type) != nullptr;
}

bool propertyValueToText(const DvProperty& p, PropertyValueText& out) {
    // Cleared before the type is checked, so a failed call leaves no pairs of an earlier value.
    out.clear();
    const PropertyTypeTraits* traits = textTraits(p.type());
    if (!traits)
        return false;
    const PropertyTextForm& form = *traits->text;
    alignas(kPropertyValueAlignment) u8 value[kMaxPropertyValueBytes] = {};
    // The codec is used without a check: a row with a text form must have one too.
    traits->codec->get(p, value);
    alignas(kPropertyValueAlignment) u8 record[kMaxPropertyValueBytes] = {};
    const u8* fields = value;
    // With a toRecord step the field offsets refer to the record it builds, otherwise to the
    // value's own bytes. The step may refuse the value, and then no text is written.
    if (form.toRecord) {
        if (!form.toRecord(value, record))
            return false;
        fields = record;
    }
    Writer w(out);
    for (u32 i = 0; i < form.count; ++i)
        formatField(w, form.fields[i], fields);
    return true;
}

// Fields missing from the input are set to zero or empty instead of keeping their current value,
// so callers must pass the complete set.
bool propertyValueFromText(DvProperty& p, const PropertyTextPair* fields, u32 count) {
    const PropertyTypeTraits* traits = textTraits(p.type());
    if (!traits)
        return false;
    const PropertyTextForm& form = *traits->text;
    // Every field is read first; the value is stored only when all of them were well formed.
    Reader r(fields, count);
    // Zeroed, so bytes that no field covers have a known value when the record is stored.
    alignas(kPropertyValueAlignment) u8 record[kMaxPropertyValueBytes] = {};
    for (u32 i = 0; i < form.count; ++i)
        parseField(r, form.fields[i], record);
    if (!r.ok())
        return false;
    alignas(kPropertyValueAlignment) u8 value[kMaxPropertyValueBytes] = {};
    const u8* stored = record;
    // The reverse of toRecord. It may still refuse fields that were each well formed.
    if (form.fromRecord) {
        if (!form.fromRecord(record, value))
            return false;
        stored = value;
    }
    // The only step that changes the property; each failure above returns with its old value
    // intact.
    traits->codec->set(p, stored);
    return true;
}
