#include "tests/support/tool_run_shared.h"

#include <nettle/sha2.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

std::string sharedRunStore() {
    return TOOL_RUN_SHARED_STORE;
}

namespace {

// Where the run's folder stood in what it printed and in the key, in its two forms.
const std::string kFolderMark = "\x01"
                                "folder\x01";
const std::string kEngineFolderMark = "\x01"
                                      "engine folder\x01";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string setFolderAside(std::string text, const TempFolder& folder) {
    return replaceAll(replaceAll(std::move(text), folder.path(), kFolderMark), folder.enginePath(),
                      kEngineFolderMark);
}

std::string putFolderBack(std::string text, const TempFolder& folder) {
    return replaceAll(replaceAll(std::move(text), kFolderMark, folder.path()), kEngineFolderMark,
                      folder.enginePath());
}

std::string hexDigest(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string hex;
    for (const uint8_t byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool writeWhole(const fs::path& path, const std::string& bytes) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// A text item of the key, its length first: no argument or value can read as the next item.
void addItem(std::string& key, const char* what, const std::string& text) {
    key += what;
    key += ' ';
    key += std::to_string(text.size());
    key += ' ';
    key += text;
    key += '\n';
}

std::string stamp(const timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// The program file as it is now: a relink or any other write gives it another change time.
std::string programIdentity(const std::string& path, const struct stat& file) {
    std::string identity;
    addItem(identity, "program", path);
    addItem(identity, "file",
            std::to_string(file.st_dev) + " " + std::to_string(file.st_ino) + " " +
                std::to_string(file.st_size) + " " + stamp(file.st_mtim) + " " + stamp(file.st_ctim));
    return identity;
}

// What a child takes from this process besides its arguments and environment.
std::string inheritedState(const TempFolder& folder) {
    std::string state;
    std::error_code ec;
    addItem(state, "working folder", setFolderAside(fs::current_path(ec).string(), folder));
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            addItem(state, "mask", line);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    std::string signals;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action = {};
        const bool ignored = sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, nullptr, &action) == 0 &&
                             (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
        if (sigismember(&blocked, sig) == 1 || ignored)
            signals +=
                std::to_string(sig) + (ignored ? "i" : "") + (sigismember(&blocked, sig) == 1 ? "b " : " ");
    }
    addItem(state, "signals", signals);
    const decltype(RLIMIT_AS) limits[] = {RLIMIT_AS,     RLIMIT_CORE,   RLIMIT_CPU,        RLIMIT_DATA,
                                          RLIMIT_FSIZE,  RLIMIT_LOCKS,  RLIMIT_MEMLOCK,    RLIMIT_MSGQUEUE,
                                          RLIMIT_NICE,   RLIMIT_NOFILE, RLIMIT_NPROC,      RLIMIT_RSS,
                                          RLIMIT_RTPRIO, RLIMIT_RTTIME, RLIMIT_SIGPENDING, RLIMIT_STACK};
    for (const auto resource : limits) {
        struct rlimit limit = {};
        ::getrlimit(resource, &limit);
        addItem(state, "limit",
                std::to_string(static_cast<int>(resource)) + " " + std::to_string(limit.rlim_cur) + " " +
                    std::to_string(limit.rlim_max));
    }
    return state;
}

// The environment a shared run's program starts with: this process's, less a leak check turned
// off. The one-test processes turn it off for themselves, and the whole-program pass, which asks the
// same runs, leaves it on: the program checks for leaks in whichever pass makes the run, and both
// passes ask one run.
std::vector<std::string> programEnvironment() {
    constexpr const char* kSanitizerOptions = "ASAN_OPTIONS=";
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind(kSanitizerOptions, 0) == 0) {
            std::string kept;
            std::istringstream options(entry.substr(std::strlen(kSanitizerOptions)));
            for (std::string option; std::getline(options, option, ':');)
                if (!option.empty() && option.rfind("detect_leaks=", 0) != 0)
                    kept += (kept.empty() ? "" : ":") + option;
            if (kept.empty())
                continue;
            entry = kSanitizerOptions + kept;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string environment(const std::vector<std::string>& programEntries, const TempFolder& folder) {
    std::vector<std::string> entries;
    for (const std::string& entry : programEntries) {
        // The temporary folders' notes for death tests and the shell's note of the folder it was in
        // before: no program reads them.
        if (entry.rfind("DVTEST_FOLDER_", 0) == 0 || entry.rfind("OLDPWD=", 0) == 0)
            continue;
        entries.push_back(setFolderAside(entry, folder));
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries)
        addItem(text, "environment", entry);
    return text;
}

using TreeState = std::map<std::string, std::string>;

// Every entry under `root` (the root itself as "") by its path: "dir" or "file DIGEST"; empty when
// there is nothing at `root`. None when an entry is something else (a link, whose target may lie
// anywhere) or cannot be read: such a tree cannot say what the run reads.
std::optional<TreeState> treeState(const fs::path& root) {
    TreeState state;
    std::error_code ec;
    const auto add = [&](const fs::path& path, const std::string& name) {
        const fs::file_status s = fs::symlink_status(path, ec);
        if (ec)
            return false;
        if (fs::is_directory(s)) {
            state[name] = "dir";
            return true;
        }
        const std::optional<std::string> bytes =
            fs::is_regular_file(s) ? readWhole(path) : std::optional<std::string>();
        if (bytes)
            state[name] = "file " + hexDigest(*bytes);
        return bytes.has_value();
    };
    if (!fs::exists(fs::symlink_status(root, ec)))
        return state;
    if (!add(root, ""))
        return std::nullopt;
    if (state[""] != "dir")
        return state;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec || !add(it->path(), fs::relative(it->path(), root, ec).string()) || ec)
            return std::nullopt;
    }
    if (ec)
        return std::nullopt;
    return state;
}

fs::path inside(const fs::path& root, const std::string& relative) {
    return relative.empty() ? root : root / relative;
}

// An exclusive lock on a file of the store for the object's life. The descriptor closes on exec:
// a program another thread starts meanwhile does not hold the lock on.
class StoreLock {
public:
    explicit StoreLock(const fs::path& path) {
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        while (mFd >= 0 && ::flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~StoreLock() {
        if (mFd >= 0)
            ::close(mFd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

// A change the run made in one of its read folders: "put" a file (its bytes kept), make a "dir",
// "remove" what was there.
struct ReadChange {
    std::string kind, path;
};

std::string changeList(const std::vector<ReadChange>& changes) {
    std::string text;
    for (const ReadChange& c : changes)
        addItem(text, c.kind.c_str(), c.path);
    return text;
}

std::optional<std::vector<ReadChange>> parseChangeList(const std::string& text) {
    std::vector<ReadChange> changes;
    std::istringstream in(text);
    for (std::string kind; in >> kind;) {
        size_t length = 0;
        if (!(in >> length) || in.get() != ' ')
            return std::nullopt;
        std::string path(length, '\0');
        if (!in.read(path.data(), static_cast<std::streamsize>(length)) || in.get() != '\n')
            return std::nullopt;
        changes.push_back({kind, path});
    }
    return changes;
}

// Keeps the run in `entry`, whole or not at all: it is written beside it and renamed into place.
void keep(const fs::path& entry, const std::string& key, const TempFolder& folder,
          const SharedRunFiles& files, const std::vector<TreeState>& before, const ToolRun& run) {
    std::string pattern = (entry.parent_path() / ".new-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    const fs::path draft = pattern;
    bool written = writeWhole(draft / "key", key) &&
                   writeWhole(draft / "exit", std::to_string(run.exitCode)) &&
                   writeWhole(draft / "out", setFolderAside(run.out, folder)) &&
                   writeWhole(draft / "err", setFolderAside(run.err, folder));
    for (size_t i = 0; written && i < files.writes.size(); ++i) {
        const std::optional<std::string> bytes = readWhole(folder.path(files.writes[i]));
        if (bytes)
            written = writeWhole(draft / ("write" + std::to_string(i)), *bytes);
    }
    for (size_t i = 0; written && i < files.reads.size(); ++i) {
        const fs::path root = folder.path(files.reads[i]);
        const std::optional<TreeState> after = treeState(root);
        if (!after) {
            written = false; // a link or a device now: not kept, the next run is asked afresh
            break;
        }
        std::vector<ReadChange> changes;
        for (const auto& [path, state] : before[i])
            if (after->count(path) == 0)
                changes.push_back({"remove", path});
        for (const auto& [path, state] : *after) {
            const auto was = before[i].find(path);
            if (was != before[i].end() && was->second == state)
                continue;
            if (state == "dir") {
                changes.push_back({"dir", path});
            } else {
                const std::optional<std::string> bytes = readWhole(inside(root, path));
                const std::string name = std::to_string(changes.size());
                written = written && bytes && writeWhole(draft / ("read" + std::to_string(i)) / name, *bytes);
                changes.push_back({"put", path});
            }
        }
        written =
            written && writeWhole(draft / ("read" + std::to_string(i) + ".changes"), changeList(changes));
    }
    std::error_code ec;
    if (written) {
        fs::remove_all(entry, ec);
        if (::rename(draft.c_str(), entry.c_str()) == 0)
            return;
    }
    fs::remove_all(draft, ec);
}

// The run kept in `entry` for `key`, its files put in `folder`; false, nothing touched, when there
// is none or it cannot be read whole.
bool takeKept(const fs::path& entry, const std::string& key, const TempFolder& folder,
              const SharedRunFiles& files, ToolRun& run) {
    const std::optional<std::string> keptKey = readWhole(entry / "key");
    if (!keptKey || *keptKey != key)
        return false;
    const std::optional<std::string> exit = readWhole(entry / "exit");
    const std::optional<std::string> out = readWhole(entry / "out");
    const std::optional<std::string> err = readWhole(entry / "err");
    if (!exit || !out || !err)
        return false;
    // Everything read before anything is written.
    std::vector<std::pair<fs::path, std::string>> puts;
    std::vector<fs::path> dirs, removals;
    for (size_t i = 0; i < files.writes.size(); ++i) {
        const fs::path kept = entry / ("write" + std::to_string(i));
        std::error_code ec;
        if (!fs::exists(kept, ec))
            continue;
        const std::optional<std::string> bytes = readWhole(kept);
        if (!bytes)
            return false;
        puts.emplace_back(folder.path(files.writes[i]), *bytes);
    }
    for (size_t i = 0; i < files.reads.size(); ++i) {
        const fs::path root = folder.path(files.reads[i]);
        const std::optional<std::string> list = readWhole(entry / ("read" + std::to_string(i) + ".changes"));
        const std::optional<std::vector<ReadChange>> changes = list ? parseChangeList(*list) : std::nullopt;
        if (!changes)
            return false;
        for (size_t n = 0; n < changes->size(); ++n) {
            const ReadChange& c = (*changes)[n];
            if (c.kind == "remove") {
                removals.push_back(inside(root, c.path));
            } else if (c.kind == "dir") {
                dirs.push_back(inside(root, c.path));
            } else {
                const std::optional<std::string> bytes =
                    readWhole(entry / ("read" + std::to_string(i)) / std::to_string(n));
                if (c.kind != "put" || !bytes)
                    return false;
                puts.emplace_back(inside(root, c.path), *bytes);
            }
        }
    }
    std::error_code ec;
    for (const fs::path& path : removals)
        fs::remove_all(path, ec);
    for (const fs::path& path : dirs) {
        fs::remove(path, ec); // a file the run turned into a folder
        fs::create_directories(path, ec);
    }
    for (const auto& [path, bytes] : puts)
        if (!writeWhole(path, bytes))
            ADD_FAILURE() << "cannot put back " << path;
    run.exitCode = std::atoi(exit->c_str());
    run.out = putFolderBack(*out, folder);
    run.err = putFolderBack(*err, folder);
    // Where runTool leaves them.
    writeWhole(folder.path("tool.out"), run.out);
    writeWhole(folder.path("tool.err"), run.err);
    return true;
}

// The store's folder of the program file as it is now, made when it is new; the folders of the
// program's earlier builds go then, their runs never to be taken again.
fs::path buildFolder(const fs::path& store, const std::string& program, const std::string& identity) {
    const fs::path tool =
        store / (fs::path(program).filename().string() + "-" + hexDigest(program).substr(0, 16));
    const fs::path build = tool / hexDigest(identity).substr(0, 16);
    std::error_code ec;
    if (fs::is_directory(build, ec))
        return build;
    fs::create_directories(tool, ec);
    const StoreLock lock(tool / "lock");
    if (!fs::is_directory(build, ec)) {
        for (const fs::directory_entry& earlier : fs::directory_iterator(tool, ec))
            if (earlier.is_directory(ec))
                fs::remove_all(earlier.path(), ec);
        fs::create_directories(build, ec);
    }
    return build;
}

} // namespace

ToolRun runToolShared(const std::string& store, const std::vector<std::string>& args,
                      const TempFolder& folder, const SharedRunFiles& files) {
    const std::vector<std::string> programEntries = programEnvironment();
    const auto ask = [&] { return runTool(args, folder, 0, &programEntries); };
    struct stat program = {};
    if (args.empty() || ::stat(args[0].c_str(), &program) != 0)
        return ask(); // nothing to share: the run tells what is wrong
    const std::string identity = programIdentity(args[0], program);
    std::string key = identity;
    for (size_t i = 1; i < args.size(); ++i)
        addItem(key, "argument", setFolderAside(args[i], folder));
    key += environment(programEntries, folder);
    key += inheritedState(folder);
    std::vector<TreeState> before;
    for (const std::string& read : files.reads) {
        std::optional<TreeState> state = treeState(folder.path(read));
        if (!state)
            return ask();
        addItem(key, "read", read);
        for (const auto& [path, entry] : *state)
            addItem(key, "entry", path + " " + entry);
        before.push_back(std::move(*state));
    }
    for (const std::string& write : files.writes)
        addItem(key, "write", write);

    const fs::path build = buildFolder(store, args[0], identity);
    const std::string name = hexDigest(key);
    const StoreLock lock(build / (name + ".lock"));
    if (!lock.held())
        return ask();
    const fs::path entry = build / name;
    std::error_code ec;
    for (const std::string& write : files.writes)
        fs::remove(folder.path(write), ec);
    ToolRun run;
    if (takeKept(entry, key, folder, files, run))
        return run;
    run = ask();
    if (run.exitCode >= 0)
        keep(entry, key, folder, files, before, run);
    return run;
}
