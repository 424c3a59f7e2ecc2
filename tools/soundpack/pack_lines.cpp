#include "tools/soundpack/pack_lines.h"

#include "engine/core/classes/object.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/tables/sound_bank.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace soundpack {

bool splitLines(const std::string& text, std::vector<Record>& records, LineError& error) {
    u32 number = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        Record record;
        record.line = number;
        for (size_t at = 0; at < line.size();) {
            const size_t first = line.find_first_not_of(" \t\r", at);
            if (first == std::string_view::npos)
                break;
            size_t last = line.find_first_of(" \t\r", first);
            if (last == std::string_view::npos)
                last = line.size();
            const std::string token(line.substr(first, last - first));
            at = last;
            if (record.word.empty()) {
                record.word = token;
                continue;
            }
            const size_t equals = token.find('=');
            if (equals == std::string::npos) {
                if (!record.path.empty())
                    return error.fail(number, "a second path \"" + token + "\"");
                record.path = token;
                continue;
            }
            const std::string name = token.substr(0, equals);
            if (name.empty())
                return error.fail(number, "\"" + token + "\" names no field");
            for (const auto& field : record.fields) {
                if (field.first == name)
                    return error.fail(number, "the field " + name + " is given twice");
            }
            record.fields.emplace_back(name, token.substr(equals + 1));
        }
        if (!record.word.empty())
            records.push_back(std::move(record));
        if (end == text.size())
            break;
    }
    return true;
}

// Removes the field `name` from `record` into `value`; false when it is not there.
bool takeField(Record& record, const char* name, std::string& value) {
    for (auto it = record.fields.begin(); it != record.fields.end(); ++it) {
        if (it->first == name) {
            value = it->second;
            record.fields.erase(it);
            return true;
        }
    }
    return false;
}

bool takeLines(std::vector<Record>& records, const char* table, const std::vector<LineKind>& kinds,
               bool pathless, LineError& error) {
    for (Record& record : records) {
        if (pathless && !refusePath(record, error))
            return false;
        const LineKind* kind = nullptr;
        for (const LineKind& k : kinds)
            if (record.word == k.word)
                kind = &k;
        if (kind == nullptr) {
            std::string words;
            for (const LineKind& k : kinds)
                words += std::string(words.empty() ? "" : ", ") + k.word;
            return error.fail(record.line,
                              "\"" + record.word + "\" is no line of " + table + " (" + words + ")");
        }
        if (!kind->take(record))
            return false;
    }
    return true;
}

namespace {

void typeRange(FieldType type, s64& min, s64& max) {
    switch (type) {
    case FieldType::U8:
        min = 0, max = 0xFF;
        break;
    case FieldType::S8:
        min = -128, max = 127;
        break;
    case FieldType::U16:
        min = 0, max = 0xFFFF;
        break;
    case FieldType::S16:
        min = -32768, max = 32767;
        break;
    case FieldType::U32:
        min = 0, max = 0xFFFFFFFFll;
        break;
    case FieldType::S32:
        min = -2147483648ll, max = 2147483647ll;
        break;
    case FieldType::F32:
        min = max = 0;
        break;
    }
}

// A whole number in [min, max]: decimal with an optional '-', or hex after "0x" when min is 0.
bool parseWhole(std::string_view text, s64 min, s64 max, s64& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    s64 parsed = 0;
    std::from_chars_result result{};
    if (min >= 0 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        u64 hex = 0;
        result = std::from_chars(first + 2, last, hex, 16);
        if (result.ec != std::errc() || hex > u64(max) || first + 2 == last)
            return false;
        parsed = static_cast<s64>(hex);
    } else {
        result = std::from_chars(first, last, parsed);
    }
    if (result.ec != std::errc() || result.ptr != last || text.empty() || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool parseReal(std::string_view text, f32& value) {
    f32 parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

void storeWhole(u8* at, FieldType type, s64 value) {
    switch (type) {
    case FieldType::U8:
    case FieldType::S8:
        *at = static_cast<u8>(value);
        break;
    case FieldType::U16:
    case FieldType::S16: {
        const u16 v = static_cast<u16>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default: {
        const u32 v = static_cast<u32>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    }
}

u32 typeBytes(FieldType type) {
    return type == FieldType::U8 || type == FieldType::S8     ? 1
           : type == FieldType::U16 || type == FieldType::S16 ? 2
                                                              : 4;
}

} // namespace

// Sets the record's fields in `target` by `specs`; false (with the line's error) for a name the
// record does not have or a value that does not fit.
bool applyFields(const Record& record, std::span<const FieldSpec> specs, void* target, LineError& error) {
    for (const auto& [name, value] : record.fields) {
        const FieldSpec* spec = nullptr;
        for (const FieldSpec& s : specs) {
            if (name == s.name)
                spec = &s;
        }
        if (!spec)
            return error.fail(record.line, "a " + record.word + " line has no field " + name);
        s64 min = spec->min, max = spec->max;
        if (min == 0 && max == 0)
            typeRange(spec->type, min, max);
        std::vector<std::string_view> items;
        std::string_view rest = value;
        for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest = rest.substr(comma + 1))
            items.push_back(rest.substr(0, comma));
        items.push_back(rest);
        const std::string wants =
            spec->type == FieldType::F32
                ? "a number"
                : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        if (items.size() != spec->count)
            return error.fail(record.line, std::string(spec->name) + " takes " + std::to_string(spec->count) +
                                               (spec->count == 1 ? " value" : " values separated by ','") +
                                               ", not \"" + value + "\"");
        u8* at = static_cast<u8*>(target) + spec->offset;
        for (std::string_view item : items) {
            if (spec->type == FieldType::F32) {
                f32 real = 0;
                if (!parseReal(item, real))
                    return error.fail(record.line, std::string(spec->name) + " wants " + wants + ", not \"" +
                                                       std::string(item) + "\"");
                std::memcpy(at, &real, 4);
            } else {
                s64 whole = 0;
                if (!parseWhole(item, min, max, whole))
                    return error.fail(record.line, std::string(spec->name) + " wants " + wants + ", not \"" +
                                                       std::string(item) + "\"");
                storeWhole(at, spec->type, whole);
            }
            at += typeBytes(spec->type);
        }
    }
    return true;
}

// The class id of the sound-source class `name`.
bool sourceClassId(u32 line, const std::string& name, u32& id, LineError& error) {
    const DvDTI* dti = DvDTI::findByName(name.c_str(), &rSoundSource::sDTI);
    if (!dti || !isSoundSourceClass(dti))
        return error.fail(line, "\"" + name + "\" is no sound-source class");
    id = dti->id();
    return true;
}

bool checkPath(const Record& record, u32 capacity, bool required, LineError& error) {
    if (required && record.path.empty())
        return error.fail(record.line, "a " + record.word + " line names its resource path");
    if (record.path.size() >= capacity)
        return error.fail(record.line, "the path \"" + record.path + "\" is longer than " +
                                           std::to_string(capacity - 1) + " characters");
    return true;
}

bool refusePath(const Record& record, LineError& error) {
    if (record.path.empty())
        return true;
    return error.fail(record.line, "\"" + record.path + "\" is no field (name=value)");
}

bool checkLink(u32 line, const char* field, s32 index, size_t count, LineError& error) {
    if (index == -1 || (index >= 0 && size_t(index) < count))
        return true;
    return error.fail(line, std::string(field) + " " + std::to_string(index) + " is past the " +
                                std::to_string(count) + " there are");
}

std::vector<const char*> pointersOf(const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    return pointers;
}

} // namespace soundpack
