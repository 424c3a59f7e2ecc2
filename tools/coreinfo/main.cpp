// coreinfo: sets up the engine core the way the game's start-up does (class registry, memory
// categories, engine heaps), runs a short allocation workload on several threads and reports.
// Exits 0 when every block came back intact, 1 otherwise.
// coreinfo --classes: lists every registered class (name, id, parent, category, flags) after the
// same start-up, then the class table's names that nothing registers yet; exits 0.
// --help prints the usage; an unknown argument exits 2.
#include "engine/core/classes/class_table.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/memory/scalable_allocator.h"
#include "game/shell/class_heap_table.h"
#include "game/shell/class_registration.h"
#include "port/sys/thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr u32 kWorkers = 4;
constexpr u32 kStepsPerWorker = 20000;
constexpr size_t kMaxLivePerWorker = 64;
// The categories the workload draws from: every one that has a heap of its own.
constexpr u32 kWorkloadCategories[] = {
    kMemGlobal, kMemString, kMemArray, kMemCollision, kMemTemporary, kMemCollada, kMemResource, kMemSystem,
    kMemUnit,   kMemArea,   kMemSound, kMemPhysics,   kMemNetwork,   kMemAi,      kMemEffect,   kMemGui};

struct LiveBlock {
    u8* data;
    u32 size;
    u32 category;
    u8 pattern;
};

struct Worker {
    u32 index = 0;
    std::vector<LiveBlock> live;
    u32 allocations = 0;
    u32 refused = 0;
    u32 damaged = 0;
};

bool intact(const LiveBlock& block) {
    for (u32 i = 0; i < block.size; ++i) {
        if (block.data[i] != block.pattern)
            return false;
    }
    return true;
}

void release(Worker& worker, size_t slot) {
    LiveBlock block = worker.live[slot];
    if (!intact(block))
        ++worker.damaged;
    allocatorTableEntry(block.category)->free(block.data);
    worker.live[slot] = worker.live.back();
    worker.live.pop_back();
}

// Mostly small blocks, some medium and a few large, freed in random order; some stay live at the
// end so the report shows heaps in use.
u32 runWorker(void* param) {
    Worker& worker = *static_cast<Worker*>(param);
    std::mt19937 random(worker.index * 1000003u + 17u);
    for (u32 step = 0; step < kStepsPerWorker; ++step) {
        bool allocateNow =
            worker.live.empty() || (worker.live.size() < kMaxLivePerWorker && random() % 3 != 0);
        if (!allocateNow) {
            release(worker, random() % worker.live.size());
            continue;
        }
        u32 category = kWorkloadCategories[random() % (sizeof(kWorkloadCategories) / sizeof(u32))];
        u32 pick = random() % 20;
        u32 size =
            pick < 14 ? 1 + random() % 63 : (pick < 19 ? 64 + random() % 2000 : 4096 + random() % 60000);
        auto* data = static_cast<u8*>(allocatorTableEntry(category)->allocate(size, 16));
        if (data == nullptr) {
            ++worker.refused;
            continue;
        }
        ++worker.allocations;
        u8 pattern = static_cast<u8>(random());
        std::memset(data, pattern, size);
        worker.live.push_back({data, size, category, pattern});
    }
    return 0;
}

void printClasses(const DvDTI* record, int depth) {
    for (const DvDTI* child = record->firstChild(); child != nullptr; child = child->nextSibling()) {
        std::printf("  %*s%-*s %2u %s%s\n", depth * 2, "", 44 - depth * 2, child->name(), child->category(),
                    categoryName(child->category()), child->isCreatable() ? "" : " (not creatable)");
        printClasses(child, depth + 1);
    }
}

std::string flagText(const DvDTI& record) {
    std::string text;
    if (!record.isCreatable())
        text = "not creatable";
    if (record.isHidden())
        text += text.empty() ? "hidden" : ", hidden";
    if (findClassTableEntry(record.name()) == nullptr)
        text += text.empty() ? "not in the table" : ", not in the table";
    return text.empty() ? "-" : text;
}

u32 printClassRows(const DvDTI* record) {
    u32 printed = 0;
    for (const DvDTI* child = record->firstChild(); child != nullptr; child = child->nextSibling()) {
        const char* parent = child->parent() == &DvDTI::rootRecord ? "-" : child->parent()->name();
        std::printf("  %-44s 0x%08X %-36s %2u %-11s %s\n", child->name(), child->id(), parent,
                    child->category(), categoryName(child->category()), flagText(*child).c_str());
        printed += 1 + printClassRows(child);
    }
    return printed;
}

void printClassListing() {
    std::printf("Registered classes:\n");
    std::printf("  %-44s %-10s %-36s %-14s %s\n", "class", "id", "parent", "category", "flags");
    u32 registered = printClassRows(&DvDTI::rootRecord);
    std::printf("%u classes registered\n", registered);

    std::vector<std::pair<u32, const char*>> missing;
    for (const ClassTableGroup& group : classTableGroups()) {
        for (const ClassTableEntry& entry : group.entries) {
            if (DvDTI::findByName(entry.name, &DvDTI::rootRecord) == nullptr)
                missing.emplace_back(group.subsystem, entry.name);
        }
    }
    std::printf("Not registered yet (%zu of the table's %u, by subsystem):\n", missing.size(),
                kClassTableSize);
    for (const auto& [subsystem, name] : missing)
        std::printf("  %2u %s\n", subsystem, name);
}

void printHeaps(const char* title) {
    std::printf("%s\n", title);
    std::printf("  %-14s %12s %12s %12s\n", "heap", "total", "used", "peak");
    for (u32 i = 0; i < registeredAllocatorCount(); ++i) {
        DvAllocator* allocator = registeredAllocator(i);
        if (allocator == nullptr)
            continue;
        std::printf("  %-14s %12u %12u %12u\n", allocator->name(), allocator->totalSize(),
                    allocator->usedSize(), allocator->maxUsedSize());
    }
}

} // namespace

int main(int argc, char** argv) {
    bool listClasses = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--classes") == 0) {
            listClasses = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: coreinfo [--classes] [--help]\n"
                        "Sets up the engine core as the game's start-up does, runs a short allocation\n"
                        "workload on several threads and reports the heaps; exits 1 when a block came\n"
                        "back damaged. --classes lists every registered class instead.\n");
            return 0;
        } else {
            std::fprintf(stderr, "coreinfo: unknown option %s\nusage: coreinfo [--classes] [--help]\n",
                         argv[i]);
            return 2;
        }
    }

    registerAllClasses();
    buildClassHeapTable();
    if (listClasses) {
        printClassListing();
        return 0;
    }

    std::printf("Classes and their memory categories:\n");
    printClasses(&DvDTI::rootRecord, 0);

    std::printf("Memory categories (%u named):\n", categoryCount());
    for (u32 i = 0; i < categoryCount(); ++i)
        std::printf("  %2u %-12s %s\n", i, categoryName(i), allocatorTableEntry(i)->name());

    Worker workers[kWorkers];
    std::unique_ptr<port::Thread> threads[kWorkers];
    for (u32 i = 0; i < kWorkers; ++i) {
        workers[i].index = i;
        threads[i] = port::createSuspendedThread(runWorker, &workers[i], 0, "coreinfo worker");
        if (threads[i] == nullptr) {
            std::fprintf(stderr, "coreinfo: cannot start a worker thread\n");
            return 1;
        }
    }
    for (auto& thread : threads)
        thread->resume();
    for (auto& thread : threads)
        thread->join();

    u32 allocations = 0;
    u32 refused = 0;
    size_t live = 0;
    for (const Worker& worker : workers) {
        allocations += worker.allocations;
        refused += worker.refused;
        live += worker.live.size();
    }
    std::printf("Workload: %u threads, %u allocations, %u refused, %zu blocks still live\n", kWorkers,
                allocations, refused, live);
    printHeaps("Heaps with the live blocks:");

    // The rest go back from this thread, whichever thread made them.
    u32 damaged = 0;
    for (Worker& worker : workers) {
        while (!worker.live.empty())
            release(worker, worker.live.size() - 1);
        damaged += worker.damaged;
    }
    printHeaps("Heaps after every block is freed:");

    if (damaged != 0 || refused != 0) {
        std::printf("coreinfo: %u blocks came back damaged, %u requests were refused\n", damaged, refused);
        return 1;
    }
    std::printf("coreinfo: every block came back intact\n");
    return 0;
}
