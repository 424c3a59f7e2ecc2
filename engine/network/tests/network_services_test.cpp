// The online services as the network system owns them: made on demand, moved every frame, and
// let go of in the reset's order.
#include "engine/core/reflection/property_list.h"
#include "engine/network/achievement_object.h"
#include "engine/network/network_system.h"
#include "engine/network/storage_service.h"
#include "engine/network/tests/network_system_test_support.h"
#include "engine/network/voice_chat.h"

#include <gtest/gtest.h>

#include <functional>

namespace network_services_test {

using namespace net_system_test;
using nNetwork::Context;
using nNetwork::Storage;
using nNetwork::StorageBackend;
using nNetwork::StorageBackendListener;
using nNetwork::VoiceChat;

// The network is built on the stack, so it is declared after it and destroyed before it. Each
// frame advances the clock first, so that the move sees 16 ms gone by.
struct Rig {
    void frame() {
        clock.advance(16);
        net.move();
    }
    FakeNetClock clock;
    port::FakeNetStack stack;
    RecordingNetwork net{&stack};
};

// A backend that counts its updates and notes its deletion; the test raises its events.
class CountingBackend final : public StorageBackend {
public:
    // The count lives in the test, because the backend itself is gone by the time its deletion is
    // checked. The test's integer has to outlive the backend.
    explicit CountingBackend(int* deleted) : mpDeleted(deleted) {}
    ~CountingBackend() override { ++*mpDeleted; }
    void setListener(StorageBackendListener* listener) override { mpListener = listener; }
    void update() override {
        ++updates;
        if (onUpdate)
            onUpdate(*this);
    }
    StorageBackendListener* listener() const { return mpListener; }

    int updates = 0;
    std::function<void(CountingBackend&)> onUpdate;

private:
    StorageBackendListener* mpListener = nullptr;
    int* mpDeleted;
};

TEST(NetworkServices, EachServiceIsMadeOnceAndShownByItsProperty) {
    Rig rig;
    rig.net.createStorage();
    rig.net.createVoiceChat();
    rig.net.createAchievement();
    Storage* storage = rig.net.getStorage();
    VoiceChat* voice = rig.net.voiceChat();
    ASSERT_NE(storage, nullptr);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(rig.net.achievement(), nullptr);
    // Creating a service that exists changes nothing: the same objects must answer below, so
    // pointers handed out earlier stay good.
    rig.net.createStorage();
    rig.net.createVoiceChat();
    EXPECT_EQ(rig.net.getStorage(), storage);
    EXPECT_EQ(rig.net.voiceChat(), voice);

    DvPropertyList list;
    rig.net.registerProperties(&list);
    // The property looks the service up when asked and keeps no copy: the same list, built once,
    // shows the object here and null after destroyStorage.
    EXPECT_EQ(list.findByName("mpStorage")->getObject(), storage);
    EXPECT_EQ(list.findByName("mpVoiceChat")->getObject(), voice);

    rig.net.destroyStorage();
    rig.net.destroyVoiceChat();
    EXPECT_EQ(rig.net.getStorage(), nullptr);
    EXPECT_EQ(rig.net.voiceChat(), nullptr);
    EXPECT_EQ(list.findByName("mpStorage")->getObject(), nullptr);
    // The achievement object was not destroyed by hand like the other two, so this shows the reset
    // letting go of it.
    rig.net.reset();
    EXPECT_EQ(rig.net.achievement(), nullptr);
}

TEST(NetworkServices, TheMoveUpdatesTheServicesAndTheResetReleasesThemAroundTheSessions) {
    Rig rig;
    int deleted = 0;
    rig.net.createSessions(2, &nNetwork::Session::sDTI);
    rig.net.createStorage();
    rig.net.createVoiceChat();
    auto* backend = new CountingBackend(&deleted);
    rig.net.getStorage()->open(backend, nullptr);
    VoiceChat* voice = rig.net.voiceChat();
    // Puts the voice chat into its started state by hand; init leaves a command on the talker for
    // the next update to take.
    voice->mInit = true;
    voice->mTalker.init();
    rig.frame();
    EXPECT_EQ(backend->updates, 1);
    // The voice chat's update: its command taken and session 0's member calls bound.
    EXPECT_EQ(voice->mTalker.mTask, 0u);
    nNetwork::Session* session = rig.net.session(0);
    EXPECT_EQ(session->callback()->entry(VoiceChat::kMemberKind).mpTarget, &voice->memberDelegate());
    rig.frame();
    EXPECT_EQ(backend->updates, 2);

    // The voice chat leaves session 0 before the sessions go; the storage goes last, with its backend.
    rig.net.reset();
    EXPECT_EQ(rig.net.voiceChat(), nullptr);
    EXPECT_EQ(rig.net.session(0), nullptr);
    EXPECT_EQ(rig.net.getStorage(), nullptr);
    EXPECT_EQ(deleted, 1);
}

TEST(NetworkServices, AContextSignsOutOnlyOnceTheStorageHasLetGoOfItsService) {
    Rig rig;
    Context& c = rig.net.context(0);
    c.bootup();
    for (u32 i = 0; i < 10 && c.mState != Context::kSignedInLevel2; ++i)
        rig.frame();
    ASSERT_EQ(c.mState, Context::kSignedInLevel2);
    TestService* service = rig.net.service(0);

    rig.net.createStorage();
    Storage* storage = rig.net.getStorage();
    int deleted = 0;
    auto* backend = new CountingBackend(&deleted);
    bool finish = false;
    // Reports the finish from inside update, as an event raised while the storage is being moved.
    // It stays silent until the test sets the flag, which lets the test choose the frame in which
    // the backend is done.
    backend->onUpdate = [&finish](CountingBackend& b) {
        if (finish && b.listener() != nullptr)
            b.listener()->finished(0);
    };
    // With this set, closing does not delete the backend at once. The storage moves it to a
    // closing slot and keeps updating it there until its listener hears finished.
    storage->setFinishOnClose(true);
    storage->open(backend, service);

    c.shutdown();
    rig.frame();
    // Closed into a slot that waits for its finish report: the service is still in use.
    EXPECT_EQ(storage->mpStorage, nullptr);
    EXPECT_EQ(storage->service(), nullptr);
    EXPECT_EQ(storage->closingBackend(0), backend);
    // However many frames pass, the context stays in shutdown with no sign-out asked for, since
    // the closing backend may still use the service.
    for (int i = 0; i < 5; ++i)
        rig.frame();
    EXPECT_EQ(c.mState, Context::kShuttingDown);
    EXPECT_EQ(c.signOutRequest(), 0u);
    EXPECT_EQ(service->stops, 0u);

    finish = true;
    // The finish report frees the slot and deletes the backend; only then can the context sign
    // out, destroy its service and go idle. The limit of 20 frames keeps a stuck shutdown from
    // hanging the test.
    for (u32 i = 0; i < 20 && c.mState != Context::kIdle; ++i)
        rig.frame();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(storage->closingBackend(0), nullptr);
    EXPECT_EQ(c.mState, Context::kIdle);
    EXPECT_EQ(rig.net.servicesDestroyed, 1u);
}

} // namespace network_services_test
