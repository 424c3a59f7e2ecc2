/*
 * Runs a fixed plan of storage requests through a network storage unit, one at a time, and shows
 * the results as printed lines and coloured bars. start() makes a folder for this process and
 * hands the unit to the manager; the unit's move() starts the next request when the one before has
 * ended, well or badly. The outcomes, progress and lines kept in the unit are what endFrame()
 * prints and drawBars() draws, so both need the manager to still hold the unit. The folder is
 * removed with the scene.
 */
#include "tools/apprun/apprun_net_storage_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/network/net_storage_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/view/camera_system.h"
#include "port/ipc/runtime_folder.h"
#include "port/sys/filesystem.h"
#include "tools/apprun/apprun_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

enum class Op { kWrite, kRead, kList };
// kWaiting has to stay first: the outcome array is zero-initialised, and zero must mean a request
// not yet started.
enum class Outcome { kWaiting, kRunning, kSucceeded, kFailed };

struct RequestPlan {
    Op op;
    const char* name;
    u32 file; // the written contents it writes or compares with
};
// The order matters: save0.bin is written before it is read back, and both writes come before the
// listing. Nothing in the plan writes missing.bin, so its read is the one request with no file
// behind it.
constexpr RequestPlan kPlan[kNetStorageSceneRequests] = {{Op::kWrite, "save0.bin", 0},
                                                         {Op::kWrite, "save1.bin", 1},
                                                         {Op::kRead, "save0.bin", 0},
                                                         {Op::kList, "*.bin", 0},
                                                         {Op::kRead, "missing.bin", 0}};

const char* opName(Op op) {
    return op == Op::kWrite ? "write" : op == Op::kRead ? "read" : "list";
}

std::vector<u8> contents(u32 file) {
    std::vector<u8> bytes(kNetStorageSceneSizes[file]);
    for (u32 i = 0; i < bytes.size(); ++i)
        bytes[i] = netStorageSceneByte(file, i);
    return bytes;
}

// Runs the plan, a request at a time, and keeps what each did for the scene to print and draw.
class NetStorageSceneUnit final : public uNetStorage {
public:
    explicit NetStorageSceneUnit(std::string folder) : mFolder(std::move(folder)) {
        mListEntries.resize(kNetStorageSceneListRoom);
        // The listing points into mListEntries, and reads go to mReadBuffer; neither vector is
        // resized after this constructor, so the addresses stay good while a request runs.
        mListing.entries = mListEntries.data();
        mListing.capacity = kNetStorageSceneListRoom;
        mReadBuffer.resize(kNetStorageSceneReadRoom);
    }

    void move() override {
        // The base call comes first, so a handler it runs still finds its request at mNext - 1,
        // and the state tested next is the one this move left. A failure counts as an end too, so
        // the plan goes on after it.
        uNetStorage::move();
        if (mState == kIdle || mState == kDone || mState == kFailed)
            startNext();
    }
    // The numbers in these handlers' names are the states startNext() passes to start(): 2 for a
    // write, 3 for a read, 4 for a listing.
    void onState2Done() override { finish(written()); }
    void onState3Done() override { finish(readBack()); }
    void onState4Done() override { finish(listed()); }
    void onError(const DvNetObject::Fatal* error) override {
        char text[96];
        std::snprintf(text, sizeof text, "error 0x%08X cause %d native %d", static_cast<u32>(error->mNo),
                      error->mCause, error->mNative);
        mOutcome[mNext - 1] = Outcome::kFailed;
        report(text);
    }

    // Lines of the moves since the last call.
    std::vector<std::string> takeLines() { return std::move(mLines); }
    Outcome outcome(u32 request) const { return mOutcome[request]; }
    s32 progress(u32 request) const { return mProgress[request]; }

private:
    std::string path(const char* name) const { return mFolder + "\\" + name; }

    void startNext() {
        if (mNext >= kNetStorageSceneRequests)
            return;
        // Advanced here, so that until the next request starts the handlers find the running one
        // at mNext - 1. Before the first start that index would wrap, so no handler may run then.
        const u32 k = mNext++;
        const RequestPlan& plan = kPlan[k];
        mLines.push_back("request " + std::to_string(k) + " start " + opName(plan.op) + " " + plan.name);
        auto* request = new DvNetStorageRequest();
        const std::string where = path(plan.name);
        bool started = false;
        s32 state = 0;
        switch (plan.op) {
        case Op::kWrite:
            // Kept in a member because the write is given this memory and a later read of the same
            // file is compared with it.
            mWritten[plan.file] = contents(plan.file);
            started = request->startWrite(where.c_str(), mWritten[plan.file].data(),
                                          static_cast<u32>(mWritten[plan.file].size()));
            state = 2;
            break;
        case Op::kRead:
            started = request->startRead(where.c_str(), mReadBuffer.data(), kNetStorageSceneReadRoom);
            state = 3;
            break;
        case Op::kList:
            started = request->startListing(where.c_str(), &mListing);
            state = 4;
            break;
        }
        // A request that cannot start failed as the transfer it stands for; the poll's own
        // failures take the same way to the error handler.
        if (!started)
            request->setFatal(kNetErrorStorageTransfer,
                              plan.op == Op::kWrite  ? DvNetStorageRequest::kWrite
                              : plan.op == Op::kRead ? DvNetStorageRequest::kRead
                                                     : DvNetStorageRequest::kListing,
                              static_cast<s32>(port::lastError()));
        // Marked before start(), so an outcome set by a handler from then on is not overwritten.
        mOutcome[k] = Outcome::kRunning;
        start(request, state);
    }

    std::string written() const { return "written"; }
    std::string readBack() const {
        const std::vector<u8>& expected = mWritten[kPlan[mNext - 1].file];
        // The lengths are compared first, so memcmp() only runs when as many bytes came back as
        // were written.
        const bool match = mResult.bytes == expected.size() &&
                           std::memcmp(mReadBuffer.data(), expected.data(), expected.size()) == 0;
        u32 sum = 0;
        for (u32 i = 0; i < mResult.bytes && i < mReadBuffer.size(); ++i)
            sum += mReadBuffer[i];
        return std::string(match ? "match yes" : "match no") + " sum " + std::to_string(sum);
    }
    std::string listed() const {
        std::string text = "listed " + std::to_string(mListing.count) + ":";
        for (u32 i = 0; i < mListing.count; ++i)
            text += std::string(" ") + mListing.entries[i].name;
        return text;
    }
    void finish(const std::string& result) {
        mOutcome[mNext - 1] = Outcome::kSucceeded;
        report(result);
    }
    void report(const std::string& result) {
        const u32 k = mNext - 1;
        // Copied per request, since mResult serves one request at a time while the bars go on
        // showing those that ended earlier.
        mProgress[k] = mResult.progress;
        char text[160];
        std::snprintf(text, sizeof text, "request %u %s %s: operation %d progress %d bytes %u ", k,
                      opName(kPlan[k].op), kPlan[k].name, mResult.operation, mResult.progress, mResult.bytes);
        mLines.push_back(text + result);
    }

    std::string mFolder; // engine form
    u32 mNext = 0;
    std::vector<u8> mWritten[2];
    std::vector<u8> mReadBuffer;
    std::vector<NetStorageListEntry> mListEntries;
    NetStorageListing mListing;
    Outcome mOutcome[kNetStorageSceneRequests] = {};
    s32 mProgress[kNetStorageSceneRequests] = {};
    std::vector<std::string> mLines;
};

} // namespace

struct NetStorageScene::Parts {
    ~Parts() {
        // Only the folder the scene made, with the files it wrote there.
        if (!folder.empty()) {
            // The error_code form keeps remove_all() from throwing filesystem errors out of a
            // destructor; a failed removal goes unreported.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    std::string folder;                  // Linux form
    NetStorageSceneUnit* unit = nullptr; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame: a line a pixel row of
    // each band, sized once for the view.
    std::vector<ClipLineVertex> rows;
    std::vector<ClipLineStrip> strips;
};

NetStorageScene::NetStorageScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

NetStorageScene::~NetStorageScene() = default;

std::unique_ptr<NetStorageScene> NetStorageScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const std::string runtime = port::runtimeFolder();
    if (runtime.empty()) {
        std::fprintf(stderr, "apprun: net-storage: there is no runtime folder\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    // The process id keeps two runs at once in separate folders. The folder is then named in two
    // forms: the engine's for createDirectory() and the unit, the Linux one for the removal at the
    // end.
    const std::string folder = runtime + "/apprun-storage-" + std::to_string(static_cast<long>(getpid()));
    const std::string engineFolder = port::toEnginePath(folder);
    if (!port::createDirectory(engineFolder.c_str())) {
        std::fprintf(stderr, "apprun: net-storage: the folder %s could not be made (error %u)\n",
                     folder.c_str(), port::lastError());
        return nullptr;
    }
    // Set only once the folder has been made, and before the unit can be refused: a failed
    // creation leaves it empty, so nothing is removed, while a refused unit still gets the folder
    // removed.
    parts->folder = folder;
    auto* unit = new NetStorageSceneUnit(engineFolder);
    if (!units.add(line, unit)) {
        std::fprintf(stderr, "apprun: net-storage: the unit manager took no more units\n");
        delete unit;
        return nullptr;
    }
    parts->unit = unit;
    cameras.mBGColor = kNetStorageSceneClearColour;
    return std::unique_ptr<NetStorageScene>(new NetStorageScene(std::move(parts)));
}

void NetStorageScene::endFrame(u32 frame) {
    for (const std::string& line : mParts->unit->takeLines())
        std::printf("net-storage frame %u: %s\n", frame, line.c_str());
}

void NetStorageScene::drawBars(cDraw* recorder) {
    Parts& p = *mParts;
    const s32* view = recorder->mTarget.viewport;
    const u32 viewHeight = view[3] > view[1] ? static_cast<u32>(view[3] - view[1]) : 0;
    u32 bandRows = 0;
    // The tallest band sets the room for each request, so request k's rows begin at k * bandRows
    // whatever the height of its own band: with 10 rows, row 3 of request 2 starts at vertex (2 *
    // 10 + 3) * 2 = 46.
    for (u32 k = 0; k < kNetStorageSceneRequests; ++k)
        bandRows = std::max(bandRows, netStorageSceneBand(k, viewHeight).count);
    // Growth has to come before the loop that fills the strips, as they hold pointers into rows
    // and a later resize could leave them dangling.
    if (p.rows.size() < size_t{2} * kNetStorageSceneRequests * bandRows)
        p.rows.resize(size_t{2} * kNetStorageSceneRequests * bandRows);
    p.strips.clear();
    for (u32 k = 0; k < kNetStorageSceneRequests; ++k) {
        const Outcome outcome = p.unit->outcome(k);
        if (outcome == Outcome::kWaiting)
            continue;
        const u32 argb = outcome == Outcome::kRunning     ? kNetStorageSceneRunning
                         : outcome == Outcome::kSucceeded ? kNetStorageSceneSucceeded
                                                          : kNetStorageSceneFailed;
        const s32 progress = p.unit->progress(k);
        // A finished read or write is as long as its progress, a running request a twentieth of
        // the width; a failure, or a listing that succeeded, is drawn full length. Progress 50
        // ends at x = -1 + 2 * 0.5 = 0, the middle.
        const f32 share = outcome == Outcome::kSucceeded && kPlan[k].op != Op::kList ? progress / 100.0f
                          : outcome == Outcome::kRunning                             ? 0.05f
                                                                                     : 1.0f;
        const u32 colour = clipLineColour(argb);
        const NetStorageSceneBand band = netStorageSceneBand(k, viewHeight);
        for (u32 r = 0; r < band.count; ++r) {
            // Through the row's centres, so each line lights exactly its row.
            const f32 y =
                1.0f - (2.0f * static_cast<f32>(band.first + r) + 1.0f) / static_cast<f32>(viewHeight);
            ClipLineVertex* line = &p.rows[(size_t{k} * bandRows + r) * 2];
            line[0] = ClipLineVertex{-1.0f, y, 0.0f, colour, 0.0f, 0.0f, {}};
            line[1] = ClipLineVertex{-1.0f + 2.0f * share, y, 0.0f, colour, 0.0f, 0.0f, {}};
            p.strips.push_back(ClipLineStrip{line, 2});
        }
    }
    drawClipLineStrips(recorder, p.strips.data(), static_cast<u32>(p.strips.size()));
}
