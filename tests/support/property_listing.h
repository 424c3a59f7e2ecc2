#pragma once

// A class's property list as the listing tests compare it: each entry's name, type and attribute
// word (in the high half, as the tables give it), from the entry that opens the class's own part.

#include "engine/core/reflection/property_list.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

struct ListedProperty {
    std::string name;
    u32 type = 0;
    u32 flags = 0; // the attribute half of the flag word
    bool operator==(const ListedProperty&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListedProperty& p) {
    return out << '"' << p.name << "\" type " << p.type << " flags 0x" << std::hex << p.flags << std::dec;
}

// An expected entry; a function object so that a test can name it short (`const auto e = ...`).
struct ListedPropertyMaker {
    ListedProperty operator()(const char* name, PropertyType type, u32 flags = 0) const {
        return ListedProperty{name, static_cast<u32>(type), flags};
    }
};
inline constexpr ListedPropertyMaker listedProperty{};

// The entries of `list` from the first one named `first` to the end; none when no entry has it.
inline std::vector<ListedProperty> listedPropertiesFrom(const DvPropertyList& list, const char* first) {
    std::vector<ListedProperty> entries;
    bool own = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        own = own || std::strcmp(p->mName, first) == 0;
        if (own)
            entries.push_back({p->mName, p->type(), p->attributes() << 16});
    }
    return entries;
}
