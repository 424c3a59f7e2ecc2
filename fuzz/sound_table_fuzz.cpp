// Feeds arbitrary bytes to the sound's setting and physics tables: the equaliser ("equr") and reverb
// ("revr") settings and the joint ("spjr"), soft-body ("spsr") and rigid-body ("sprr") request
// tables. The first byte picks the table, the rest is the file, held in exactly its own bytes. What
// loads is looked up the way the sound system and the units look it up, saved again and unloaded.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/sound_classes.h"
#include "engine/sound/tables/sound_physics.h"
#include "engine/sound/tables/sound_settings_resources.h"
#include "fuzz/loader_selector.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using fuzzing::saveAgain;
using fuzzing::savedBytes;

void discardLog(port::LogLevel, const char*, const char*, void*) {}

// Serves both settings tables, which need only a findEntry that takes an id and returns a pointer,
// null when nothing matches, to an entry with an mId.
template <class Table> void exerciseSettings(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    Table table;
    if (!table.load(&stream))
        return;
    volatile u32 sum = 0;
    // Ids from -2 to 299 are tried one by one, then every 997th from 300 to 65105: 302 lookups and
    // 66 more. This covers negative and small ids fully and samples the 16-bit range cheaply.
    for (s32 id = -2; id < 0x10002; id += (id < 300 ? 1 : 997)) {
        if (const auto* entry = table.findEntry(id))
            sum = sum + static_cast<u32>(entry->mId);
    }
}

void exerciseJoints(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    // Declared outside the condition so that unload below runs after a refused file as well as
    // after a loaded one.
    rSoundPhysicsJoint table;
    if (table.load(&stream)) {
        volatile u32 sum = 0;
        // Starts at -1 and ends at kJoints, one step outside the valid joints on either side.
        for (s32 joint = -1; joint <= s32(rSoundPhysicsJoint::kJoints); ++joint) {
            const s32 first = table.getFirstEntry(joint);
            // A negative first entry means the joint has none, and the loop is then skipped.
            // Otherwise the walk goes on from there until the joint number changes, so it counts
            // on entries of one joint lying next to each other.
            for (s32 i = first; i >= 0 && u32(i) < table.mSoundJointDataArray.getLength(); ++i) {
                const auto* entry = table.getEntry(u32(i));
                if (s32(entry->mJointNo) != joint)
                    break;
                sum = sum + entry->mRequestNo;
            }
        }
        saveAgain(table);
    }
    table.unload();
}

void exerciseSoftBodies(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundPhysicsSoftBody table;
    if (table.load(&stream)) {
        // As the collision system looks an id up: converted, then from its first entry on.
        volatile u32 sum = 0;
        for (s32 id = -1; id <= s32(rSoundPhysicsSoftBody::kIds); ++id) {
            // Entries are matched by the converted id, so c, and not id, is used both to find the
            // first entry and to decide where the run ends.
            const s32 c = table.convertId(id);
            const s32 first = table.getFirstEntry(c);
            for (s32 i = first; i >= 0 && u32(i) < table.mSoundPhysicsDataArray.getLength(); ++i) {
                const auto* entry = table.getEntry(u32(i));
                if (s32(entry->mId) != c)
                    break;
                // An entry beyond the largest distance adds nothing, but the walk goes on to the
                // next one.
                if (entry->mDistance <= table.getLargestDistance())
                    sum = sum + entry->mRequestNo;
            }
        }
        saveAgain(table);
    }
    table.unload();
}

void exerciseRigidBodies(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundPhysicsRigidBody table;
    if (table.load(&stream)) {
        volatile u32 sum = 0;
        for (u32 kind = 0; kind < rSoundPhysicsRigidBody::kKinds; ++kind) {
            // Material -1 is a value the seeds use for an entry, so the range starts one below it
            // and ends at kMaterials, one past the last index.
            for (s32 material = -2; material <= s32(rSoundPhysicsRigidBody::kMaterials); ++material) {
                const s32 first = table.getFirstEntry(kind, material);
                // Unlike the joint and soft-body walks, this reads the first entry alone. The
                // index is checked against the array's length before getAt, and the cast goes to
                // the base type that the entries of the different kinds share.
                if (first >= 0 && u32(first) < table.array(kind).getLength())
                    sum = sum + static_cast<rSoundPhysicsRigidBody::cSoundRigidEntry*>(
                                    table.array(kind).getAt(u32(first)))
                                    ->mRequestNo;
            }
        }
        saveAgain(table);
    }
    table.unload();
}

constexpr fuzzing::Loader kLoaders[] = {&exerciseSettings<rSoundEQ>, &exerciseSettings<rSoundReverb>,
                                        &exerciseJoints, &exerciseSoftBodies, &exerciseRigidBodies};
// Each value is an index into kLoaders and is stored with its seed. Keep the two in the same
// order, or a seed will reach the wrong table.
enum Selector { kEq, kReverb, kJoints, kSoftBodies, kRigidBodies };

// ---- seeds

// A settings file: the header, then each entry's words.
std::string settingsFile(const char magic[4], const std::vector<std::vector<u32>>& entries, u32 entryBytes) {
    // The array parameter is really a pointer and the magic is taken without a terminator, so the
    // length of 4 is given explicitly.
    std::string bytes(magic, 4);
    bytes.push_back(1);
    bytes.push_back(0);
    // The entry count takes two bytes, low byte first: 3 entries give 03 00.
    bytes.push_back(static_cast<char>(entries.size()));
    bytes.push_back(static_cast<char>(entries.size() >> 8));
    // Writes the low byte first whatever the host's byte order; the header word 0x11223344 becomes
    // 44 33 22 11.
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    word(0x11223344);
    for (const std::vector<u32>& entry : entries) {
        // Words the caller left out are filled with the bits of the float 1.0, and words beyond
        // entryBytes are cut. With 68 bytes an entry has 17 words, so one given 5 words gets 12 of
        // filler.
        for (u32 i = 0; i < entryBytes / 4; ++i)
            word(i < entry.size() ? entry[i] : 0x3F800000u);
    }
    return bytes;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    // Three entries of 68 bytes after the 12-byte header make a file of 216 bytes.
    seeds.write("eq.equr", settingsFile("EQUR", {{5, 2, 0xF, 2, 4}, {0xFFFFFFFF, 1, 1}, {7, 3, 8}}, 68), kEq);
    // Id 300 is the first one the coarse steps in exerciseSettings visit, so this entry is looked
    // up directly.
    seeds.write("reverb.revr", settingsFile("REVR", {{1, 0x3F800000u, 0xFFFFD8F0u}, {300, 0, 0}}, 64),
                kReverb);
    {
        rSoundPhysicsJoint joints;
        for (u32 i = 0; i < 4; ++i) {
            auto* e = new rSoundPhysicsJoint::cSoundJointRequestData;
            // Joints alternate 499, 7, 499, 7 while the speeds fall 5, 4, 3, 2, so the entries are
            // pushed neither grouped nor sorted by joint.
            e->mJointNo = i % 2 ? 7 : 499;
            e->mSpeed = static_cast<f32>(5 - i);
            e->mRequestNo = i;
            joints.mSoundJointDataArray.push(e);
        }
        seeds.write("joints.spjr", savedBytes(joints), kJoints);
    }
    {
        rSoundPhysicsSoftBody bodies;
        for (u32 i = 0; i < 3; ++i) {
            auto* e = new rSoundPhysicsSoftBody::cSoundPhysicsRequestData;
            // Gives ids 1, 1 and 63 at distances 10, 20 and 30, so one id has a run of two
            // entries.
            e->mId = i == 2 ? 63 : 1;
            e->mDistance = 10.0f * static_cast<f32>(i + 1);
            bodies.mSoundPhysicsDataArray.push(e);
        }
        // Maps id 3 to 1, the id that two of the entries above carry.
        bodies.mIdConvTbl[3] = 1;
        seeds.write("bodies.spsr", savedBytes(bodies), kSoftBodies);
    }
    {
        using R = rSoundPhysicsRigidBody;
        R rigid;
        // One object for each kind, in the order of the kinds: the loop below pushes entries[k]
        // into array(k), so the order decides which array gets which type.
        DvObject* entries[] = {new R::cSoundFirstRequestData, new R::cSoundFinishRequestData,
                               new R::cSoundSlideRequestData, new R::cSoundRollRequestData,
                               new R::cSoundPhysicsRequestData};
        for (u32 k = 0; k < R::kKinds; ++k) {
            auto* e = static_cast<R::cSoundRigidEntry*>(entries[k]);
            // The materials come out as 0, -1, 6, 9 and 12 for kinds 0 to 4.
            e->mTargetMaterialNo = static_cast<s8>(k == 1 ? -1 : 3 * k);
            e->mValue = static_cast<f32>(k);
            rigid.array(k).push(e);
        }
        rigid.mIsUsingMaterialNo[2] = false;
        seeds.write("contacts.sprr", savedBytes(rigid), kRigidBodies);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    port::setLogSink(&discardLog, nullptr);
    // Comes after the registrations, because the seeds are made by building and saving these same
    // resources.
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
