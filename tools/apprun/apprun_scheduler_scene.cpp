/*
 * Writes a small schedule file in memory, loads it once and lets two units run it, one advancing
 * by itself and one set to a chosen frame after each frame. Each unit has its own dot, whose
 * properties the tracks write and which endFrame and drawDots read back through getUnitOfTrack.
 * endFrame prints before it scrubs, so a line shows the frame the dots were last evaluated at. The
 * schedule and the bars' vertices live in Parts because they are used beyond the calls that fill
 * them.
 */
#include "tools/apprun/apprun_scheduler_scene.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/scheduler/scheduler.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/view/camera_system.h"
#include "tools/apprun/apprun_lines.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The unit the schedule creates: its properties are what the tracks drive.
class SchedulerSceneDot : public cUnit {
    DV_DECLARE_CLASS(SchedulerSceneDot)
public:
    SchedulerSceneDot() = default;
    // Tracks find properties by name, so these strings must match the ones schedulerSceneFile
    // writes into the pool.
    void registerProperties(DvPropertyList* list) override {
        cUnit::registerProperties(list);
        list->append(DvProperty(this, "mX", PropertyType::F32, 0, &mX));
        list->append(DvProperty(this, "mAt", PropertyType::F32, 0, &mAt));
        list->append(DvProperty::makeEvent(this, "Flash", PropertyType::Event32,
                                           propertyEvent<&SchedulerSceneDot::flash>()));
    }
    // The event track passes its key's value as the colour. Counting the calls shows a repeated
    // event even when the colour stays the same.
    void flash(u32 colour) {
        mColour = colour;
        ++mFires;
    }
    f32 mX = 0.0f;
    // The mAt track runs from 0 to 120, so -1 can only mean that no track has written it yet.
    f32 mAt = -1.0f;
    u32 mColour = kSchedulerSceneStartColour;
    u32 mFires = 0;
};
DV_DEFINE_CLASS(SchedulerSceneDot)

// Builds the scene's "sdl" block: header, track table, keys and values, string pool.
std::vector<u8> schedulerSceneFile() {
    // Keys and values are gathered apart because the file stores all keys of a track in one run
    // and its values in the next.
    struct Track {
        SchedulerFileTrack file{};
        std::vector<u32> keys;
        std::vector<u8> values;
    };
    // The lone zero byte takes offset 0, so no name gets it: "schedule" starts at 1 and, with its
    // terminator, puts "dot" at 10.
    std::string pool(1, '\0');
    const auto text = [&pool](const char* s) {
        const u32 offset = static_cast<u32>(pool.size());
        pool += s;
        pool += '\0';
        return offset;
    };
    std::vector<Track> tracks(5);
    tracks[0].file.mType = SchedulerTrackType::Named; // index 0 stands for none
    tracks[0].file.mNameOffset = text("schedule");
    tracks[1].file.mType = SchedulerTrackType::Unit;
    tracks[1].file.mNameOffset = text("dot");
    tracks[1].file.mClassOrIndex = SchedulerSceneDot::sDTI.id();
    // Parent 1 is the index of the unit track in tracks, so the property is looked up on the dot.
    // Inserting a track before it would need this number changed.
    const auto value = [&](Track& t, u8 type, const char* name) {
        t.file.mType = type;
        t.file.mLineOrParent = 1;
        t.file.mNameOffset = text(name);
    };
    // A key word holds the frame in its low 24 bits and the mode above them; frame 60 fills the
    // low part with 0x3C. The value is copied as raw bytes, so the argument's type sets its size:
    // 0.0f adds four bytes where 0.0 would add eight.
    const auto key = [](Track& t, u32 frame, u32 mode, const auto& v) {
        t.keys.push_back(frame | mode << 24);
        const u8* p = reinterpret_cast<const u8*>(&v);
        t.values.insert(t.values.end(), p, p + sizeof(v));
    };
    value(tracks[2], SchedulerTrackType::Float, "mX");
    key(tracks[2], 0, SchedulerKeyMode::Linear, kSchedulerSceneKeyX[0]);
    key(tracks[2], kSchedulerSceneFrames / 2, SchedulerKeyMode::Linear, kSchedulerSceneKeyX[1]);
    // The last key repeats the first value, so x does not jump when the schedule starts over.
    key(tracks[2], kSchedulerSceneFrames, SchedulerKeyMode::Linear, kSchedulerSceneKeyX[0]);
    value(tracks[3], SchedulerTrackType::Float, "mAt");
    key(tracks[3], 0, SchedulerKeyMode::Linear, 0.0f);
    // Value equals frame at both ends, so linear interpolation returns the frame itself: at 45 it
    // gives 45.
    key(tracks[3], kSchedulerSceneFrames, SchedulerKeyMode::Linear, static_cast<f32>(kSchedulerSceneFrames));
    value(tracks[4], SchedulerTrackType::Event, "Flash");
    for (u32 i = 0; i < 4; ++i)
        key(tracks[4], kSchedulerSceneEventFrames[i], SchedulerKeyMode::Trigger,
            kSchedulerSceneEventColours[i]);

    // Header and track table are only reserved here and copied in at the end, once the offsets
    // they hold are known.
    std::vector<u8> out(sizeof(SchedulerFileHeader) + tracks.size() * sizeof(SchedulerFileTrack));
    for (Track& t : tracks) {
        t.file.mKeyCount = static_cast<u16>(t.keys.size());
        t.file.mKeyOffset = static_cast<u32>(out.size());
        const u8* k = reinterpret_cast<const u8*>(t.keys.data());
        out.insert(out.end(), k, k + 4 * t.keys.size());
        t.file.mValueOffset = static_cast<u32>(out.size());
        out.insert(out.end(), t.values.begin(), t.values.end());
        // Pads to a multiple of four so the next track's key words start aligned: a size of 102
        // grows to 104.
        while (out.size() % 4)
            out.push_back(0);
    }
    // The last field is the pool's offset, so the header has to be filled before the pool is
    // appended.
    SchedulerFileHeader header{
        {}, kSchedulerVersion,           static_cast<u16>(tracks.size()), 0, kSchedulerSceneFrames,
        0,  static_cast<u32>(out.size())};
    std::memcpy(header.mMagic, kSchedulerMagic, 4);
    out.insert(out.end(), pool.begin(), pool.end());
    std::memcpy(out.data(), &header, sizeof(header));
    for (size_t i = 0; i < tracks.size(); ++i)
        std::memcpy(out.data() + sizeof(header) + i * sizeof(SchedulerFileTrack), &tracks[i].file,
                    sizeof(SchedulerFileTrack));
    return out;
}

} // namespace

struct SchedulerScene::Parts {
    std::vector<u8> bytes;
    // Counted: the units hold references and let theirs go when the manager deletes them.
    rScheduler* schedule = new rScheduler();
    uScheduler* play = nullptr;     // owned by the unit manager
    uSchedulerEdit* edit = nullptr; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex bars[2][2] = {};
};

SchedulerScene::SchedulerScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SchedulerScene::~SchedulerScene() {
    // Parts does not free the schedule by itself, so it is done here, and by hand on each failure
    // return of start. With a resource manager present the scene only gives up its reference.
    if (sResource::mpInstance != nullptr)
        cResource::release(mParts->schedule);
    else
        delete mParts->schedule;
}

std::unique_ptr<SchedulerScene> SchedulerScene::start(sUnit& units, sCamera& cameras, u32 line) {
    // Registers the class once per process, however often a scene is started.
    static bool registered = false;
    if (!registered) {
        registerClass<SchedulerSceneDot>("SchedulerSceneDot", &cUnit::sDTI);
        registered = true;
    }
    auto parts = std::make_unique<Parts>();
    parts->bytes = schedulerSceneFile();
    DvMemoryStream stream(parts->bytes.data(), static_cast<u32>(parts->bytes.size()),
                          DvMemoryStream::kModeReadable);
    if (!parts->schedule->load(&stream)) {
        std::fprintf(stderr, "apprun: scheduler: the schedule was refused\n");
        delete parts->schedule;
        return nullptr;
    }
    auto* play = new uScheduler();
    auto* edit = new uSchedulerEdit();
    if (!units.add(line, play)) {
        std::fprintf(stderr, "apprun: scheduler: the unit manager took no more units\n");
        delete play;
        delete edit;
        delete parts->schedule;
        return nullptr;
    }
    if (!units.add(line, edit)) {
        std::fprintf(stderr, "apprun: scheduler: the unit manager took no more units\n");
        delete edit;
        delete parts->schedule; // the played unit has none yet
        return nullptr;
    }
    // The schedule is handed out only after both units were accepted, so the failure returns above
    // can still delete it.
    play->setScheduler(parts->schedule);
    play->mPause = false;
    edit->setScheduler(parts->schedule);
    // Gives the edit unit its first frame; later ones come from endFrame.
    edit->setFrame(static_cast<f32>(kSchedulerSceneEditStart));
    parts->play = play;
    parts->edit = edit;
    cameras.mBGColor = kSchedulerSceneClearColour;
    return std::unique_ptr<SchedulerScene>(new SchedulerScene(std::move(parts)));
}

void SchedulerScene::endFrame(u32 frame) {
    // The casts hold because the schedule's only unit track names SchedulerSceneDot. The result is
    // null while a unit has no dot; then no line is printed, but the scrub below still goes on.
    const auto* played = static_cast<const SchedulerSceneDot*>(mParts->play->getUnitOfTrack(0));
    const auto* edited = static_cast<const SchedulerSceneDot*>(mParts->edit->getUnitOfTrack(0));
    if (frame % kSchedulerSceneLineFrames == 0 && played != nullptr && edited != nullptr)
        std::printf(
            "scheduler frame %u: play at %.2f x %.4f colour 0x%08X fires %u; edit at %.2f x %.4f colour "
            "0x%08X fires %u\n",
            frame, played->mAt, played->mX, played->mColour, played->mFires, edited->mAt, edited->mX,
            edited->mColour, edited->mFires);
    // Start and step are even, so the frames run over even numbers from 0 to 118 and never reach
    // 120: frame 42 gives 34 + 2 * 43 = 120, which wraps to 0.
    const u32 next =
        (kSchedulerSceneEditStart + kSchedulerSceneEditStep * (frame + 1)) % kSchedulerSceneFrames;
    mParts->edit->setFrame(static_cast<f32>(next));
}

void SchedulerScene::drawDots(cDraw* recorder) {
    const SchedulerSceneDot* dots[2] = {
        static_cast<const SchedulerSceneDot*>(mParts->play->getUnitOfTrack(0)),
        static_cast<const SchedulerSceneDot*>(mParts->edit->getUnitOfTrack(0))};
    // Both bars are drawn or neither.
    if (dots[0] == nullptr || dots[1] == nullptr)
        return;
    const f32 rows[2] = {kSchedulerScenePlayY, kSchedulerSceneEditY};
    for (u32 i = 0; i < 2; ++i) {
        const u32 colour = clipLineColour(dots[i]->mColour);
        // The bar's length shows x: from the left edge at -1 it is 0.2 long at x -0.8 and 1.8 long
        // at 0.8.
        mParts->bars[i][0] = ClipLineVertex{-1.0f, rows[i], 0.0f, colour, 0.0f, 0.0f, {}};
        mParts->bars[i][1] = ClipLineVertex{dots[i]->mX, rows[i], 0.0f, colour, 0.0f, 0.0f, {}};
    }
    const ClipLineStrip strips[] = {{mParts->bars[0], 2}, {mParts->bars[1], 2}};
    drawClipLineStrips(recorder, strips, 2);
}
