#pragma once

// The work of arctool: archives packed from a member list, listed and checked. Every failure is
// a message naming the file (and the list's line) for the user; nothing here ends the program.

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace arctool {

// One member of a list: class name, resource path, file (relative to the list's folder) and the
// quality offset (0-7, default 2).
struct ListMember {
    std::string className;
    u32 classId = 0;
    std::string path;
    std::string file; // as the list gives it
    u32 qualityOffset = 2;
    u32 line = 0;
};

// Parses a member list's text. False with `error` ("<listName>:<line>: ...") on the first bad line.
bool parseMemberList(const std::string& text, const std::string& listName, std::vector<ListMember>& members,
                     std::string& error);

// Reads the list, its members' files and writes the archive through a temporary file (an older
// archive stays as it was on any failure). False with `error`.
bool packArchive(const std::string& outPath, const std::string& listPath, std::string& report,
                 std::string& error);

// One line per member (or key of a reference list) of the archive file in `report`.
bool listArchive(const std::string& path, std::string& report, std::string& error);

// Decodes every member of the archive file; `error` names the first member that fails.
bool checkArchive(const std::string& path, std::string& report, std::string& error);

} // namespace arctool
