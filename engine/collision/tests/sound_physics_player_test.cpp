#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/collision/units/sound_physics_player.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/softbody/soft_body_sound.h"
#include "engine/sound/system/sound_command.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_physics.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tests/sound_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sound_physics_player_test {

using Table = rSoundPhysicsSoftBody;

// A model whose joint 7 and own matrix (joint -1) stand where the test puts them.
class JointModel : public uCoord {
public:
    JointModel() { setBeFlag(kBeAlive); }
    Matrix44* getJointMatrix(s32 joint) override {
        if (joint == 7)
            return &mJoint;
        return joint == -1 ? &mWorld : nullptr;
    }
    Matrix44 mJoint{};
    Matrix44 mWorld{};
};

class OwnerUnit : public cUnit {};

// What one test reads of a queued play command.
struct Played {
    rSoundRequest* request;
    s32 reqNo;
    s32 owner;
    u32 mode;
    f32 x, y, z, w;
    u32 lastWord;
};

// The sound system's ring stands in for the request entry: each play the player asks for is a
// command the test reads back, since the update thread that would run them is stopped.
class SoundPhysicsPlayerTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mSound = std::make_unique<sSound>(0, 0);
        mSound->getUpdateThread().join();
        model.mWorld.m[3][0] = 1.0f;
        model.mWorld.m[3][1] = 2.0f;
        model.mWorld.m[3][2] = 3.0f;
        model.mWorld.m[3][3] = 1.0f;
        model.mJoint.m[3][0] = -4.0f;

        // Key 3: "Distance" 5 (ReqNo 50) and 2 (ReqNo 20), which the load puts 2 first; keys 2 and 4
        // lie around it and would play at any speed; key 6's only entry names no request. Id 9 is
        // converted to key 3, and so is id 0.
        Table saved;
        for (auto [id, distance, reqNo] : {std::tuple{2u, 0.0f, 200u},
                                           {3u, 2.0f, 20u},
                                           {4u, 0.0f, 400u},
                                           {3u, 5.0f, 50u},
                                           {6u, 0.0f, 600u}}) {
            auto* entry = new Table::cSoundPhysicsRequestData;
            entry->mId = id;
            entry->mDistance = distance;
            entry->mRequestNo = reqNo;
            saved.mSoundPhysicsDataArray.push(entry);
        }
        saved.mIdConvTbl[9] = 3;
        saved.mIdConvTbl[0] = 3;
        DvMemoryStream out;
        ASSERT_TRUE(saved.save(&out));
        std::string bytes(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        table = new Table;
        ASSERT_TRUE(table->load(&in));
        ASSERT_EQ(table->mSoundPhysicsDataArray.getLength(), 5u);
        ASSERT_EQ(table->getEntry(static_cast<u32>(table->getFirstEntry(3)))->mDistance, 2.0f);
        cResource* const held = request;
        for (u32 i = 0; i < 5; ++i) {
            if (table->getEntry(i)->mId != 6)
                table->getEntry(i)->setRequest(held);
        }
    }
    void TearDown() override {
        player.reset();
        if (table)
            cResource::release(table);
        mSound.reset();
        cResource::release(request);
        ResourceFolderTest::TearDown();
    }

    std::vector<Played> played() const {
        std::vector<Played> list;
        for (u32 i = 0; i < mSound->mSeCommand.queuedCount(); ++i) {
            const SoundCommand& c = mSound->mSeCommand.at(i);
            EXPECT_EQ(c.mKind, SoundCommand::kPlay);
            list.push_back({c.mpRequest, c.mIndex, c.mOwner, c.mMode, c.mParam.f(0), c.mParam.f(1),
                            c.mParam.f(2), c.mParam.f(3), c.mParam.u(4)});
        }
        return list;
    }

    ScopedSoundEngine mEngine{SoundEngineKind::None};
    std::unique_ptr<sSound> mSound;
    rSoundRequest* request = new rSoundRequest;
    Table* table = nullptr;
    std::unique_ptr<cSoundPhysicsPlayer> player = std::make_unique<cSoundPhysicsPlayer>();
    JointModel model;
    OwnerUnit owner;
};

TEST_F(SoundPhysicsPlayerTest, TheLargestDistanceTheSpeedReachesPlaysAtTheJoint) {
    player->setResource(table);
    struct Case {
        s32 id;
        f32 speed;
        s32 reqNo; // -1: nothing played
    };
    const Case cases[] = {
        {3, 6.0f, 50}, {3, 5.0f, 50},  {3, 3.0f, 20},   {3, 2.0f, 20}, {3, 1.0f, -1},    {9, 3.0f, 20},
        {0, 3.0f, 20}, {4, 0.0f, 400}, {5, 100.0f, -1}, {6, 1.0f, -1}, {64, 100.0f, -1}, {-1, 100.0f, -1},
    };
    for (const Case& c : cases) {
        mSound->clearCommands();
        player->play(c.id, c.speed, &model, -1, &owner);
        const std::vector<Played> list = played();
        if (c.reqNo < 0) {
            EXPECT_TRUE(list.empty()) << "id " << c.id << " speed " << c.speed;
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << "id " << c.id << " speed " << c.speed;
        EXPECT_EQ(list[0].reqNo, c.reqNo) << "id " << c.id << " speed " << c.speed;
        EXPECT_EQ(list[0].request, request);
        EXPECT_EQ(list[0].mode, SoundCommand::kPlayAtPosition);
        EXPECT_EQ(list[0].owner, cSoundPhysicsPlayer::ownerWord(&owner));
        EXPECT_EQ(list[0].x, 1.0f);
        EXPECT_EQ(list[0].y, 2.0f);
        EXPECT_EQ(list[0].z, 3.0f);
        EXPECT_EQ(list[0].w, 1.0f);
        EXPECT_EQ(list[0].lastWord, 0u);
    }

    // A named joint gives its own position; a joint the model lacks and a missing model, nothing.
    mSound->clearCommands();
    player->play(3, 6.0f, &model, 7, &owner);
    player->play(3, 6.0f, &model, 8, &owner);
    player->play(3, 6.0f, nullptr, -1, &owner);
    const std::vector<Played> list = played();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].x, -4.0f);
}

TEST_F(SoundPhysicsPlayerTest, NothingPlaysWithoutATableOrWithAnEmptyOne) {
    player->play(3, 6.0f, &model, -1, &owner);
    EXPECT_TRUE(played().empty());
    auto* empty = new Table;
    player->setResource(empty);
    cResource::release(empty); // the player's reference keeps it
    player->play(0, 100.0f, &model, -1, &owner);
    EXPECT_TRUE(played().empty());
}

TEST_F(SoundPhysicsPlayerTest, ThePlayerHoldsOneReferenceOnItsTable) {
    auto* other = new Table;
    player->setResource(table);
    EXPECT_EQ(table->mRefCount, 2);
    player->setResource(table);
    EXPECT_EQ(table->mRefCount, 2);
    player->setResource(other);
    EXPECT_EQ(table->mRefCount, 1);
    EXPECT_EQ(other->mRefCount, 2);
    player->setResource(nullptr);
    EXPECT_EQ(player->getResource(), other);
    EXPECT_EQ(other->mRefCount, 2);
    player.reset();
    EXPECT_EQ(other->mRefCount, 1);
    cResource::release(other);
}

// An entry's request property takes any resource: one that is no request table plays nothing.
TEST_F(SoundPhysicsPlayerTest, AnEntryNamingAnotherKindOfResourcePlaysNothing) {
    auto* notARequest = new Table;
    cResource* const held = notARequest;
    for (u32 i = 0; i < table->mSoundPhysicsDataArray.getLength(); ++i)
        table->getEntry(i)->setRequest(held);
    cResource::release(notARequest);
    player->setResource(table);
    player->play(3, 6.0f, &model, -1, &owner);
    EXPECT_TRUE(played().empty());
}

// The soft body's hooks, as the unit classes' registration installs them: a player only for a
// soft-body table, playing through the same player, and the table's threshold.
TEST_F(SoundPhysicsPlayerTest, TheSoftBodyHooksPlayThroughTheTable) {
    const SoftBodySoundHooks* hooks = softBodySoundHooks();
    ASSERT_NE(hooks, nullptr);
    cResource* notATable = request;
    EXPECT_EQ(hooks->createPlayer(notATable), nullptr);
    f32 threshold = -1.0f;
    EXPECT_FALSE(hooks->threshold(notATable, &threshold));
    EXPECT_EQ(threshold, -1.0f);
    ASSERT_TRUE(hooks->threshold(table, &threshold));
    EXPECT_EQ(threshold, table->getLargestDistance());

    std::unique_ptr<SoftBodySoundPlayer> soft(hooks->createPlayer(table));
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(table->mRefCount, 2);
    soft->request(3, 6.0f, &model, 7, &owner);
    soft->request(64, 6.0f, &model, -1, &owner); // past the requests
    soft->request(3, 6.0f, &owner, -1, &owner);  // no coordinate unit
    const std::vector<Played> list = played();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].reqNo, 50);
    EXPECT_EQ(list[0].x, -4.0f);
    soft.reset();
    EXPECT_EQ(table->mRefCount, 1);
}

} // namespace sound_physics_player_test
