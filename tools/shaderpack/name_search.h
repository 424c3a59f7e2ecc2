#pragma once

// Names for shader objects whose handle is fixed in the engine's code: the shader system keys an
// object by the low 20 bits of its name's CRC-32, so a name must be found whose hash is the
// handle's upper 20 bits.

#include "port/sys/types.h"

#include <optional>
#include <string>
#include <vector>

namespace shaderpack {

// Low 20 bits of crc32Update(name, 0xFFFFFFFF): the name hash the shader system keeps.
u32 nameHash(const std::string& name);

// Finds suffixes for a base name. Built once (a table of 32768 three-letter tails); the search
// itself is cheap, so one finder serves a whole package.
class NameSuffixFinder {
public:
    NameSuffixFinder();

    // `base` + "_" + the first suffix (shortest first, then in alphabet order) of 3 to 6
    // characters from [0-9a-v] whose name hash is `hash` (20 bits). Empty when none is found.
    std::optional<std::string> find(const std::string& base, u32 hash) const;

private:
    // For each 20-bit value, the first tail (3 characters) whose CRC from a zero register ends
    // in it, as an index into the tails; 0xFFFF when no tail does.
    std::vector<u16> mTailByHash;
};

} // namespace shaderpack
