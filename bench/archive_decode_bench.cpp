// Decoding one archive of 256 members (about 32 MiB on disk), packed once per run by arctool's
// packer into a temporary folder: on the loader thread member by member (the sequential path), at
// once on the caller, through 1, 2 and 3 archive workers (the parallel path), and as a plain zlib
// inflate loop over the same members, which reads the file into memory once, outside the timing.
// Every path inflates into the same per-member buffers, allocated and touched once.
#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/shell/main_services.h"
#include "engine/core/classes/core_classes.h"
#include "tools/common/archive_write.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr u32 kMembers = 256;
constexpr const char* kArchiveName = "bench";

// Each member's bytes, allocated and touched once: the runs measure decoding, not the page faults
// of fresh memory.
std::vector<std::vector<u8>>& memberOutputs() {
    static std::vector<std::vector<u8>> outputs;
    return outputs;
}

// The member index of "bench\m<index>".
u32 memberIndexOf(const char* path) {
    const char* digits = std::strrchr(path, 'm');
    u32 index = 0;
    if (!digits || std::from_chars(digits + 1, digits + std::strlen(digits), index).ec != std::errc())
        return ~0u;
    return index;
}

// A member that reads its bytes in one piece into its own output buffer.
class rDecodeMember : public cResource {
    DV_DECLARE_CLASS(rDecodeMember)
public:
    rDecodeMember() = default;
    const char* getExt() override { return "dcm"; }
    bool load(DvStream* stream) override {
        const u32 index = memberIndexOf(mPath);
        if (index >= memberOutputs().size() || memberOutputs()[index].size() != stream->getSize())
            return false;
        std::vector<u8>& bytes = memberOutputs()[index];
        return bytes.empty() || stream->read(bytes.data(), static_cast<u32>(bytes.size())) == bytes.size();
    }
};
DV_DEFINE_CLASS(rDecodeMember)

// The main system as far as the resource manager asks: its logical processors give the workers.
class DecodeBenchServices final : public MainServices {
public:
    explicit DecodeBenchServices(u32 processors) : mProcessors(processors) { setMainServices(this); }
    ~DecodeBenchServices() override { setMainServices(nullptr); }
    f32 getDeltaTime() const override { return 1.0f; }
    bool isMoveStopped() const override { return false; }
    u32 getThreadCount() const override { return 1; }
    u32 getLogicalProcessorCount() const override { return mProcessors; }
    u32 addJob(void*, JobFunction) override { return kJobRefused; }
    void runJobs(u32) override {}
    void setThreadArgument(u32, void*) override {}

private:
    u32 mProcessors;
};

// Resource data of the kinds a game ships: markup text, vertex floats, image rows and a few
// members that are compressed already (sound).
std::string memberData(std::mt19937& random, u32 index, u32 size) {
    std::string data;
    data.reserve(size + 64);
    switch (index % 8) {
    case 0:
    case 1:
    case 2: { // markup
        static const char* const kTags[] = {"vertex", "bone", "key", "material", "node"};
        while (data.size() < size) {
            char line[96];
            std::snprintf(
                line, sizeof(line), "<%s id=\"%u\" x=\"%.3f\" y=\"%.3f\" w=\"%u\"/>\n", kTags[random() % 5],
                static_cast<unsigned>(random() % 5000), static_cast<double>(random() % 20000) / 997.0 - 10.0,
                static_cast<double>(random() % 20000) / 991.0 - 10.0, static_cast<unsigned>(random() % 256));
            data += line;
        }
        break;
    }
    case 3:
    case 4:
    case 5: { // vertex floats: a smooth surface with a little noise
        std::uniform_real_distribution<float> noise(-0.002f, 0.002f);
        for (u32 i = 0; data.size() < size; ++i) {
            const float values[4] = {static_cast<float>(i % 64) * 0.25f, static_cast<float>(i / 64) * 0.25f,
                                     static_cast<float>(i % 17) * 0.01f + noise(random), 1.0f};
            data.append(reinterpret_cast<const char*>(values), sizeof(values));
        }
        break;
    }
    case 6: // image rows: gradients with noise in the low bits
        for (u32 i = 0; data.size() < size; ++i)
            data += static_cast<char>(((i % 512) / 2 + (i / 4096)) ^ (random() & 0x7));
        break;
    default: // compressed already
        for (u32 i = 0; i < size; ++i)
            data += static_cast<char>(random());
        break;
    }
    data.resize(size);
    return data;
}

// The archive, packed once; the folder goes at exit.
struct BenchArchive {
    std::filesystem::path root;
    std::string file;                  // its bytes
    std::vector<ArchiveEntry> entries; // as the table gives them
    u64 memberBytes = 0;
};

const BenchArchive& benchArchive() {
    static BenchArchive* archive = [] {
        auto* made = new BenchArchive();
        std::string root = (std::filesystem::temp_directory_path() / "archive-decode-bench-XXXXXX").string();
        if (!::mkdtemp(root.data()))
            std::abort();
        made->root = root;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(benchArchive().root, ignored);
        });
        std::filesystem::create_directories(made->root / "resource");
        std::filesystem::create_directories(made->root / "nativePC");
        std::mt19937 random(20240601);
        std::vector<tools::ArchiveMember> members(kMembers);
        for (u32 i = 0; i < kMembers; ++i) {
            members[i].classId = rDecodeMember::sDTI.id();
            members[i].path = "bench\\m" + std::to_string(i);
            members[i].label = members[i].path;
            members[i].bytes = memberData(random, i, 160 * 1024 + static_cast<u32>(random() % (216 * 1024)));
            made->memberBytes += members[i].bytes.size();
            memberOutputs().emplace_back(members[i].bytes.size(), u8{1});
        }
        std::vector<u8> bytes;
        std::string error;
        if (!tools::buildArchive(members, bytes, error)) {
            std::fprintf(stderr, "archive_decode_bench: %s\n", error.c_str());
            std::abort();
        }
        made->file.assign(bytes.begin(), bytes.end());
        std::ofstream(made->root / "nativePC" / (std::string(kArchiveName) + ".arc"), std::ios::binary)
            .write(made->file.data(), static_cast<std::streamsize>(made->file.size()));
        for (u32 i = 0; i < kMembers; ++i) {
            ArchiveEntry entry;
            decodeArchiveEntry(bytes.data() + ArchiveFormat::kHeaderSize, i, bytes.size(), &entry);
            made->entries.push_back(entry);
        }
        return made;
    }();
    return *archive;
}

void registerClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerCoreClasses();
    registerAppClasses();
    registerClass<rDecodeMember>("rDecodeMember", &cResource::sDTI);
}

// A resource manager rooted at the archive's folder, with `processors` logical processors.
struct BenchManager {
    explicit BenchManager(u32 processors) : services(processors) {
        const std::filesystem::path start = std::filesystem::current_path();
        std::filesystem::current_path(benchArchive().root);
        manager = std::make_unique<sResource>();
        std::filesystem::current_path(start);
    }
    DecodeBenchServices services;
    std::unique_ptr<sResource> manager;
};

// Loads the archive with `flags`, waits until it is loaded and the loader has let go of it.
cResource* loadArchive(sResource& manager, u32 flags, benchmark::State& state) {
    cResource* archive = manager.create(&rArchive::sDTI, kArchiveName, flags);
    if (!archive) {
        state.SkipWithError("no archive");
        return nullptr;
    }
    for (;;) {
        if (archive->getState() & (ResourceState::Loaded | ResourceState::Failed)) {
            cSystemLock guard(manager);
            if (archive->mRefCount == 1)
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!archive->isLoaded())
        state.SkipWithError("the archive failed");
    return archive;
}

void setCounters(benchmark::State& state) {
    const BenchArchive& archive = benchArchive();
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * archive.memberBytes));
    state.counters["file_MiB"] = static_cast<double>(archive.file.size()) / (1024.0 * 1024.0);
    state.counters["members_MiB"] = static_cast<double>(archive.memberBytes) / (1024.0 * 1024.0);
}

void decodeThroughManager(benchmark::State& state, u32 processors, u32 flags) {
    registerClasses();
    benchArchive();
    BenchManager bench(processors);
    for (auto _ : state) {
        cResource* archive = loadArchive(*bench.manager, flags, state);
        state.PauseTiming();
        if (archive)
            cResource::release(archive);
        state.ResumeTiming();
    }
    setCounters(state);
    state.SetLabel(std::to_string(bench.manager->getArchiveWorkerCount()) + " workers available");
}

// The loader thread's sequential path (create flag 0x20).
void sequentialPath(benchmark::State& state) {
    decodeThroughManager(state, 4, ResourceLoadFlag::Background | ResourceLoadFlag::Sequential);
}

// The same on the caller, from a file read without overlapped reads.
void loadNowPath(benchmark::State& state) {
    decodeThroughManager(state, 4, ResourceLoadFlag::LoadNow);
}

// The argument is the number of workers.
void parallelPath(benchmark::State& state) {
    decodeThroughManager(state, static_cast<u32>(state.range(0)) + 1, ResourceLoadFlag::Background);
}

void plainInflateLoop(benchmark::State& state) {
    registerClasses();
    const BenchArchive& archive = benchArchive();
    std::vector<std::vector<u8>>& outputs = memberOutputs();
    for (auto _ : state) {
        for (size_t i = 0; i < archive.entries.size(); ++i) {
            const ArchiveEntry& entry = archive.entries[i];
            z_stream zs = {};
            if (inflateInit(&zs) != Z_OK) {
                state.SkipWithError("inflateInit");
                break;
            }
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.file.data())) + entry.offset;
            zs.avail_in = entry.compressedSize;
            zs.next_out = outputs[i].data();
            zs.avail_out = entry.size;
            const int result = inflate(&zs, Z_FINISH);
            inflateEnd(&zs);
            if (result != Z_STREAM_END) {
                state.SkipWithError("inflate");
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

BENCHMARK(sequentialPath)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadNowPath)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(parallelPath)->Arg(1)->Arg(2)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plainInflateLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
