#pragma once

// What every table text shares: its lines as records, the loop that hands each line to the kind of
// its word, fields by name into a record's bytes, and the checks of paths and links.

#include "port/sys/types.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace soundpack {

// One line of the text: the record word, an optional path (the one token without '='), and its
// fields in their order.
struct Record {
    u32 line = 0;
    std::string word;
    std::string path;
    std::vector<std::pair<std::string, std::string>> fields;
};

class LineError {
public:
    explicit LineError(const std::string& textName) : mTextName(textName) {}
    bool fail(u32 line, const std::string& message) {
        mMessage = mTextName + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    // A message about the whole text (it already names it).
    bool failWhole(const std::string& message) {
        mMessage = message;
        return false;
    }
    const std::string& message() const { return mMessage; }

private:
    std::string mTextName;
    std::string mMessage;
};

// The lines of `text` that hold a word, '#' starting a comment.
bool splitLines(const std::string& text, std::vector<Record>& records, LineError& error);

// Removes the field `name` from `record` into `value`; false when it is not there.
bool takeField(Record& record, const char* name, std::string& value);

// One kind of line a table takes: its word and what it does with such a line.
struct LineKind {
    const char* word;
    std::function<bool(Record&)> take;
};

// Hands every record to the kind of its word, in order; a word no kind has fails its line, naming
// `table` and the words it takes. With `pathless`, a line that gives a path fails first.
bool takeLines(std::vector<Record>& records, const char* table, const std::vector<LineKind>& kinds,
               bool pathless, LineError& error);

// ---- Fields

enum class FieldType { U8, S8, U16, S16, U32, S32, F32 };

struct FieldSpec {
    const char* name;
    u32 offset;
    FieldType type;
    u32 count;            // array fields take that many numbers, separated by ','
    s64 min = 0, max = 0; // both 0: the type's own range
};

#define SP_FIELD(Type, field, type)                                                                          \
    { #field, offsetof(Type, field), FieldType::type, 1 }
#define SP_ARRAY(Type, field, type, n)                                                                       \
    { #field, offsetof(Type, field), FieldType::type, n }

// Sets the record's fields in `target` by `specs`; false (with the line's error) for a name the
// record does not have or a value that does not fit.
bool applyFields(const Record& record, std::span<const FieldSpec> specs, void* target, LineError& error);

// A record of the file and the line it came from.
template <typename Row> struct Lined {
    Row row;
    u32 line;
};

template <typename Row> std::vector<Row> rowsOf(const std::vector<Lined<Row>>& lined) {
    std::vector<Row> rows;
    for (const auto& l : lined)
        rows.push_back(l.row);
    return rows;
}

// The class id of the sound-source class `name`.
bool sourceClassId(u32 line, const std::string& name, u32& id, LineError& error);

bool checkPath(const Record& record, u32 capacity, bool required, LineError& error);

bool refusePath(const Record& record, LineError& error);

bool checkLink(u32 line, const char* field, s32 index, size_t count, LineError& error);

std::vector<const char*> pointersOf(const std::vector<std::string>& texts);

} // namespace soundpack
