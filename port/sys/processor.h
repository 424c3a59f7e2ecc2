#pragma once

#include "port/sys/types.h"

#include <string>

namespace port {

// Raw CPUID results. `supported` is false on processors (or builds) without the instruction; the
// other fields are then zero.
struct CpuidResult {
    u32 eax = 0;
    u32 ebx = 0;
    u32 ecx = 0;
    u32 edx = 0;
};
bool cpuidSupported();
// Leaf and sub-leaf as the instruction takes them; all zero when the instruction is missing.
CpuidResult cpuid(u32 leaf, u32 subLeaf = 0);

// The processor's marketing name as the system describes it ("model name" of /proc/cpuinfo), or
// empty when the system does not say. At most 255 characters.
std::string processorNameString();

} // namespace port
