#include "tools/common/archive_write.h"

#include "engine/app/resource/archive.h"
#include "engine/core/classes/object.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <cstring>

namespace tools {

namespace {
constexpr u64 kMaxArchiveBytes = 0xFFFFFFFFull; // offsets are u32
} // namespace

u32 archiveClassId(const char* className) {
    return crc32Update(className, 0xFFFFFFFFu) & 0x7FFFFFFFu;
}

bool buildArchive(const std::vector<ArchiveMember>& members, std::vector<u8>& archive, std::string& error) {
    const u32 count = static_cast<u32>(members.size());
    DvMemoryStream data(4096, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    std::vector<ArchiveEntry> entries(count);
    u64 offset = ArchiveFormat::kHeaderSize + static_cast<u64>(count) * ArchiveFormat::kEntrySize;
    for (u32 i = 0; i < count; ++i) {
        ArchiveEntry& entry = entries[i];
        std::memset(entry.path, 0, sizeof(entry.path));
        std::memcpy(entry.path, members[i].path.data(),
                    std::min<size_t>(members[i].path.size(), sizeof(entry.path) - 1));
        entry.classId = members[i].classId;
        entry.size = static_cast<u32>(members[i].bytes.size());
        entry.qualityOffset = members[i].qualityOffset;
        const u32 before = data.tell();
        rArchive::CompressStream deflater;
        deflater.attach(&data);
        const u32 size = static_cast<u32>(members[i].bytes.size());
        const bool written = size == 0 || deflater.write(members[i].bytes.data(), size) == size;
        deflater.close();
        if (!written || deflater.hasFailed()) {
            error = members[i].label + ": cannot be compressed";
            return false;
        }
        entry.compressedSize = data.tell() - before;
        entry.offset = static_cast<u32>(offset);
        offset += entry.compressedSize;
        if (offset > kMaxArchiveBytes) {
            error = "the archive would pass 4 GiB at " + members[i].label;
            return false;
        }
    }
    archive.assign(ArchiveFormat::kHeaderSize + static_cast<size_t>(count) * ArchiveFormat::kEntrySize, 0);
    std::memcpy(archive.data(), ArchiveFormat::kMagicMembers, 4);
    archive[4] = static_cast<u8>(ArchiveFormat::kVersion);
    archive[5] = static_cast<u8>(ArchiveFormat::kVersion >> 8);
    archive[6] = static_cast<u8>(count);
    archive[7] = static_cast<u8>(count >> 8);
    for (u32 i = 0; i < count; ++i)
        encodeArchiveEntry(entries[i],
                           archive.data() + ArchiveFormat::kHeaderSize + i * ArchiveFormat::kEntrySize);
    const u8* compressed = data.getBuffer();
    archive.insert(archive.end(), compressed, compressed + data.tell());
    return true;
}

} // namespace tools
