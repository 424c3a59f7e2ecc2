#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// A volatile registry key shared with the platform's other processes: a small key-value file
// in the runtime folder (so it is gone at the next boot), read and written under a file lock.
// Values are 32-bit words. Each call reads the file afresh, so another process's writes show.
class RegistryKey {
public:
    // Creates or opens the key `path` (the platform's form, "SOFTWARE\\Maker\\Product"). Null
    // when the runtime folder or the key's file cannot be made.
    static std::unique_ptr<RegistryKey> createOrOpen(const std::string& path);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // False when the value is absent or the file cannot be read.
    bool readU32(const std::string& name, u32* value) const;
    // False when the name is empty or holds '=' or a line break, or the file cannot be written.
    bool writeU32(const std::string& name, u32 value);
    // False when the file cannot be written; true also when the value was absent.
    bool remove(const std::string& name);

private:
    RegistryKey() = default;
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace port
