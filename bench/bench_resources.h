#pragma once

// A resource manager for a benchmark, started in the temporary folder (which has no resource
// folder of its own): the benches enter their resources from memory.

#include "engine/app/resource/resource_manager.h"

#include <filesystem>
#include <memory>

namespace bench_support {

struct BenchResources {
    BenchResources() {
        const std::filesystem::path start = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        manager = std::make_unique<sResource>();
        std::filesystem::current_path(start);
    }
    std::unique_ptr<sResource> manager;
};

} // namespace bench_support
