// The save-file reader on untrusted bytes: a file's content through the decipher and checksum
// test, and a directory entry's name through the name decipher and the name pattern.

#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_files.h"
#include "platform/savedata/save_names.h"
#include "platform/savedata/save_store.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<SaveCipher> cipher = SaveCipher::create(kDefaultSavePassPhrase);

    std::vector<u8> bytes(data, data + size);
    if (SaveLogFile::decode(*cipher, bytes) && bytes.size() + 2 != size)
        std::abort(); // a good file loses exactly its checksum

    const std::string stored(reinterpret_cast<const char*>(data), size);
    std::string readable;
    if (readableFromStored(*cipher, stored, readable)) {
        if (readable.size() * 2 != size)
            std::abort();
        SaveTimestamp time;
        if (matchSaveFileName(readable, "Log", "tmlog", &time) &&
            (time.month < 1 || time.month > 12 || time.hour > 23 || readable.size() != 3 + 20 + 5))
            std::abort();
    }
    return 0;
}
