/*
 * Turns a text member list into an archive file, and reads an archive back to list its entries or
 * decode them in full. Packing runs in stages: the list is parsed and checked, each named file is
 * loaded into memory, and only then is the archive built and written, so a bad line or unreadable
 * file stops it before any output. Listing and checking both start from openArchive, which loads
 * the file and validates its header and table size before any entry is decoded. Functions return
 * false with a message in `error`, and fill `report` for the caller to print.
 */
#include "tools/arctool/archive_tool.h"

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/classes/object.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tools/common/archive_write.h"
#include "tools/common/file_read.h"
#include "tools/common/file_write.h"
#include "tools/common/text_fields.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace arctool {

namespace {

constexpr u32 kMaxMembers = 0xFFFF;   // the header's u16 count
constexpr u32 kDecodePiece = 0x10000; // bytes a read when checking

// Why a resource path cannot name a member, or null when it can.
const char* pathProblem(const std::string& path) {
    // The test is >= because the terminating null needs a place too: the normalized copy in
    // parseMemberList is a buffer of kPathSize chars.
    if (path.size() >= ArchiveFormat::kPathSize)
        return "is longer than 63 characters";
    if (path.find('/') != std::string::npos)
        return "has a '/' (resource paths use backslashes)";
    const size_t lastSeparator = path.rfind('\\');
    const std::string last = lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1);
    // Catches an empty path as well as one ending in a backslash, since both leave no last name.
    if (last.empty())
        return "has no name after its last backslash";
    // Only the last name is tested, so a dot in a folder name is accepted: "a.b\c" passes, "a\b.c"
    // does not.
    if (last.find('.') != std::string::npos)
        return "has an extension (the class gives it)";
    return nullptr;
}

// Pads to eight digits so that columns line up: 0x1A2B gives the four digits "1a2b", so four zeros
// go in front and the result is "0x00001a2b". Eight chars hold any u32 in base 16, so the
// conversion cannot fail.
std::string hex32(u32 value) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value, 16);
    (void)ec;
    std::string text = "0x" + std::string(8 - static_cast<size_t>(end - digits), '0');
    return text.append(digits, end);
}

// The largest u64 has 20 digits, so the 24-char buffer is always enough and the error code can be
// ignored.
std::string decimal(u64 value) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
    (void)ec;
    return std::string(digits, end);
}

// An archive file read whole and its header checked.
struct ArchiveFile {
    std::string bytes;
    bool references = false;
    u32 count = 0;
    // Points into `bytes`, so the pointer is good only while `bytes` is unchanged, and only after
    // openArchive has found the header present.
    const u8* table() const { return reinterpret_cast<const u8*>(bytes.data()) + ArchiveFormat::kHeaderSize; }
};

bool openArchive(const std::string& path, ArchiveFile& file, std::string& error) {
    if (!tools::readFileWhole(path, file.bytes, error))
        return false;
    const u8* header = reinterpret_cast<const u8*>(file.bytes.data());
    // Must come before the magic, version and count are read, as those reads touch the first 8
    // bytes.
    if (file.bytes.size() < ArchiveFormat::kHeaderSize) {
        error = path + ": not an archive (shorter than its 8-byte header)";
        return false;
    }
    file.references = std::memcmp(header, ArchiveFormat::kMagicReferences, 4) == 0;
    if (!file.references && std::memcmp(header, ArchiveFormat::kMagicMembers, 4) != 0) {
        error = path + ": not an archive (no \"ARC\" or \"ARCS\" magic)";
        return false;
    }
    const u32 version = ArchiveFormat::readU16(header + 4);
    if (version != ArchiveFormat::kVersion) {
        error = path + ": version " + decimal(version) + ", not 7";
        return false;
    }
    file.count = ArchiveFormat::readU16(header + 6);
    // Entries have a different size in each of the two kinds of archive, so the kind must be known
    // first. Once this check passes, any index below `count` lies inside the loaded bytes, which
    // the loops in listArchive and checkArchive rely on.
    const u64 tableSize = static_cast<u64>(file.count) *
                          (file.references ? ArchiveFormat::kKeySize : ArchiveFormat::kEntrySize);
    if (ArchiveFormat::kHeaderSize + tableSize > file.bytes.size()) {
        error = path + ": its " + (file.references ? "key list" : "entry table") + " of " +
                decimal(file.count) + " entries is cut short";
        return false;
    }
    return true;
}

bool entryAt(const ArchiveFile& file, u32 index, const std::string& path, ArchiveEntry& entry,
             std::string& error) {
    if (decodeArchiveEntry(file.table(), index, file.bytes.size(), &entry))
        return true;
    error =
        path + ": member " + decimal(index) + ": its path has no end or its data pass the end of the file";
    return false;
}

} // namespace

bool parseMemberList(const std::string& text, const std::string& listName, std::vector<ListMember>& members,
                     std::string& error) {
    // The class id fills the upper 32 bits and the CRC of the normalized path the lower 32, so one
    // path may appear under two classes but not twice under the same one.
    std::map<u64, u32> seen; // key of each member -> its line
    u32 lineNumber = 0;
    size_t at = 0;
    std::string line;
    while (tools::nextLine(text, at, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in a text editor.
        ++lineNumber;
        const std::vector<std::string> fields = tools::splitFields(line);
        if (fields.empty() || fields[0][0] == '#')
            continue;
        const std::string where = listName + ":" + decimal(lineNumber) + ": ";
        if (fields.size() < 3 || fields.size() > 4) {
            error = where + "expected a class name, a resource path, a file and an optional quality offset";
            return false;
        }
        ListMember member;
        member.className = fields[0];
        member.classId = tools::archiveClassId(member.className.c_str());
        member.path = fields[1];
        member.file = fields[2];
        member.line = lineNumber;
        if (const char* problem = pathProblem(member.path)) {
            error = where + "resource path \"" + member.path + "\" " + problem;
            return false;
        }
        // With three fields the parse is skipped and the default quality offset of ListMember
        // stays.
        if (fields.size() == 4 &&
            (!tools::parseNumber(fields[3], member.qualityOffset) || member.qualityOffset > 7)) {
            error = where + "quality offset \"" + fields[3] + "\" is not a number from 0 to 7";
            return false;
        }
        char normalized[ArchiveFormat::kPathSize];
        // Normalizing before the CRC makes two spellings with the same normalized form count as
        // duplicates. The member itself keeps the path as the list wrote it.
        sResource::normalizePath(member.path.c_str(), normalized, sizeof(normalized));
        const u64 key = (static_cast<u64>(member.classId) << 32) | crc32Update(normalized, 0xFFFFFFFFu);
        // emplace leaves an existing entry alone, so `it->second` is the line that first used the
        // key.
        if (auto [it, added] = seen.emplace(key, lineNumber); !added) {
            error = where + member.className + " \"" + member.path + "\" is already the member of line " +
                    decimal(it->second);
            return false;
        }
        // Tested before the push, so 65535 members are accepted and the next one is refused.
        // Members are appended to whatever the vector already held, and those count too.
        if (members.size() >= kMaxMembers) {
            error = where + "more than 65535 members";
            return false;
        }
        members.push_back(member);
    }
    return true;
}

bool packArchive(const std::string& outPath, const std::string& listPath, std::string& report,
                 std::string& error) {
    std::string text;
    if (!tools::readFileWhole(listPath, text, error))
        return false;
    std::vector<ListMember> members;
    if (!parseMemberList(text, listPath, members, error))
        return false;
    // A list given without a folder has an empty parent path, which leaves member files relative
    // to the working directory. An absolute file name in the list replaces the folder altogether.
    const std::filesystem::path folder = std::filesystem::path(listPath).parent_path();
    std::vector<std::string> contents(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string where = listPath + ":" + decimal(members[i].line) + ": ";
        const std::string file = (folder / members[i].file).string();
        std::string readError;
        if (!tools::readFileWhole(file, contents[i], readError)) {
            error = where + readError;
            return false;
        }
        // The resource manager fails a member of 0 bytes, and with it the whole archive.
        if (contents[i].empty()) {
            error = where + file + ": is empty (a member of 0 bytes cannot load)";
            return false;
        }
        // A size equal to the mask still fits; anything larger has bits outside it.
        if (contents[i].size() > ArchiveFormat::kSizeMask) {
            error = where + file + ": larger than 512 MiB";
            return false;
        }
    }
    std::vector<tools::ArchiveMember> archiveMembers(members.size());
    // The contents are moved rather than copied, so `contents` must not be read after this loop.
    for (size_t i = 0; i < members.size(); ++i)
        archiveMembers[i] = {members[i].path, members[i].classId, members[i].qualityOffset,
                             std::move(contents[i]), members[i].file};
    std::vector<u8> archive;
    // The || stops at the first failure, so the output is not touched when building fails.
    if (!tools::buildArchive(archiveMembers, archive, error) ||
        !tools::writeFileWhole(outPath, archive.data(), archive.size(), error))
        return false;
    report = outPath + ": " + decimal(members.size()) + " members, " + decimal(archive.size()) + " bytes\n";
    return true;
}

bool listArchive(const std::string& path, std::string& report, std::string& error) {
    ArchiveFile file;
    if (!openArchive(path, file, error))
        return false;
    report.clear();
    for (u32 i = 0; i < file.count; ++i) {
        if (file.references) {
            // A key holds the path CRC in its first four bytes and the class id in the next four;
            // the line prints them the other way round.
            const u8* key = file.table() + static_cast<size_t>(i) * ArchiveFormat::kKeySize;
            report += "key " + decimal(i) + "\tclass " + hex32(ArchiveFormat::readU32(key + 4)) +
                      "\tpath crc " + hex32(ArchiveFormat::readU32(key)) + "\n";
            continue;
        }
        ArchiveEntry entry;
        if (!entryAt(file, i, path, entry, error))
            return false;
        report += std::string(entry.path) + "\tclass " + hex32(entry.classId) + "\tsize " +
                  decimal(entry.size) + "\tcompressed " + decimal(entry.compressedSize) + "\tquality " +
                  decimal(entry.qualityOffset) + "\toffset " + decimal(entry.offset) + "\n";
    }
    return true;
}

bool checkArchive(const std::string& path, std::string& report, std::string& error) {
    ArchiveFile file;
    if (!openArchive(path, file, error))
        return false;
    // Reference lists hold keys and no member data, so a sound header and key list is all there is
    // to check.
    if (file.references) {
        report = path + ": a reference list of " + decimal(file.count) + " keys\n";
        return true;
    }
    DvMemoryStream source(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
    // One stream and one buffer serve all members: each is begun, read to its end and closed
    // before the next. The decoded bytes are only counted, then overwritten.
    rArchive::DecompressStream stream(&source, nullptr);
    std::vector<u8> piece(kDecodePiece);
    for (u32 i = 0; i < file.count; ++i) {
        ArchiveEntry entry;
        if (!entryAt(file, i, path, entry, error))
            return false;
        u32 decoded = 0;
        if (stream.beginMember(entry.offset, entry.compressedSize, entry.size)) {
            while (decoded < entry.size) {
                // Never asks for more than the member has left: a size of 0x18000 is read as
                // 0x10000, then 0x8000.
                const u32 n = stream.read(piece.data(), std::min<u32>(kDecodePiece, entry.size - decoded));
                // A read of nothing ends the loop, so a member whose data stop early is reported
                // instead of looping forever.
                if (n == 0)
                    break;
                decoded += n;
            }
        }
        // Needs both the full byte count and a clean end, asked before close(). If beginMember
        // failed, `decoded` is still 0 and a member with a size fails here.
        const bool clean = decoded == entry.size && stream.endsCleanly();
        stream.close();
        // An empty member needs its own test, because 0 of 0 bytes satisfies the count above.
        if (!clean || entry.size == 0) {
            error = path + ": member " + decimal(i) + " \"" + entry.path + "\": " +
                    (entry.size == 0 ? std::string("has no bytes")
                                     : "cannot be decoded (" + decimal(decoded) + " of " +
                                           decimal(entry.size) + " bytes)");
            return false;
        }
    }
    report = path + ": " + decimal(file.count) + " members decode\n";
    return true;
}

} // namespace arctool
