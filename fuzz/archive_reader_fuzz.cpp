// Feeds arbitrary bytes to the archive reader twice: as an archive file read on the loading thread
// (the sequential path: header, entry table or key list, and every member inflated through the
// archive's decompress stream), and as a background resource that the loader thread reads from an
// overlapped file, handing the members to the archive workers (the parallel path). The resource
// manager runs in a temporary folder of its own; the member classes are this target's own, so
// every resource an input can make is known, and each input must leave the resource table as
// empty as it found it, on either path.
#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "port/sys/clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A member that reads all its bytes, in pieces whose size its first byte picks.
class rFuzzMember : public cResource {
    DV_DECLARE_CLASS(rFuzzMember)
public:
    rFuzzMember() = default;
    const char* getExt() override { return "fzm"; }
    bool load(DvStream* stream) override {
        const u32 size = stream->getSize();
        std::string bytes(size, '\0');
        u32 piece = 1, at = 0;
        while (at < size) {
            const u32 n = stream->read(bytes.data() + at, std::min(piece, size - at));
            if (n == 0)
                return false;
            if (at == 0)
                piece = 1u + static_cast<u8>(bytes[0]) * 997u;
            at += n;
        }
        return true;
    }
};
DV_DEFINE_CLASS(rFuzzMember)

// A member whose post-load fails: the archive fails with it.
class rFuzzRefused : public rFuzzMember {
    DV_DECLARE_CLASS(rFuzzRefused)
public:
    rFuzzRefused() = default;
    bool postLoad() override { return false; }
};
DV_DEFINE_CLASS(rFuzzRefused)

namespace {
sResource* gpResources = nullptr;
std::filesystem::path gRoot;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerClass<rFuzzMember>("rFuzzMember", &cResource::sDTI);
    registerClass<rFuzzRefused>("rFuzzRefused", &rFuzzMember::sDTI);
    // The manager takes the current folder as its root and enters its "resource" folder; the
    // fuzzer's own folder is put back, since its corpus paths are relative to it.
    std::string root = (std::filesystem::temp_directory_path() / "archive-reader-fuzz-XXXXXX").string();
    if (!::mkdtemp(root.data()))
        std::abort();
    gRoot = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gRoot, ignored);
    });
    std::filesystem::create_directories(gRoot / "resource");
    std::filesystem::create_directories(gRoot / "nativePC");
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::current_path(gRoot);
    gpResources = new sResource();
    std::filesystem::current_path(start);
    return 0;
}

namespace {

// The input as "nativePC\fuzz.arc", loaded in the background; waits until the loader is done
// with it and has let go of its reference, then drops the caller's.
void loadInBackground(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(gRoot / "nativePC" / "fuzz.arc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush())
            std::abort();
    }
    cResource* archive = gpResources->create(&rArchive::sDTI, "fuzz", ResourceLoadFlag::Background);
    if (!archive)
        std::abort();
    for (;;) {
        if (archive->getState() & (ResourceState::Loaded | ResourceState::Failed)) {
            cSystemLock guard(*gpResources); // guards the reference counts
            if (archive->mRefCount == 1)
                break;
        }
        port::sleepMs(1); // a hang is the fuzzer's time-out
    }
    // A loaded archive's members are all loaded; whatever a failed one still holds goes with it.
    if (archive->isLoaded()) {
        auto* loaded = static_cast<rArchive*>(archive);
        (void)loaded->getTotalSize();
        for (u32 i = 0; i < loaded->getResourceNum(); ++i)
            if (cResource* member = loaded->getResource(i); member && !member->isLoaded())
                std::abort();
    }
    cResource::release(archive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    {
        rArchive archive;
        DvMemoryStream stream(const_cast<std::uint8_t*>(data), static_cast<u32>(size),
                              DvMemoryStream::kModeReadable);
        if (archive.load(&stream))
            (void)archive.getTotalSize();
        archive.unload();
        if (archive.mpResources || archive.getResourceNum() != 0)
            std::abort();
    }
    // Every member the archive made went with it.
    if (gpResources->countEntered() != 0)
        std::abort();
    loadInBackground(data, size);
    if (gpResources->countEntered() != 0)
        std::abort();
    return 0;
}
