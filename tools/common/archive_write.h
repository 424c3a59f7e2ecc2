#pragma once

// Writing member archives ("ARC", version 7) for the tools that pack run data: arctool from a
// member list, shaderpack for the compiled shader package.

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace tools {

// One member: its resource path (backslashes, no extension, under 64 characters), the class id
// of its resource class, the quality offset (0-7) and its bytes. `label` names the member in
// messages (arctool gives the member's file).
struct ArchiveMember {
    std::string path;
    u32 classId = 0;
    u32 qualityOffset = 2;
    std::string bytes;
    std::string label;
};

// The class id an archive entry carries for a resource class: the CRC of its name, 31 bits.
u32 archiveClassId(const char* className);

// The archive of `members`: entries in the given order, each member's zlib stream after the
// table at ascending offsets. False with `error` (naming the member) when a stream cannot be made
// or the archive would pass 4 GiB.
bool buildArchive(const std::vector<ArchiveMember>& members, std::vector<u8>& archive, std::string& error);

} // namespace tools
