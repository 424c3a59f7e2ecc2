/*
 * Keeps a set of named 32-bit words in one text file that several processes may open. Each read,
 * write and remove parses the whole file into a sorted map under a flock, and a change writes the
 * whole map back before the lock goes. Nothing is cached between calls; the only state an object
 * holds is its open descriptor. Changes therefore take the exclusive lock before they read, so
 * that no other key's change can fall between the read and the write-back.
 */
#include "port/ipc/registry_key.h"

#include "port/ipc/runtime_folder.h"
#include "port/sys/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

namespace port {
namespace {

// Other processes write the file too: anything longer is not a key of ours.
constexpr size_t kMaxFileBytes = 64 * 1024;
// The array includes the closing null, so its uses as a length take sizeof minus 1, which is 6.
constexpr const char kWordPrefix[] = "dword:";

// flock belongs to the open file description, so two keys opened separately exclude each other
// even within one process.
class FileLock {
public:
    FileLock(int fd, int kind) : mFd(fd) {
        // A signal can end the wait early with EINTR; the call is then made again.
        while (flock(mFd, kind) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { flock(mFd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int mFd;
};

using Values = std::map<std::string, u32>;

// One "Name=dword:XXXXXXXX" a line; lines of any other form are skipped.
bool readValues(int fd, Values* values) {
    // Reads to the end of the file in blocks, then parses. pread takes its own offset, so a read
    // starts at byte 0 wherever earlier calls stopped.
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof(buffer), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
        if (text.size() > kMaxFileBytes)
            return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        // The last line may lack its line break; `start` then ends up past the text and the loop
        // stops.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        size_t equals = line.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            continue;
        std::string_view data = line.substr(equals + 1);
        if (data.substr(0, sizeof(kWordPrefix) - 1) != kWordPrefix)
            continue;
        data.remove_prefix(sizeof(kWordPrefix) - 1);
        u32 value = 0;
        auto [last, error] = std::from_chars(data.data(), data.data() + data.size(), value, 16);
        // The digits must number exactly 8 and all be hexadecimal: "A=dword:0000002A" gives 42,
        // while "A=dword:2A" is skipped. When a name comes twice, the later line wins.
        if (error != std::errc() || last != data.data() + data.size() || data.size() != 8)
            continue;
        (*values)[std::string(line.substr(0, equals))] = value;
    }
    return true;
}

bool writeValues(int fd, const Values& values) {
    std::string text;
    char word[16];
    for (const auto& [name, value] : values) {
        auto [last, error] = std::to_chars(word, word + sizeof(word), value, 16);
        (void)error;
        // to_chars writes no leading zeros, so 42 comes out as "2a" and six zeros are put before
        // it; readValues takes nothing shorter than 8 digits.
        std::string digits(word, last);
        text += name + "=" + kWordPrefix + std::string(8 - digits.size(), '0') + digits + "\n";
    }
    // The file is emptied first; otherwise a shorter new text would leave the tail of the old one
    // behind it.
    if (ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A name with '=' would be split in the wrong place on the next read, and one with a line break
// would become two lines.
bool validName(const std::string& name) {
    return !name.empty() && name.find_first_of("=\n\r") == std::string::npos;
}

} // namespace

// Owns the descriptor, so dropping the key closes the file; the file itself stays for other
// openers.
struct RegistryKey::State {
    int fd = -1;
    ~State() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<RegistryKey> RegistryKey::createOrOpen(const std::string& path) {
    std::string file = runtimeObjectPath("registry", path);
    if (file.empty())
        return nullptr;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        PORT_LOG_ERROR("ipc", "cannot open the registry key %s: %s", file.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<RegistryKey> key(new RegistryKey);
    key->mState = std::make_unique<State>();
    key->mState->fd = fd;
    return key;
}

RegistryKey::~RegistryKey() = default;

bool RegistryKey::readU32(const std::string& name, u32* value) const {
    Values values;
    {
        // The shared lock lets readers in together but keeps writers out; it is needed only while
        // the file is read, not for the lookup.
        FileLock lock(mState->fd, LOCK_SH);
        if (!readValues(mState->fd, &values))
            return false;
    }
    auto found = values.find(name);
    if (found == values.end())
        return false;
    *value = found->second;
    return true;
}

bool RegistryKey::writeU32(const std::string& name, u32 value) {
    if (!validName(name))
        return false;
    FileLock lock(mState->fd, LOCK_EX);
    Values values;
    // A key we cannot read is left as it is rather than written over.
    if (!readValues(mState->fd, &values))
        return false;
    values[name] = value;
    return writeValues(mState->fd, values);
}

bool RegistryKey::remove(const std::string& name) {
    FileLock lock(mState->fd, LOCK_EX);
    Values values;
    if (!readValues(mState->fd, &values))
        return false;
    // An absent name leaves nothing to change, so the file is not rewritten.
    if (values.erase(name) == 0)
        return true;
    return writeValues(mState->fd, values);
}

} // namespace port
