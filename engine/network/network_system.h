#pragma once

#include "engine/app/shell/system.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_callback.h"
#include "engine/network/net_context.h"
#include "engine/network/net_core.h"
#include "engine/network/session.h"

#include <functional>
#include <memory>

namespace nNetwork::nSharedMemory2 {
class Object;
}

namespace port {
class NetStack;
}
namespace nNetwork::nRanking {
class Object;
}

namespace nNetwork {
class Storage;
class VoiceChat;
namespace nAchievement {
class Object;
}
} // namespace nNetwork

// The network system: owns the network core, the four user contexts, up to four sessions and the
// pool of their blocks, and drives them once a frame. One instance at a time, reached through
// spInstance; nothing in the game creates it. Its state is reached from other threads through the
// lock (it is thread-safe); everything else runs on the thread that runs the main system's move.
class sNetwork : public cSystem, public nNetwork::SessionNetwork {
    DV_DECLARE_CLASS(sNetwork)
public:
    static constexpr u32 kContextCount = 4;
    static constexpr u32 kSessionCount = 4;
    static constexpr u32 kCallbackCount = 16;
    static constexpr u32 kSharedMemoryCount = 2;
    static constexpr u32 kPoolBytes = 0x40000;
    static constexpr u64 kSessionTickMs = 600000;
    static constexpr u32 kUnresponsiveLimitMs = 20000;
    // The state onContextState is given for a fatal error of the core; never a context's state.
    static constexpr s32 kCoreFailedState = 7;

    // What a service object is made by; null: the core's own.
    using ServiceFactory = std::function<DvNetService*(u32 userIndex, s32 service, s32 option)>;
    using DriverObjectFactory = std::function<std::unique_ptr<nNetwork::SessionDriverObject>()>;
    using EndpointFactory = std::function<std::unique_ptr<nNetwork::P2pEndpoint>()>;
    // A handler a session's callback hands received calls of one kind to.
    using CallbackFunction = void (DvObject::*)(s32 key, const u8* data, u32 size);

    // The type record's factory: the core starts the system's sockets.
    sNetwork() : sNetwork(nullptr, nullptr) {}
    // `stack` stands in for the system's sockets (tests and tools); it must outlive the system.
    sNetwork(const DvNetCoreParams* params, port::NetStack* stack);
    ~sNetwork() override;
    sNetwork(const sNetwork&) = delete;
    sNetwork& operator=(const sNetwork&) = delete;

    static sNetwork* spInstance;

    void registerProperties(DvPropertyList* list) override;
    // Deletes the services and the sessions (the voice chat first, the storage last), resets the
    // contexts and gives every context service 6, option 1.
    void reset() override;
    // Core, contexts, the sessions' three passes, the services, then the periodic session hook.
    void move() override;
    void registerToolProperties(DvPropertyList* list) override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // One session of the plain session class.
    virtual void createSession();
    // Leaves and deletes every session, then releases the pool.
    virtual void destroySessions();
    // The ranking object, made once with its states; a second call keeps the first.
    virtual void createRanking();
    virtual void destroyRanking();
    // Each makes its service when there is none yet; the voice chat's lock is passed once.
    virtual void createAchievement();
    virtual void createStorage();
    virtual void destroyStorage();
    virtual void createVoiceChat();
    virtual void destroyVoiceChat();
    // Hooks for derived systems, empty here. State 7 reports a fatal error of the core.
    virtual void onContextState(u32 userIndex, s32 state, const DvNetObject::Fatal* error);
    virtual void onServiceError(const DvNetObject::Fatal* error);
    // Index 0 or 1: the shared records of that type over session 0, opened; nothing without
    // session 0 (logged once) or when the slot is taken.
    virtual void createSharedMemory(u32 index);
    // Closes and deletes that slot's shared records.
    virtual void destroySharedMemory(u32 index);

    // Creates up to `count` sessions of class `record` (nNetwork::Session or a class derived from
    // it) in the free slots, with the pool made first when it has no memory.
    void createSessions(u32 count, DvDTI* record);

    // The first context neither idle nor signed in at level 0, else context 0.
    nNetwork::Context& activeContext();
    u32 getActiveUserIndex();
    bool isSignedIn();
    DvNetService* getActiveService();
    DvNetUniqueIdList* getActiveFriendList();
    // The service of the first running context of the user with that service (0: any); null when none.
    DvNetService* findService(u32 userIndex, s32 service);
    nNetwork::SessionDatabase* getSessionDatabase();
    // Nothing for null.
    void reportServiceError(const DvNetObject::Fatal* error);
    // Every context state change: dropped (0) without a core or while the core has failed.
    s32 notifyContextState(u32 userIndex, s32 state, const DvNetObject::Fatal* error);
    // Resets every running context and gives each the service and option. Under the system's lock.
    void setServiceAll(s32 service, s32 option);
    // Binds kind 0-15 of session 0's callback (now and whenever session 0 is made) to `target`'s
    // function, buffered. Other kinds do nothing.
    void setCallback(u32 kind, DvObject* target, CallbackFunction function);
    template <class Owner>
    void setCallback(u32 kind, Owner* target, void (Owner::*function)(s32, const u8*, u32)) {
        setCallback(kind, target, static_cast<CallbackFunction>(function));
    }
    void clearCallback(u32 kind);

    // Where service objects, driver objects and endpoints come from (tests and tools fill them).
    void setServiceFactory(ServiceFactory factory) { mServiceFactory = std::move(factory); }
    void setDriverObjectFactory(DriverObjectFactory factory) { mDriverObjectFactory = std::move(factory); }
    void setEndpointFactory(EndpointFactory factory) { mEndpointFactory = std::move(factory); }
    // The context's service object: the factory's, else the core's; null without either.
    DvNetService* createService(u32 userIndex, s32 service, s32 option);

    DvNetCore* core() const { return mpCore; }
    const DvNetObject::Fatal& coreError() const { return mCoreError; }
    nNetwork::Context& context(u32 index) { return mContext[index]; }
    // Null for an empty slot or an index past the sessions.
    nNetwork::Session* session(u32 index) const { return index < kSessionCount ? mpSession[index] : nullptr; }
    nNetwork::BlockPool& pool() { return mBlockPool; }
    // Blocks still lent once destroySessions had deleted the sessions, before the pool went: 0
    // unless something kept a block past its session.
    u32 lentBlocksAtSessionEnd() const { return mLentBlocksAtSessionEnd; }
    nNetwork::nSharedMemory2::Object* sharedMemory(u32 index) const {
        return index < kSharedMemoryCount ? mpSharedMemory[index] : nullptr;
    }
    nNetwork::nRanking::Object* getRanking() const { return mpRanking; }
    nNetwork::Storage* getStorage() const { return mpStorage; }
    nNetwork::VoiceChat* voiceChat() const { return mpVoiceChat; }
    nNetwork::nAchievement::Object* achievement() const { return mpAchievement; }

    // The process-wide network log level ("LogLevel"); 3 at start.
    static s32 getLogLevel();
    static void setLogLevel(s32 level);

    // SessionNetwork.
    nNetwork::BlockPool* blockPool() override { return &mBlockPool; }
    bool localUniqueId(u32 userIndex, u32 service, DvNetUniqueId* id) override;
    u32 unresponsiveLimit() override { return mUnresponsiveLimit; }
    void reportServiceError(const DvNetObject::Fatal& error) override { reportServiceError(&error); }
    std::unique_ptr<nNetwork::SessionDriverObject> createDriverObject() override;
    std::unique_ptr<nNetwork::P2pEndpoint> createEndpoint() override;

private:
    // One handler of mCallback: a target and its member function, with the callback's reference count.
    class Handler final : public nNetwork::NetDelegate {
    public:
        Handler() : NetDelegate(nullptr) {}
        void invoke(s32 key, const u8* data, u32 size) override;
        void set(DvObject* target, CallbackFunction function) {
            setOwner(target);
            mFunction = function;
        }
        bool hasTarget() const { return owner() != nullptr; }

    private:
        CallbackFunction mFunction = nullptr;
    };

    s32 getLogLevelProperty() const { return getLogLevel(); }
    void setLogLevelProperty(s32 level) { setLogLevel(level); }
    bool hasSessions() const;

    DvNetObject::Fatal mCoreError;
    DvNetCore* mpCore = nullptr;
    nNetwork::Context mContext[kContextCount];
    nNetwork::Session* mpSession[kSessionCount] = {};
    nNetwork::nRanking::Object* mpRanking = nullptr;
    nNetwork::VoiceChat* mpVoiceChat = nullptr;
    nNetwork::nSharedMemory2::Object* mpSharedMemory[kSharedMemoryCount] = {};
    nNetwork::nAchievement::Object* mpAchievement = nullptr;
    nNetwork::Storage* mpStorage = nullptr;
    nNetwork::BlockPool mBlockPool;
    Handler mCallback[kCallbackCount];

public:
    u32 mUnresponsiveLimit = kUnresponsiveLimitMs;
    u64 mSessionTickTime = 0; // netTickMs deadline of the periodic session call
    bool mMuteListChange = false;

private:
    ServiceFactory mServiceFactory;
    DriverObjectFactory mDriverObjectFactory;
    EndpointFactory mEndpointFactory;
    bool mIsSharedMemoryRefusalLogged = false;
    u32 mLentBlocksAtSessionEnd = 0;
};
