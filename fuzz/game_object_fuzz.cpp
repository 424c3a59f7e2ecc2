// Feeds arbitrary object files to the object serializer with every class of the program
// registered, as the game registers them: binary ("VRS") and XML files, into a root the file's
// class makes and into the resources the engine loads from object files (the AI table, the scene
// texture and the joint table). The first byte picks the form and the root, the rest is the file.
// Whatever loads is saved again and freed; everything a read made must go with its root.
#include "engine/app/ai/ai_system.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/xml/xml_object_file.h"
#include "engine/render/device/texture_resource.h"
#include "engine/sound/tables/sound_physics.h"
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "game/shell/class_registration.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

void discardLog(port::LogLevel, const char*, const char*, void*) {}

constexpr u32 kTable = 0x10000;

void saveAgain(DvObject* root, bool xml) {
    DvMemoryStream out(4096, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    ObjectSerializer serializer(kTable);
    if (xml)
        serializer.saveXml(&out, kSceneDocumentName, root, SerializeMode::Scene, false);
    else
        serializer.saveBinary(&out, 0, root, SerializeMode::Scene, nullptr);
}

// A root the file's class makes; the header's caller value is the file's own.
void exerciseCreatedBinary(const u8* file, u32 size) {
    if (size < 8)
        return;
    const u16 callerValue = static_cast<u16>(file[6] | file[7] << 8);
    DvMemoryStream in(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    ObjectSerializer serializer(kTable);
    std::unique_ptr<DvObject> root(serializer.loadBinary(&in, callerValue, nullptr, SerializeMode::Scene));
    if (root)
        saveAgain(root.get(), false);
}

void exerciseCreatedXml(const u8* file, u32 size) {
    DvMemoryStream in(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    ObjectSerializer serializer(kTable);
    std::unique_ptr<DvObject> root(
        serializer.loadXml(&in, kSceneDocumentName, nullptr, SerializeMode::Scene, false));
    if (root)
        saveAgain(root.get(), true);
}

template <class Resource> void exerciseResource(const u8* file, u32 size) {
    DvMemoryStream in(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    Resource resource;
    if (resource.load(&in))
        saveAgain(&resource, false);
    resource.unload();
}

constexpr fuzzing::Loader kLoaders[] = {&exerciseCreatedBinary, &exerciseCreatedXml, &exerciseResource<rAI>,
                                        &exerciseResource<rSceneTexture>,
                                        &exerciseResource<rSoundPhysicsJoint>};
enum Selector { kCreatedBinary, kCreatedXml, kAi, kSceneTexture, kJoints };

std::string saved(DvObject* root, u32 callerValue, const DvDTI* rootClass) {
    DvMemoryStream out;
    ObjectSerializer serializer(kTable);
    if (!serializer.saveBinary(&out, callerValue, root, SerializeMode::Scene, rootClass))
        return {};
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

std::string savedXml(DvObject* root) {
    DvMemoryStream out;
    ObjectSerializer serializer(kTable);
    if (!serializer.saveXml(&out, kSceneDocumentName, root, SerializeMode::Scene, false))
        return {};
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    {
        rAI ai;
        ai.resizeEntries(2);
        for (u32 i = 0; i < 2; ++i) {
            auto* entry = new rAI::TaskPerformanceInfo;
            entry->mDTIName.assign(i ? "uPlayer" : "uEnemy");
            entry->resizeLODs(1);
            entry->mppLOD[0] = new rAI::TaskPerformanceInfo::LOD;
            ai.mppEntries[i] = entry;
        }
        seeds.write("tables.ais", saved(&ai, 1, nullptr), kAi);
        seeds.write("tables_created.vrs", saved(&ai, 1, nullptr), kCreatedBinary);
        seeds.write("tables.xml", savedXml(&ai), kCreatedXml);
    }
    {
        rSoundPhysicsJoint joints;
        auto* e = new rSoundPhysicsJoint::cSoundJointRequestData;
        e->mJointNo = 3;
        joints.mSoundJointDataArray.push(e);
        DvMemoryStream out;
        if (joints.save(&out))
            seeds.write("joints.spjr",
                        std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell()), kJoints);
        seeds.write("joints.xml", savedXml(&joints), kCreatedXml);
    }
    {
        rSceneTexture texture;
        texture.mWidth = 64;
        texture.mHeight = 32;
        DvMemoryStream out;
        if (texture.save(&out))
            seeds.write("target.stex",
                        std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell()),
                        kSceneTexture);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerAllClasses();
    port::setLogSink(&discardLog, nullptr);
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
