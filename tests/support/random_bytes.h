#pragma once

// Seeded bytes that do not compress: the same seed gives the same bytes on every run.

#include <random>
#include <string>

inline std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}
