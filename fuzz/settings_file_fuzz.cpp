// Feeds arbitrary bytes to the readers of the cabinet's small text files: the settings file
// ("config.ini", the profile reader and writer), the machine's certificate store and the volatile
// registry key file. The first byte picks the file, the rest is its content, written to a folder
// of the target's own before each read. Every section and key the file itself names is read, one
// is written and read back.
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "platform/arcade/download_decryptor.h"
#include "port/crypto/machine_certificate.h"
#include "port/ipc/registry_key.h"
#include "port/ipc/runtime_folder.h"
#include "port/sys/profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Writes each input to disk as one of three text files, drives the matching reader over it and
// aborts when a reader contradicts itself. LLVMFuzzerInitialize must run first: it makes the
// temporary folder, keeps its path in gFolder and points the runtime folder inside it. Each input
// then goes through kLoaders to one exercise function, which writes the file, queries it and
// deletes it. Failed reads and writes are accepted; what aborts is a wrong length, or a value that
// was reported written but does not read back.
std::string gFolder;

bool writeFile(const std::string& path, const u8* data, u32 size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the condition so that the file is closed even after a short write.
    // Closing also flushes, so its result can reveal an error that fwrite did not.
    return std::fclose(f) == 0 && ok;
}

// Gives the profile functions a path with backslashes: "/tmp/a/config.ini" becomes
// "\tmp\a\config.ini". Direct file calls keep using the unconverted path.
std::string enginePath(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// The names the file's own lines give: "[section]" and "key=...".
struct Names {
    // The preset names keep both lists non-empty, which the callers' back() relies on, and ensure
    // that lookups are made even when the file names nothing.
    std::vector<std::string> sections{"DISPLAY", "missing"};
    std::vector<std::string> keys{"Resolution", "missing"};
};

// Splits at line feeds only and trims nothing, so "Resolution = 1280x720" yields the key
// "Resolution " with its trailing space. The limit of 64 counts the two presets, leaving room for
// 62 keys from the text; sections do not count towards it.
Names namesIn(std::string_view text) {
    Names names;
    size_t start = 0;
    while (start < text.size() && names.keys.size() < 64) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            // For "[DISPLAY]" the bracket is at 8, so 7 characters are taken from position 1.
            // Without a closing bracket the count is 0 and an empty section name is added.
            names.sections.emplace_back(line.substr(1, close == std::string_view::npos ? 0 : close - 1));
        } else if (const size_t equals = line.find('='); equals != std::string_view::npos) {
            names.keys.emplace_back(line.substr(0, equals));
        }
    }
    return names;
}

void exerciseProfile(const u8* file, u32 size) {
    const std::string host = gFolder + "/config.ini";
    if (!writeFile(host, file, size))
        return;
    const std::string path = enginePath(host);
    const Names names = namesIn(std::string_view(reinterpret_cast<const char*>(file), size));
    char value[256];
    for (const std::string& section : names.sections) {
        for (const std::string& key : names.keys) {
            // Every section is paired with every key, not just the pairs the file holds. A name
            // with a zero byte inside is cut there, because c_str() passes it as a C string.
            const u32 n = port::readProfileString(path.c_str(), section.c_str(), key.c_str(), "default",
                                                  value, sizeof value);
            // The length told is the string's.
            if (n != std::string_view(value).size())
                std::abort();
        }
    }
    // The last names found in the file, or the "missing" presets when it gave none, so the write
    // may replace an entry or add a new one.
    const std::string& section = names.sections.back();
    const std::string& key = names.keys.back();
    if (port::writeProfileString(path.c_str(), section.c_str(), key.c_str(), "written")) {
        port::readProfileString(path.c_str(), section.c_str(), key.c_str(), "", value, sizeof value);
        if (std::string_view(value) != "written")
            std::abort();
    }
    std::remove(host.c_str());
}

void exerciseCertificates(const u8* file, u32 size) {
    const std::string path = gFolder + "/store.txt";
    if (!writeFile(path, file, size))
        return;
    // As the network service's client takes the cabinet's number and name from the store.
    setenv(port::kMachineCertificateStoreSetting, path.c_str(), 1);
    char name[64];
    // Capacity 0 goes with a null buffer, and 1 has room for the terminator alone. When the call
    // returns 1 the text must fit with its terminator: at most 7 characters for capacity 8.
    for (u32 capacity : {0u, 1u, 8u, static_cast<u32>(sizeof name)}) {
        if (kivraMachineName(capacity ? name : nullptr, capacity) == 1 && std::strlen(name) >= capacity)
            std::abort();
    }
    volatile u32 number = kivraMachineNumber();
    (void)number;
    // A lookup may fail for any of these issuers, but one that succeeds must give a name of 1 to
    // kCertificateNameMax characters.
    for (const char* issuer : {"Machine CA", "", "CN=", kMachineAuthorityIssuer}) {
        std::string name;
        if (port::findCertificateDisplayName(path, issuer, name) &&
            (name.empty() || name.size() > port::kCertificateNameMax))
            std::abort();
    }
    std::remove(path.c_str());
}

void exerciseRegistryKey(const u8* file, u32 size) {
    const std::string keyName = "SOFTWARE\\Fuzz\\Key";
    const std::string path = port::runtimeObjectPath("registry", keyName);
    // The content has to be in place before createOrOpen, so that the key opens on the fuzzed file
    // instead of starting a new one.
    if (path.empty() || !writeFile(path, file, size))
        return;
    std::unique_ptr<port::RegistryKey> key = port::RegistryKey::createOrOpen(keyName);
    if (!key)
        return;
    const Names names = namesIn(std::string_view(reinterpret_cast<const char*>(file), size));
    u32 word = 0;
    for (const std::string& name : names.keys)
        key->readU32(name, &word);
    // A refused write is fine. After an accepted one, the same key object must return exactly the
    // value written.
    if (key->writeU32("Written", 0x12345678) && (!key->readU32("Written", &word) || word != 0x12345678))
        std::abort();
    key->remove(names.keys.back());
    // The key object is destroyed before its file is deleted, so nothing its destructor does can
    // come after the removal.
    key.reset();
    std::remove(path.c_str());
}

constexpr fuzzing::Loader kLoaders[] = {&exerciseProfile, &exerciseCertificates, &exerciseRegistryKey};
// Must keep the order of kLoaders, since these values become the first byte of each seed: the
// registry seed starts with 2.
enum Selector { kProfile, kCertificates, kRegistryKey };

void writeSeeds(fuzzing::SeedWriter& seeds) {
    // Mixes both line endings, a comment line, spaces around the equals sign and a quoted value,
    // so that mutation starts from several syntax forms.
    seeds.write(
        "config.ini",
        std::string_view("; settings\r\n[DISPLAY]\r\nResolution = 1280x720\r\nFullScreen=\"1\"\r\n\r\n"
                         "[SOUND]\nVolume=80\n"),
        kProfile);
    // The first certificate has a different issuer, which gives a search something to pass over,
    // and the second one's name has spaces around it.
    seeds.write(
        "store.txt",
        std::string_view("# machine store\n[certificate]\nissuer=CN=Other CA\nname=999:WRONG\n\n"
                         "[certificate]\nissuer=CN=Orvik Arcade Machine CA, O=Maker\nname= 12345:ABC \n"),
        kCertificates);
    // What the key writes itself.
    const std::string keyName = "SOFTWARE\\Fuzz\\Seed";
    if (auto key = port::RegistryKey::createOrOpen(keyName)) {
        key->writeU32("GameResult", 0xFFFFFFFD);
        key->writeU32("IOErrorCoin", 1);
        // Releases the key before its file is read back, so the seed is taken after the key has
        // finished with it.
        key.reset();
        const std::string path = port::runtimeObjectPath("registry", keyName);
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            const size_t n = std::fread(buffer, 1, sizeof buffer, f);
            text.assign(buffer, n);
            std::fclose(f);
        }
        std::remove(path.c_str());
        seeds.write("registry_key", text, kRegistryKey);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/settings-fuzz-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array. The
    // result points into that local array, hence the copy into gFolder.
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    gFolder = folder;
    // Registered before the seeds are written, because writing them ends the process through
    // std::exit, which runs this handler. The error_code overload reports a failed removal without
    // throwing during exit.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    // The registry key lives in the runtime folder: one of the target's own.
    const std::string runtime = gFolder + "/runtime";
    // Must be set before writeSeedsWhenAsked, since the seed writer creates a registry key of its
    // own.
    setenv("PLATFORM_RUNTIME_DIR", runtime.c_str(), 1);
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
