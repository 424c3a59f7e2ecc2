// arctool: packs resource files into an archive ("arc") from a member list, lists an archive's
// members and checks that every member decodes.

#include "tools/arctool/archive_tool.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: arctool pack OUT.arc LIST\n"
    "       arctool list FILE.arc\n"
    "       arctool check FILE.arc\n"
    "LIST has one member a line: class name, resource path (backslashes, no extension, at most 63\n"
    "characters), file (relative to the list's folder) and an optional quality offset 0-7 (default 2),\n"
    "separated by blanks or tabs. Blank lines and lines starting with '#' are ignored.\n";

} // namespace

// Exit codes are 0 for success or help, 1 when the command fails and 2 for a wrong command line,
// so a script can tell them apart.
int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    // Each command needs its exact argument count, so the argv indexes used below exist. No more
    // than one of the three flags can be true, and a missing command is an empty string that
    // matches none.
    const bool pack = command == "pack" && argc == 4;
    const bool list = command == "list" && argc == 3;
    const bool check = command == "check" && argc == 3;
    if (!pack && !list && !check) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string report, error;
    bool ok = false;
    if (pack)
        ok = arctool::packArchive(argv[2], argv[3], report, error);
    else if (list)
        ok = arctool::listArchive(argv[2], report, error);
    else
        ok = arctool::checkArchive(argv[2], report, error);
    if (!ok) {
        std::fprintf(stderr, "arctool: %s\n", error.c_str());
        return 1;
    }
    // Printed only on success, so lines listArchive gathered before a bad entry are not shown.
    // fputs writes the text as it is, so a '%' in a path does no harm.
    std::fputs(report.c_str(), stdout);
    return 0;
}
