/*
 * Gives processor details by two independent routes: cpuid runs the instruction where the build
 * targets x86 and returns zeros elsewhere, while processorNameString scans the kernel's text and
 * works without the instruction.
 */
#include "port/sys/processor.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define PORT_HAS_CPUID 1
#else
#define PORT_HAS_CPUID 0
#endif

namespace port {

// Decided when compiling, from the target architecture; nothing is probed at run time.
bool cpuidSupported() {
    return PORT_HAS_CPUID != 0;
}

CpuidResult cpuid(u32 leaf, u32 subLeaf) {
    CpuidResult r;
#if PORT_HAS_CPUID
    __cpuid_count(leaf, subLeaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subLeaf;
#endif
    return r;
}

std::string processorNameString() {
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (file == nullptr)
        return {};
    std::string name;
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        if (std::strncmp(line, "model name", 10) != 0)
            continue;
        const char* colon = std::strchr(line, ':');
        if (colon == nullptr)
            continue;
        name = colon + 1;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        // The file repeats this line for each logical processor, so the first usable one is
        // enough.
        break;
    }
    std::fclose(file);
    if (name.size() > 255)
        name.resize(255);
    return name;
}

} // namespace port
