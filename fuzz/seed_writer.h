#pragma once

// The seeds of a fuzz target are written by the target itself, from the project's own writers:
// run it with FUZZ_SEED_DIR=fuzz/corpus/<name> and it writes its seeds there and ends, before any
// fuzzing. A seed of a target over several loaders starts with the loader's selector byte.

#include "port/sys/types.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

class SeedWriter {
public:
    explicit SeedWriter(std::string folder) : mFolder(std::move(folder)) {}

    // `bytes` under `name`, after `selector` when it is 0 or more.
    void write(const char* name, std::string_view bytes, int selector = -1) {
        std::string content;
        if (selector >= 0)
            content.push_back(static_cast<char>(selector));
        content.append(bytes);
        const std::string path = mFolder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
            std::fprintf(stderr, "seeds: cannot write %s\n", path.c_str());
            mFailed = true;
        }
        if (f)
            std::fclose(f);
    }
    void write(const char* name, const std::vector<u8>& bytes, int selector = -1) {
        write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), selector);
    }
    bool failed() const { return mFailed; }

private:
    std::string mFolder;
    bool mFailed = false;
};

// With FUZZ_SEED_DIR set, calls `writeSeeds` with a writer into that folder and ends the process
// (status 1 when a seed could not be written); otherwise returns.
template <class WriteSeeds> void writeSeedsWhenAsked(WriteSeeds writeSeeds) {
    const char* folder = std::getenv("FUZZ_SEED_DIR");
    if (!folder || !*folder)
        return;
    SeedWriter writer(folder);
    writeSeeds(writer);
    std::exit(writer.failed() ? 1 : 0);
}

} // namespace fuzzing
