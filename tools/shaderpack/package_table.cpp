/*
 * Reads the text table that describes a shader package, names its objects and proves that its
 * references hold. Parsing turns each line into an object, a fill range or a set of program
 * requests, and leaves the objects sorted by index with a look-up by base name. Naming then gives
 * every object a name with a unique 20-bit hash, fills the index gaps and checks all references at
 * the end, when forward references can be resolved. The first error stops the work, with a message
 * that starts with the table's name and the line number.
 */
#include "tools/shaderpack/package_table.h"

#include "port/gpu/gpu_shader.h"

#include "tools/common/text_fields.h"
#include "tools/shaderpack/name_search.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

namespace shaderpack {

namespace {

constexpr u32 kMaxObjects = 4096; // the handle's 12-bit index

struct KindName {
    const char* text;
    ObjectKind kind;
};

// Object lines and fill lines share these words. The error text in parseObject repeats them, so a
// new kind has to be added in both places.
constexpr KindName kKindNames[] = {
    {"cbuffer", ObjectKind::ConstantBuffer},
    {"value", ObjectKind::Value},
    {"function", ObjectKind::Function},
    {"sampler", ObjectKind::Sampler},
    {"blend", ObjectKind::Blend},
    {"depth", ObjectKind::DepthStencil},
    {"raster", ObjectKind::Rasterizer},
    {"technique", ObjectKind::Technique},
    {"struct", ObjectKind::Structure},
    {"layout", ObjectKind::VertexFormat},
};

// Twelve characters hold any u32, which has at most ten digits. Indices, limits and pass numbers
// are printed with it too, not just line numbers.
std::string lineText(u32 number) {
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), number);
    (void)ec;
    return std::string(digits, end);
}

// Keeps empty parts, so "a,,b" gives three and an empty text gives one. The result is therefore
// never empty, and callers use parts[0] and back() without testing the size.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

// The allowed characters leave out '=', ':', ',', '|' and '-', which the table uses as separators,
// so a name can stand in any field without being split.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 120)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$';
    });
}

// Tells an index from a name wherever a reference is given as text.
bool isDecimal(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One line's reader: fields by key, each taken once, leftovers refused.
class LineFields {
public:
    // Reads the pairs from position `first` on and stops at the first bad one. A constructor
    // cannot return the failure, so the caller must ask failed() or end with finish().
    LineFields(const std::vector<std::string>& fields, size_t first, std::string where)
        : mWhere(std::move(where)) {
        for (size_t i = first; i < fields.size(); ++i) {
            // Only the first '=' splits, so a value may contain more of them. An empty value is
            // accepted here and left to the reader of the field.
            const size_t equals = fields[i].find('=');
            if (equals == std::string::npos || equals == 0) {
                mError = mWhere + "\"" + fields[i] + "\" is not a field=value pair";
                return;
            }
            const std::string key = fields[i].substr(0, equals);
            if (!mValues.emplace(key, fields[i].substr(equals + 1)).second) {
                mError = mWhere + "field \"" + key + "\" given twice";
                return;
            }
        }
    }

    const std::string& error() const { return mError; }
    bool failed() const { return !mError.empty(); }

    // Removes the field it returns. Whatever is still in the map when finish() runs was read by
    // nobody and is refused.
    std::optional<std::string> take(const char* key) {
        auto it = mValues.find(key);
        if (it == mValues.end())
            return std::nullopt;
        std::string value = it->second;
        mValues.erase(it);
        return value;
    }

    // A field that is not given leaves `value` as it was and counts as success, so the caller's
    // initial value serves as the default.
    bool takeNumber(const char* key, u32& value, u32 max) {
        const std::optional<std::string> text = take(key);
        if (!text)
            return true;
        if (!tools::parseDecimalOrHex(*text, value) || value > max)
            return fail(std::string("field ") + key + " \"" + *text + "\" is not a number up to " +
                        lineText(max));
        return true;
    }

    // An absent field leaves `parts` untouched, but "key=" is refused, because splitting an empty
    // value gives one empty item.
    bool takeList(const char* key, std::vector<std::string>& parts) {
        const std::optional<std::string> text = take(key);
        if (!text)
            return true;
        parts = splitAt(*text, ',');
        for (const std::string& part : parts)
            if (part.empty())
                return fail(std::string("field ") + key + " has an empty item");
        return true;
    }

    // Every field whose key starts with `prefix` and goes on with a decimal number: number -> value.
    bool takeNumbered(const std::string& prefix, std::map<u32, std::string>& out) {
        for (auto it = mValues.begin(); it != mValues.end();) {
            const std::string& key = it->first;
            u32 number = 0;
            // "pass1" matches the prefix "pass" with number 1, while a key that goes on with
            // anything but a number stays in the map for finish() to refuse.
            if (key.rfind(prefix, 0) == 0 && key.size() > prefix.size() &&
                tools::parseNumber(key.substr(prefix.size()), number)) {
                out[number] = it->second;
                // erase returns the next iterator, so only the other branch steps forward.
                it = mValues.erase(it);
            } else {
                ++it;
            }
        }
        return true;
    }

    // Refuses fields that the line's kind does not read.
    bool finish() {
        if (failed())
            return false;
        // The map is sorted, so with several unread fields the alphabetically first one is named.
        if (!mValues.empty())
            return fail("field \"" + mValues.begin()->first + "\" does not belong to this line");
        return true;
    }

    // Keeps the first message, since later ones may only follow from it. It returns false so that
    // a caller can report and leave in one statement.
    bool fail(const std::string& message) {
        if (mError.empty())
            mError = mWhere + message;
        return false;
    }

private:
    std::map<std::string, std::string> mValues;
    std::string mWhere;
    std::string mError;
};

// Appends as it goes, so after a failure `values` may hold the numbers before the bad one; the
// callers drop it or stop with an error.
bool parseNumberList(const std::string& text, std::vector<u32>& values) {
    for (const std::string& part : splitAt(text, ',')) {
        u32 value = 0;
        if (!tools::parseDecimalOrHex(part, value))
            return false;
        values.push_back(value);
    }
    return true;
}

// Words of the engine description a state object carries.
u32 descriptionWords(ObjectKind kind) {
    // This is both the size and the limit of a desc field, and it sizes the zeroed description of
    // fillers. Kinds without a description get 0.
    switch (kind) {
    case ObjectKind::Sampler:
        return 8;
    case ObjectKind::DepthStencil:
        return 2;
    case ObjectKind::Blend:
    case ObjectKind::Rasterizer:
        return 4;
    default:
        return 0;
    }
}

// Takes the fields that belong to the object's kind. Fields of other kinds are left alone, and the
// caller's finish() refuses them. References are stored as text because they may name objects on
// later lines.
bool parseKindFields(TableObject& object, LineFields& fields) {
    switch (object.kind) {
    case ObjectKind::ConstantBuffer: {
        std::vector<std::string> members;
        if (!fields.takeList("members", members))
            return false;
        for (const std::string& text : members) {
            const std::vector<std::string> parts = splitAt(text, ':');
            BufferMember member;
            member.name = parts[0];
            // A member without ":registers" keeps the default count of BufferMember. A given count
            // must be 1 to 255.
            if (parts.size() > 2 || !validName(member.name) ||
                (parts.size() == 2 && (!tools::parseNumber(parts[1], member.registers) ||
                                       member.registers == 0 || member.registers > 255)))
                return fields.fail("member \"" + text + "\" is not name[:registers 1-255]");
            object.members.push_back(member);
        }
        if (const std::optional<std::string> text = fields.take("defaults")) {
            for (const std::string& part : splitAt(*text, ',')) {
                f32 value = 0.0f;
                const auto [end, failure] = std::from_chars(part.data(), part.data() + part.size(), value);
                // The number must use up the whole item, so "1.5x" is refused instead of being
                // read as 1.5.
                if (part.empty() || failure != std::errc{} || end != part.data() + part.size())
                    return fields.fail("default \"" + part + "\" is not a number");
                object.bufferDefaults.push_back(value);
            }
            // Four floats to a register: members world:4,tint:1 hold 20, so a 21st default is
            // refused here rather than dropped when the buffer is built.
            u32 words = 0;
            for (const BufferMember& member : object.members)
                words += member.registers * 4;
            if (object.bufferDefaults.size() > words)
                return fields.fail("more defaults than the members hold");
        }
        return true;
    }
    case ObjectKind::Sampler:
    case ObjectKind::Blend:
    case ObjectKind::DepthStencil:
    case ObjectKind::Rasterizer: {
        const u32 words = descriptionWords(object.kind);
        // Starts from zeros so that a short list is allowed: a depth object with desc=5 gets the
        // words 5 and 0.
        object.description.assign(words, 0);
        if (const std::optional<std::string> text = fields.take("desc")) {
            std::vector<u32> values;
            if (!parseNumberList(*text, values) || values.size() > words)
                return fields.fail("desc \"" + *text + "\" is not up to " + lineText(words) + " numbers");
            std::copy(values.begin(), values.end(), object.description.begin());
        }
        return true;
    }
    case ObjectKind::VertexFormat: {
        std::vector<std::string> elements;
        if (!fields.takeList("elements", elements))
            return false;
        if (elements.empty())
            return fields.fail("a vertex format needs elements=name:type:components:offset,...");
        for (const std::string& text : elements) {
            const std::vector<std::string> parts = splitAt(text, ':');
            LayoutElement element;
            // The limits match the bit fields that elementWord packs, where a larger type or
            // component count would spill into its neighbour.
            if (parts.size() != 4 || !validName(parts[0]) || !tools::parseNumber(parts[1], element.type) ||
                !tools::parseNumber(parts[2], element.components) ||
                !tools::parseNumber(parts[3], element.offset) || element.type < 1 || element.type > 14 ||
                element.components < 1 || element.components > 4 || element.offset > 511)
                return fields.fail("element \"" + text +
                                   "\" is not name:type 1-14:components 1-4:offset 0-511");
            element.name = parts[0];
            object.elements.push_back(element);
        }
        return true;
    }
    case ObjectKind::Function: {
        if (const std::optional<std::string> stage = fields.take("stage")) {
            if (*stage == "vertex")
                object.stage = FunctionStage::Vertex;
            else if (*stage == "pixel")
                object.stage = FunctionStage::Pixel;
            else
                return fields.fail("stage \"" + *stage + "\" is not vertex or pixel");
        }
        if (const std::optional<std::string> routine = fields.take("routine")) {
            // "null" is accepted by its name. Any other text must lead to an id above the null
            // routine's, which also refuses a malformed hex id, since routineIdOf returns 0 for
            // it.
            if (*routine != "null" && routineIdOf(*routine) <= port::gpu::kNullRoutineId)
                return fields.fail("routine \"" + *routine +
                                   "\" is not null, test, a utility routine or a routine id");
            object.routine = *routine;
        }
        if (const std::optional<std::string> link = fields.take("link"))
            object.referenceFunction = *link;
        if (!fields.takeList("refs", object.references))
            return false;
        std::vector<std::string> samplers;
        if (!fields.takeList("samplers", samplers))
            return false;
        for (const std::string& text : samplers) {
            const std::vector<std::string> parts = splitAt(text, ':');
            // Both halves must be present; whether they name a sampler and a texture is settled in
            // checkReferences.
            if (parts.size() != 2 || parts[0].empty() || parts[1].empty())
                return fields.fail("sampler \"" + text + "\" is not sampler:texture");
            object.samplers.push_back({parts[0], parts[1]});
        }
        if (!fields.takeList("invsize", object.inverseSizes))
            return false;
        if (const std::optional<std::string> words = fields.take("word")) {
            // Depends on the stage having been read further up. Words belong to options, which
            // have no stage, and makeProgramBlob appends them to the pixel program that selects
            // the option.
            if (!parseNumberList(*words, object.routineWords) || object.stage != FunctionStage::None)
                return fields.fail("word \"" + *words + "\" is not numbers on an option");
        }
        // At most four colour outputs, each with its own 4-bit encode mode in a program's extra
        // value.
        if (!fields.takeNumber("outputs", object.colourOutputs, 4))
            return false;
        if (const std::optional<std::string> depth = fields.take("depth")) {
            if (*depth != "0" && *depth != "1")
                return fields.fail("depth \"" + *depth + "\" is not 0 or 1");
            object.writesDepth = *depth == "1";
        }
        // A stage-less function with a routine is an option whose selection swaps the routine of
        // that routine's stage (vertex or pixel); its constants and samplers join those of that
        // stage's function in the programs selecting it.
        return true;
    }
    case ObjectKind::Technique: {
        if (!fields.takeNumber("passes", object.passCount, 0xFFFF))
            return false;
        // takeNumber sets only an upper limit, so passes=0 gets through it and has to be caught
        // here.
        if (object.passCount == 0)
            return fields.fail("a technique needs at least one pass");
        object.vertexFunction = fields.take("vs").value_or("");
        object.pixelFunction = fields.take("ps").value_or("");
        std::map<u32, std::string> passes;
        // Runs after "passes" has been taken and collects pass0, pass1 and so on. The result needs
        // no test because this call always succeeds.
        fields.takeNumbered("pass", passes);
        for (const auto& [pass, text] : passes) {
            const std::vector<std::string> parts = splitAt(text, ':');
            u32 blend = 0;
            u32 depth = 0;
            // For a technique with two passes, "pass1=v:p:12:40" sets functions v and p, blend 12
            // and depth-stencil 40 for pass 1, while pass2 is out of range. A 0 is refused here:
            // leaving the part out is the way to give no state of its own.
            if (pass >= object.passCount || parts.size() < 2 || parts.size() > 4 || parts[0].empty() ||
                parts[1].empty() ||
                (parts.size() >= 3 && (!tools::parseNumber(parts[2], blend) || blend == 0 || blend > 1023)) ||
                (parts.size() == 4 && (!tools::parseNumber(parts[3], depth) || depth == 0 || depth > 4095)))
                return fields.fail(
                    "pass" + lineText(pass) + " \"" + text +
                    "\" is not vertex:pixel[:blend[:depth-stencil]] of a pass of the technique");
            object.passFunctions[pass] = {parts[0], parts[1]};
            // An entry is stored only when the line gives one, so a missing key means that the
            // pass has no blend or depth-stencil of its own.
            if (parts.size() >= 3)
                object.passBlends[pass] = blend;
            if (parts.size() == 4)
                object.passDepths[pass] = depth;
        }
        if (const std::optional<std::string> state = fields.take("state")) {
            std::vector<u32> indices;
            // Unlike the per-pass fields, 0 is allowed in these three and stands for no state;
            // checkReferences skips it.
            if (!parseNumberList(*state, indices) || indices.size() != 3 || indices[0] > 1023 ||
                indices[1] > 1023 || indices[2] > 4095)
                return fields.fail("state \"" + *state + "\" is not blend,rasterizer,depth-stencil indices");
            object.blendState = indices[0];
            object.rasterizerState = indices[1];
            object.depthStencilState = indices[2];
        }
        u32 area = 0;
        if (!fields.takeNumber("area", area, 1))
            return false;
        object.areaCached = area != 0;
        return true;
    }
    case ObjectKind::Value:
    case ObjectKind::Structure:
        return true;
    }
    return true;
}

// The alternatives of one field value ("a|b|c").
std::vector<std::string> alternativesOf(const std::string& text) {
    return splitAt(text, '|');
}

// Reads one program line and appends its requests to the table. The requests are added only at the
// very end, so a line with an error adds none of them.
bool parseProgram(const std::vector<std::string>& fields, const std::string& where, u32 lineNumber,
                  PackageTable& table, std::string& error) {
    if (fields.size() < 2) {
        error = where + "a program line names its technique";
        return false;
    }
    ProgramRequest request;
    request.technique = fields[1];
    request.line = lineNumber;
    LineFields values(fields, 2, where);
    if (values.failed()) {
        error = values.error();
        return false;
    }
    const std::optional<std::string> pass = values.take("pass");
    // Without a pass field the range is pass 0. A single number gives one part, which serves as
    // both front and back, so "2" means 2 to 2 and "1-3" means 1 to 3.
    const std::vector<std::string> range = splitAt(pass.value_or("0"), '-');
    if (range.size() > 2 || !tools::parseNumber(range[0], request.firstPass) ||
        !tools::parseNumber(range.back(), request.lastPass) || request.firstPass > request.lastPass ||
        request.lastPass > 0xFFFF) {
        error = where + "pass \"" + pass.value_or("") + "\" is not n or n-m";
        return false;
    }
    if (const std::optional<std::string> formats = values.take("formats")) {
        std::vector<u32> handles;
        // Only the count is limited here. Whether a handle belongs to a vertex format is checked
        // once all objects are known.
        if (!parseNumberList(*formats, handles) || handles.size() > 4) {
            error = where + "formats \"" + *formats + "\" are not up to four handles";
            return false;
        }
        std::copy(handles.begin(), handles.end(), request.formats.begin());
    }
    // Without an extra field there is still one value, 0, so the line yields at least one request.
    std::vector<u32> extras = {0};
    if (const std::optional<std::string> extra = values.take("extra")) {
        extras.clear();
        for (const std::string& text : alternativesOf(*extra)) {
            u32 value = 0;
            if (!tools::parseNumber(text, value, 16)) {
                error = where + "extra \"" + *extra + "\" is not hex numbers";
                return false;
            }
            extras.push_back(value);
        }
    }
    request.vertexFunction = values.take("vs").value_or("");
    request.pixelFunction = values.take("ps").value_or("");
    std::vector<std::string> selections, decodes;
    // finish() has to come after every take, because it refuses whatever is left.
    if (!values.takeList("set", selections) || !values.takeList("decode", decodes) || !values.finish()) {
        error = values.error();
        return false;
    }
    // Every combination of the alternatives becomes a request of its own.
    std::vector<ProgramRequest> requests;
    // The counts multiply: extra=0|d, one set with two variants and one decode with three flags
    // give 2 * 2 * 3 = 12 requests. The extra varies slowest and the last decode fastest.
    for (u32 extra : extras) {
        requests.push_back(request);
        requests.back().extra = extra;
    }
    // Replaces the list with the copies that `add` makes of each request. An `add` that pushes
    // nothing would erase the request, so each field must offer at least one alternative.
    const auto spread = [&](auto add) {
        std::vector<ProgramRequest> next;
        for (const ProgramRequest& r : requests)
            add(r, next);
        requests = std::move(next);
    };
    for (const std::string& text : selections) {
        const std::vector<std::string> parts = splitAt(text, ':');
        if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
            error = where + "set \"" + text + "\" is not parameter:variant";
            return false;
        }
        spread([&](const ProgramRequest& r, std::vector<ProgramRequest>& next) {
            // An empty alternative, as in "a:x|", gets through here and is refused by
            // checkReferences, because no object has an empty base name.
            for (const std::string& variant : alternativesOf(parts[1])) {
                next.push_back(r);
                next.back().selections.emplace_back(parts[0], variant);
            }
        });
    }
    for (const std::string& text : decodes) {
        const std::vector<std::string> parts = splitAt(text, ':');
        std::vector<u32> flags;
        // A text without exactly two parts gives no alternatives, so the flags stay empty and the
        // test below reports it with the other mistakes.
        for (const std::string& alternative :
             parts.size() == 2 ? alternativesOf(parts[1]) : std::vector<std::string>{}) {
            u32 value = 0;
            if (!tools::parseNumber(alternative, value, 16) || value > 0xFFF) {
                // One bad alternative refuses the whole field, and clearing the flags is what
                // signals it.
                flags.clear();
                break;
            }
            flags.push_back(value);
        }
        if (parts.size() != 2 || parts[0].empty() || flags.empty()) {
            error = where + "decode \"" + text + "\" is not texture:flags (hex, 12 bits)";
            return false;
        }
        spread([&](const ProgramRequest& r, std::vector<ProgramRequest>& next) {
            for (u32 value : flags) {
                next.push_back(r);
                next.back().decodes.emplace_back(parts[0], value);
            }
        });
    }
    for (ProgramRequest& r : requests)
        table.programs.push_back(std::move(r));
    return true;
}

// Reads the leading fields by position (index, kind, name and perhaps a handle) and the rest as
// key=value pairs. It fills `object` alone; clashes with other lines are the caller's matter.
bool parseObject(const std::vector<std::string>& fields, const std::string& where, u32 lineNumber,
                 TableObject& object, std::string& error) {
    object.line = lineNumber;
    // Index 0 is refused because state fields use 0 for none, and 4096 or more would not fit the
    // 12 index bits of a handle.
    if (!tools::parseNumber(fields[0], object.index) || object.index == 0 || object.index >= kMaxObjects) {
        error = where + "index \"" + fields[0] + "\" is not a number from 1 to 4095";
        return false;
    }
    if (fields.size() < 3) {
        error = where + "expected an index, a kind and a name";
        return false;
    }
    const auto kind = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                   [&](const KindName& k) { return fields[1] == k.text; });
    if (kind == std::end(kKindNames)) {
        error = where + "kind \"" + fields[1] +
                "\" is not one of cbuffer, value, function, sampler, blend, "
                "depth, raster, technique, struct, layout";
        return false;
    }
    object.kind = kind->kind;
    object.base = fields[2];
    // A name of digits alone is refused because PackageTable::find would read it as an index, so
    // the object could not be reached by its name.
    if (!validName(object.base) || isDecimal(object.base)) {
        error = where + "name \"" + object.base + "\" is not made of letters, digits, '_' and '$'";
        return false;
    }
    size_t first = 3;
    // The handle has no '=', so it must be taken out before LineFields sees the remaining fields
    // and refuses it.
    if (fields.size() > 3 && fields[3].rfind("0x", 0) == 0) {
        u32 handle = 0;
        if (fields[3].size() != 10 || !tools::parseNumber(fields[3], handle, 16)) {
            error = where + "handle \"" + fields[3] + "\" is not 0x and eight hex digits";
            return false;
        }
        // A handle is the name hash above a 12-bit index: 0x12345007 belongs on the line of index
        // 7 and fixes the hash 0x12345.
        if ((handle & 0xFFFu) != object.index) {
            error = where + "handle " + fields[3] + " names index " + lineText(handle & 0xFFFu) + ", not " +
                    fields[0];
            return false;
        }
        object.fixed = true;
        object.fixedHash = handle >> 12;
        first = 4;
    }
    LineFields values(fields, first, where);
    if (const std::optional<std::string> variant = values.take("variant")) {
        const std::vector<std::string> parts = splitAt(*variant, ':');
        // A variant's hash is derived later from its parameter, so it cannot also be fixed. The
        // tag's low 12 bits must repeat the index, and its upper 20 are what nameObjects combines
        // with the parameter's hash.
        if (object.fixed || parts.size() != 2 || parts[0].empty() ||
            !tools::parseNumber(parts[1], object.variantTag, 16) ||
            (object.variantTag & 0xFFFu) != object.index) {
            error = where + "variant \"" + *variant +
                    "\" is not parameter:tag with the line's index in the "
                    "tag's low 12 bits (and no handle beside it)";
            return false;
        }
        object.variantOf = parts[0];
    }
    // Fixes the hash without saying anything about the index. This block has to follow the handle
    // and variant blocks, because it tests what they set in order to refuse a second source for
    // the hash.
    if (const std::optional<std::string> hash = values.take("hash")) {
        u32 value = 0;
        if (object.fixed || !object.variantOf.empty() || !tools::parseNumber(*hash, value, 16) ||
            value > 0xFFFFFu) {
            error = where + "hash \"" + *hash + "\" is not 20 bits (or the line has a handle too)";
            return false;
        }
        object.fixed = true;
        object.fixedHash = value;
        // Remembered so that a program's format handle may match this object by hash although the
        // index differs.
        object.hashAlone = true;
    }
    if (const std::optional<std::string> code = values.take("code")) {
        if (code->empty()) {
            error = where + "code= names no constant";
            return false;
        }
        object.code = *code;
    }
    // If the pairs were malformed from the start, finish() still fails and the first message is
    // kept, so the constructor's error is the one reported.
    if (!parseKindFields(object, values) || !values.finish()) {
        error = values.error();
        return false;
    }
    // Covers both ways of fixing a hash, a handle below 0x1000 and hash=0.
    if (object.fixed && object.fixedHash == 0) {
        error = where + "a name hash of 0 makes the handle \"none\"";
        return false;
    }
    return true;
}

} // namespace

// Digits are looked up as an index, anything else as a base name, not the final name with its
// suffix. The binary search needs the objects sorted by index. The pointer leads into the object
// vector and is lost when that vector grows or is sorted again. Null means no such object.
const TableObject* PackageTable::find(const std::string& reference) const {
    if (isDecimal(reference)) {
        u32 index = 0;
        if (!tools::parseNumber(reference, index))
            return nullptr;
        auto it = std::lower_bound(objects.begin(), objects.end(), index,
                                   [](const TableObject& o, u32 i) { return o.index < i; });
        return it != objects.end() && it->index == index ? &*it : nullptr;
    }
    const auto it = mByName.find(reference);
    return it == mByName.end() ? nullptr : &objects[it->second];
}

// Maps names to positions, so it must run again after every insertion or sort. Fillers are left
// out and can be reached by index alone.
void PackageTable::indexNames() {
    mByName.clear();
    for (size_t i = 0; i < objects.size(); ++i)
        if (!objects[i].filler)
            mByName.emplace(objects[i].base, i);
}

// Starts from an empty table and takes the lines in any order. After a failure the table holds
// whatever was read before the bad line and should not be used.
bool parsePackageTable(const std::string& text, const std::string& tableName, PackageTable& table,
                       std::string& error) {
    table = PackageTable{};
    // These three maps hold the line of each index, name and constant, so that a clash can point
    // to the earlier line.
    std::map<u32, u32> lineOfIndex;
    std::map<std::string, u32> lineOfName;
    std::map<std::string, u32> lineOfCode;
    u32 lineNumber = 0;
    size_t at = 0;
    std::string line;
    while (tools::nextLine(text, at, line)) {
        ++lineNumber;
        // A '#' starts a comment anywhere in a line, so no value can contain one. The line was
        // counted already, which keeps the numbers in messages right across blank and comment
        // lines.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const std::vector<std::string> fields = tools::splitFields(line);
        if (fields.empty())
            continue;
        const std::string where = tableName + ":" + lineText(lineNumber) + ": ";
        // The first field decides the kind of line: package, fill and program are keywords, and
        // anything else must be an object's index.
        if (fields[0] == "package") {
            LineFields values(fields, 1, where);
            if (!values.takeNumber("version", table.version, 0xFFFFFFFFu) || !values.finish()) {
                error = values.error();
                return false;
            }
            continue;
        }
        if (fields[0] == "fill") {
            FillRange range;
            range.line = lineNumber;
            // With a wrong number of fields the bounds stay empty and the kind is "not found", so
            // the single test below covers that case without reading past the fields.
            const std::vector<std::string> bounds =
                fields.size() == 4 ? splitAt(fields[1], '-') : std::vector<std::string>{};
            const auto kind = fields.size() == 4
                                  ? std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                                 [&](const KindName& k) { return fields[2] == k.text; })
                                  : std::end(kKindNames);
            // "fill 10-20 value Spare" passes. Techniques and vertex formats are refused because
            // their own lines need passes or elements, which a filler does not have. The range is
            // only stored here; nameObjects creates the objects.
            if (bounds.size() != 2 || !tools::parseNumber(bounds[0], range.first) ||
                !tools::parseNumber(bounds[1], range.last) || range.first == 0 || range.first > range.last ||
                range.last >= kMaxObjects || kind == std::end(kKindNames) || !validName(fields[3]) ||
                kind->kind == ObjectKind::Technique || kind->kind == ObjectKind::VertexFormat) {
                error = where + "expected fill <first>-<last> <kind> <prefix> (indices 1-4095; no techniques "
                                "or vertex formats)";
                return false;
            }
            range.kind = kind->kind;
            range.prefix = fields[3];
            table.fills.push_back(range);
            continue;
        }
        if (fields[0] == "program") {
            if (!parseProgram(fields, where, lineNumber, table, error))
                return false;
            continue;
        }
        TableObject object;
        if (!parseObject(fields, where, lineNumber, object, error))
            return false;
        if (auto [it, added] = lineOfIndex.emplace(object.index, lineNumber); !added) {
            error = where + "index " + fields[0] + " is already the object of line " + lineText(it->second);
            return false;
        }
        if (auto [it, added] = lineOfName.emplace(object.base, lineNumber); !added) {
            error =
                where + "name \"" + object.base + "\" is already the object of line " + lineText(it->second);
            return false;
        }
        // Objects without a constant share the empty key, so the test for an empty code keeps them
        // from counting as duplicates.
        if (auto [it, added] = lineOfCode.emplace(object.code, lineNumber); !object.code.empty() && !added) {
            error = where + "code \"" + object.code + "\" is already the constant of line " +
                    lineText(it->second);
            return false;
        }
        table.objects.push_back(std::move(object));
    }
    // Sorting comes first, because the name index stores positions and the look-up by number
    // searches the sorted order.
    std::sort(table.objects.begin(), table.objects.end(),
              [](const TableObject& a, const TableObject& b) { return a.index < b.index; });
    table.indexNames();
    return true;
}

namespace {

// Checks one reference and reports it under the line of the object it comes from. An empty `kinds`
// accepts every kind. An empty reference finds nothing and fails, so callers skip optional fields
// that are not set.
bool checkReference(const PackageTable& table, const TableObject& from, const std::string& reference,
                    std::initializer_list<ObjectKind> kinds, const char* what, const std::string& tableName,
                    std::string& error) {
    const TableObject* target = table.find(reference);
    const std::string where = tableName + ":" + lineText(from.line) + ": ";
    if (!target) {
        error = where + what + " \"" + reference + "\" names no object of the table";
        return false;
    }
    if (kinds.size() && std::find(kinds.begin(), kinds.end(), target->kind) == kinds.end()) {
        error = where + what + " \"" + reference + "\" is an object of another kind";
        return false;
    }
    return true;
}

// Covers every object first and then every program request. Code that builds the package uses
// find() for links, samplers and inverse sizes without a null test and depends on this having
// succeeded.
bool checkReferences(const PackageTable& table, const std::string& tableName, std::string& error) {
    for (const TableObject& object : table.objects) {
        for (const std::string& reference : object.references)
            if (!checkReference(table, object, reference, {}, "reference", tableName, error))
                return false;
        if (!object.referenceFunction.empty() &&
            !checkReference(table, object, object.referenceFunction, {ObjectKind::Function}, "link",
                            tableName, error))
            return false;
        for (const std::string& texture : object.inverseSizes)
            if (!checkReference(table, object, texture, {ObjectKind::Value}, "texture", tableName, error))
                return false;
        for (const SamplerUse& use : object.samplers)
            if (!checkReference(table, object, use.sampler, {ObjectKind::Sampler}, "sampler", tableName,
                                error) ||
                !checkReference(table, object, use.texture, {ObjectKind::Value}, "texture", tableName, error))
                return false;
        if (object.kind != ObjectKind::Technique)
            continue;
        // Gathers the technique's own functions and those of single passes, so one loop checks
        // them all. The pointers lead into the object, which does not change meanwhile.
        std::vector<const std::string*> functions = {&object.vertexFunction, &object.pixelFunction};
        for (const auto& [pass, pair] : object.passFunctions) {
            functions.push_back(&pair.first);
            functions.push_back(&pair.second);
        }
        for (const std::string* function : functions)
            if (!function->empty() && !checkReference(table, object, *function, {ObjectKind::Function},
                                                      "pass function", tableName, error))
                return false;
        // State indices are turned into decimal text so that they go through the same look-up as
        // other references. Index 0 means no state and is skipped.
        const std::pair<u32, ObjectKind> states[] = {{object.blendState, ObjectKind::Blend},
                                                     {object.rasterizerState, ObjectKind::Rasterizer},
                                                     {object.depthStencilState, ObjectKind::DepthStencil}};
        for (const auto& [index, kind] : states)
            if (index != 0 &&
                !checkReference(table, object, lineText(index), {kind}, "state", tableName, error))
                return false;
        // No test for 0 is needed here or for the depths below, since the parser refuses 0 in a
        // pass field.
        for (const auto& [pass, blend] : object.passBlends)
            if (!checkReference(table, object, lineText(blend), {ObjectKind::Blend}, "state", tableName,
                                error))
                return false;
        for (const auto& [pass, depth] : object.passDepths)
            if (!checkReference(table, object, lineText(depth), {ObjectKind::DepthStencil}, "state",
                                tableName, error))
                return false;
    }
    for (const ProgramRequest& request : table.programs) {
        const std::string where = tableName + ":" + lineText(request.line) + ": ";
        const TableObject* technique = table.find(request.technique);
        if (!technique || technique->kind != ObjectKind::Technique) {
            error = where + "\"" + request.technique + "\" names no technique of the table";
            return false;
        }
        // Testing the last pass is enough, because the parser ensures that the first is not above
        // it.
        if (request.lastPass >= technique->passCount) {
            error = where + "pass " + lineText(request.lastPass) + " is past the technique's " +
                    lineText(technique->passCount) + " passes";
            return false;
        }
        for (u32 handle : request.formats) {
            // The low 12 bits of the handle are the index. A handle of 0 marks an unused slot and
            // is passed over.
            const TableObject* format = handle ? table.find(lineText(handle & 0xFFFu)) : nullptr;
            // A layout named by its hash alone sits at another index than the handle the engine
            // binds (whose own index is taken): the handle's hash finds it.
            const bool byHash =
                handle && std::any_of(table.objects.begin(), table.objects.end(), [&](const TableObject& o) {
                    return o.kind == ObjectKind::VertexFormat && o.hashAlone && o.fixedHash == handle >> 12;
                });
            // Without a match by hash the whole handle must agree, so an object at the right index
            // with another name hash is refused.
            if (handle && !byHash &&
                (!format || format->kind != ObjectKind::VertexFormat || format->handle() != handle)) {
                error =
                    where + "format " + lineText(handle & 0xFFFu) + " is not a vertex format of that handle";
                return false;
            }
        }
        if (!request.vertexFunction.empty()) {
            const TableObject* f = table.find(request.vertexFunction);
            // The stage must match too: a pixel function or an option without a stage cannot
            // replace the vertex function.
            if (!f || f->kind != ObjectKind::Function || f->stage != FunctionStage::Vertex) {
                error = where + "vs " + request.vertexFunction + " does not name a vertex function";
                return false;
            }
        }
        if (!request.pixelFunction.empty()) {
            const TableObject* f = table.find(request.pixelFunction);
            if (!f || f->kind != ObjectKind::Function || f->stage != FunctionStage::Pixel) {
                error = where + "ps " + request.pixelFunction + " does not name a pixel function";
                return false;
            }
        }
        for (const auto& [texture, flags] : request.decodes) {
            const TableObject* t = table.find(texture);
            if (!t || t->kind != ObjectKind::Value) {
                error = where + "decode " + texture + " does not name a texture parameter";
                return false;
            }
        }
        // Both sides must be functions. Whether the variant was declared for that parameter is not
        // tested here.
        for (const auto& [parameter, variant] : request.selections) {
            const TableObject* p = table.find(parameter);
            const TableObject* v = table.find(variant);
            if (!p || !v || p->kind != ObjectKind::Function || v->kind != ObjectKind::Function) {
                error = where + "set " + parameter + ":" + variant + " does not name two functions";
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Gives every object its name and hash in four rounds, adds the fillers and then checks the
// references. It needs a parsed table, sorted and indexed, and works in place, so a failure leaves
// the table partly named.
bool nameObjects(PackageTable& table, const NameSuffixFinder& finder, const std::string& tableName,
                 std::string& error) {
    std::map<u32, std::string> owner; // hash -> name
    // Hashes must be unique across the whole package even though the indices differ, so a second
    // object with a taken hash is an error that names both.
    auto claim = [&](const TableObject& object) -> bool {
        auto [it, added] = owner.emplace(object.hash, object.name);
        if (added)
            return true;
        error = tableName + ":" + lineText(object.line) + ": Shader object id conflict. " + it->second +
                " : " + object.name;
        return false;
    };
    // Changes the name but not the base, so references written with the base still resolve.
    auto searchName = [&](TableObject& object, u32 hash) -> bool {
        const std::optional<std::string> name = finder.find(object.base, hash);
        if (!name) {
            error = tableName + ":" + lineText(object.line) + ": no suffix gives \"" + object.base +
                    "\" its hash";
            return false;
        }
        object.name = *name;
        object.hash = hash;
        return claim(object);
    };
    // Fixed hashes first, then the names as given, then the variants, whose hashes follow from
    // their parameters'; fillers come last and step aside from every hash taken.
    for (TableObject& object : table.objects)
        if (object.fixed && !searchName(object, object.fixedHash))
            return false;
    for (TableObject& object : table.objects) {
        // Fixed objects are named already, and variants have to wait until their parameter has a
        // hash.
        if (object.fixed || !object.variantOf.empty())
            continue;
        object.name = object.base;
        object.hash = nameHash(object.name);
        if (!claim(object))
            return false;
    }
    // Repeats until a round names nothing, because a variant's parameter may itself be a variant.
    // If C depends on B, B on A, and C has the lower index, the first round names B, the second C,
    // and the third ends the loop.
    for (bool progress = true; progress;) {
        progress = false;
        for (TableObject& object : table.objects) {
            if (object.variantOf.empty() || !object.name.empty())
                continue;
            const TableObject* parameter = table.find(object.variantOf);
            if (!parameter) {
                error = tableName + ":" + lineText(object.line) + ": variant of \"" + object.variantOf +
                        "\", which no line names";
                return false;
            }
            // The parameter is still waiting, so this object is tried again in the next round.
            if (parameter->name.empty())
                continue;
            // The tag's upper 20 bits are XORed onto the parameter's hash: hash 0x12345 and tag
            // 0x00010007 give 0x12345 ^ 0x00010 = 0x12355.
            if (!searchName(object, parameter->hash ^ (object.variantTag >> 12)))
                return false;
            progress = true;
        }
    }
    // A variant still unnamed here waits on a parameter that never got a name, so its chain leads
    // back into itself.
    for (const TableObject& object : table.objects)
        if (!object.variantOf.empty() && object.name.empty()) {
            error = tableName + ":" + lineText(object.line) + ": variants of \"" + object.variantOf +
                    "\" form a ring";
            return false;
        }
    // Every index below the highest holds an object: the loader refuses an empty entry.
    u32 count = table.objects.empty() ? 0 : table.objects.back().index;
    // A fill range may reach past the last object and so lengthen the package.
    for (const FillRange& range : table.fills)
        count = std::max(count, range.last);
    std::vector<TableObject> fillers;
    // Position in the sorted objects, moved along with the index so that gaps show up without a
    // search. Objects 1, 2 and 5 with a fill of 4-6 get fillers at 3, 4 and 6. They are collected
    // apart because inserting them now would upset this walk.
    size_t next = 0;
    for (u32 index = 1; index <= count; ++index) {
        if (next < table.objects.size() && table.objects[next].index == index) {
            ++next;
            continue;
        }
        TableObject filler;
        filler.index = index;
        filler.filler = true;
        filler.base = "Unused";
        // There is no early exit, so where ranges overlap the last one in the table decides. An
        // index outside all ranges keeps the name "Unused" and the default kind.
        for (const FillRange& range : table.fills)
            if (index >= range.first && index <= range.last) {
                filler.kind = range.kind;
                filler.base = range.prefix;
                filler.line = range.line;
            }
        filler.base += lineText(index);
        filler.description.assign(descriptionWords(filler.kind), 0);
        filler.name = filler.base;
        filler.hash = nameHash(filler.name);
        // Tries the letters a to z until the hash is free. If all are taken, claim reports the
        // conflict.
        for (char extra = 'a'; owner.count(filler.hash) && extra <= 'z'; ++extra) {
            filler.name = filler.base + extra;
            filler.hash = nameHash(filler.name);
        }
        if (!claim(filler))
            return false;
        fillers.push_back(std::move(filler));
    }
    table.objects.insert(table.objects.end(), std::make_move_iterator(fillers.begin()),
                         std::make_move_iterator(fillers.end()));
    // The fillers were appended at the end, so the order and the name positions must be restored
    // before checkReferences looks anything up.
    std::sort(table.objects.begin(), table.objects.end(),
              [](const TableObject& a, const TableObject& b) { return a.index < b.index; });
    table.indexNames();
    return checkReferences(table, tableName, error);
}

// Translates a routine's text to its id: the word "test", a hex number after 0x, or else a utility
// routine's name. A malformed hex number gives 0, which the parser's test on a function's routine
// refuses.
u32 routineIdOf(const std::string& routine) {
    if (routine == "test")
        return port::gpu::kConstantColorRoutineId;
    if (routine.size() > 2 && routine[0] == '0' && routine[1] == 'x') {
        u32 id = 0;
        return tools::parseNumber(routine, id, 16) ? id : 0;
    }
    return port::gpu::utilityRoutineId(routine);
}

} // namespace shaderpack
