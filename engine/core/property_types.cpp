/*
 * Answers questions about property type numbers: their names, their sizes in the binary format and
 * in memory, and the handlers behind custom types. Built-in numbers index a constant table, while
 * custom numbers start at 128 and lead into a slot array shared by the register, unregister and
 * lookup functions. A custom type's number is 128 plus its handler's slot, so it holds only while
 * that handler stays registered. Nothing here locks the slots.
 */
#include "engine/core/dv_string.h"
#include "engine/core/property.h"

#include <cstring>

namespace {

struct TypeInfo {
    // Needed in every row, because propertyTypeFromName passes it straight to strcmp; a table
    // shorter than kPropertyTypeCount would end in rows with a null name.
    const char* name;
    u32 elementSize; // as written in the binary format's descriptors
    // Differs from elementSize where the file form is not the memory form: a string counts 4 in a
    // descriptor but sizeof(DvString) in memory.
    u32 stride;      // bytes of one value in memory
};

constexpr u32 kPointer = sizeof(void*);

// Indexed by type number.
constexpr TypeInfo kTypes[kPropertyTypeCount] = {
    {"undefined", 0, 0},
    {"class", 4, 0},
    {"classref", 4, kPointer},
    {"bool", 1, 1},
    {"u8", 1, 1},
    {"u16", 2, 2},
    {"u32", 4, 4},
    {"u64", 8, 8},
    {"s8", 1, 1},
    {"s16", 2, 2},
    {"s32", 4, 4},
    {"s64", 8, 8},
    {"f32", 4, 4},
    {"f64", 8, 8},
    {"string", 4, sizeof(DvString)},
    {"color", 4, 4},
    {"point", 8, 8},
    {"size", 8, 8},
    {"rect", 16, 16},
    {"matrix44", 64, 64},
    {"vector3", 16, 16},
    {"vector4", 16, 16},
    {"quaternion", 16, 16},
    {"property", 40, sizeof(DvProperty)},
    {"event", 0, 0},
    {"group", 0, 0},
    {"pagebegin", 0, 0},
    {"pageend", 0, 0},
    {"event32", 0, 0},
    {"array", 0, 0},
    {"propertylist", 0, 0},
    {"groupend", 0, 0},
    {"cstring", 4, kPointer},
    {"time", 8, 8},
    {"float2", 8, 8},
    {"float3", 12, 12},
    {"float4", 16, 16},
    {"float3x3", 36, 36},
    {"float4x3", 48, 48},
    {"float4x4", 64, 64},
    {"easecurve", 8, 8},
    {"line", 32, 32},
    {"linesegment", 32, 32},
    {"ray", 32, 32},
    {"Plane", 16, 16},
    {"sphere", 16, 16},
    {"capsule", 48, 48},
    {"aabb", 32, 32},
    {"obb", 80, 80},
    {"cylinder", 48, 48},
    {"triangle", 48, 48},
    {"cone", 32, 32},
    {"torus", 32, 32},
    {"ellpsoid", 32, 32},
    {"range", 8, 8},
    {"rangef", 8, 8},
    {"rangeu16", 4, 4},
    {"hermitecurve", 64, 64},
    {"enumlist", 0, 0},
    {"float3x4", 48, 48},
    {"linesegment4", 96, 96},
    {"aabb4", 96, 96},
    {"oscillator", 48, 48},
    {"variable", 8, 8},
    {"vector2", 8, 8},
    {"matrix33", 48, 48},
    {"rect3d_xz", 48, 48},
    {"rect3d", 32, 32},
    {"rect3d_collision", 160, 160},
    {"plane_xz", 4, 4},
    {"ray_y", 16, 16},
    {"pointf", 8, 8},
    {"sizef", 8, 8},
    {"rectf", 16, 16},
};

static_assert(sizeof(DvString) == sizeof(void*), "a string field is one handle");

// constinit makes the slots null before any static constructor runs, so a handler may register
// during static initialization.
constinit CustomPropertyType* gCustomTypes[kCustomPropertyTypeSlots] = {};

} // namespace

const char* propertyTypeName(u32 type) {
    return type < kPropertyTypeCount ? kTypes[type].name : "custom";
}

u32 propertyElementSize(u32 type) {
    if (type < kPropertyTypeCount)
        return kTypes[type].elementSize;
    return type == static_cast<u32>(PropertyType::Custom) ? 4 : 0;
}

// The match is exact, case included: "Plane" is found, "plane" is not. Null and unknown names give
// 0, which is also the number of "undefined".
u32 propertyTypeFromName(const char* name) {
    if (!name)
        return 0;
    for (u32 i = 0; i < kPropertyTypeCount; ++i) {
        if (std::strcmp(kTypes[i].name, name) == 0)
            return i;
    }
    return std::strcmp(name, "custom") == 0 ? static_cast<u32>(PropertyType::Custom) : 0;
}

u32 propertyValueStride(u32 type) {
    if (type < kPropertyTypeCount)
        return kTypes[type].stride;
    // A custom value is a pointer (the resource manager's type holds its resource pointer).
    return type >= 128 && type < 128 + kCustomPropertyTypeSlots ? kPointer : 0;
}

void registerCustomPropertyType(CustomPropertyType* handler) {
    if (!handler)
        return;
    // The first free slot is taken, so gaps are reused. With handlers at 128, 129 and 130,
    // removing the second leaves the third at 130, and the next one registered gets 129.
    for (CustomPropertyType*& slot : gCustomTypes) {
        if (!slot) {
            slot = handler;
            return;
        }
    }
}

void unregisterCustomPropertyType(CustomPropertyType* handler) {
    // There is no early exit, so a handler registered twice leaves both slots. The others are not
    // moved down, as that would change their type numbers.
    for (CustomPropertyType*& slot : gCustomTypes) {
        if (slot == handler)
            slot = nullptr;
    }
}

CustomPropertyType* findCustomPropertyType(const char* name) {
    if (!name)
        return nullptr;
    for (CustomPropertyType* handler : gCustomTypes) {
        if (handler && std::strcmp(handler->getName(), name) == 0)
            return handler;
    }
    return nullptr;
}

CustomPropertyType* getCustomPropertyType(u32 type) {
    if (type < 128 || type >= 128 + kCustomPropertyTypeSlots)
        return nullptr;
    return gCustomTypes[type - 128];
}

// The fallback 128 is also the first slot's number, so the result alone does not tell whether the
// name was found.
u32 customPropertyTypeNumber(const char* typeName) {
    if (typeName) {
        for (u32 slot = 0; slot < kCustomPropertyTypeSlots; ++slot) {
            CustomPropertyType* handler = gCustomTypes[slot];
            if (handler && std::strcmp(handler->getName(), typeName) == 0)
                return 128 + slot;
        }
    }
    return 128;
}
