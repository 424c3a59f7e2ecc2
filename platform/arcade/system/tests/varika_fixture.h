#pragma once

// A fixture that installs the platform system's fakes and puts back every global the platform
// system touches.

#include "platform/arcade/system/tests/varika_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Installs the fakes for the next sVarika and puts the ports and the host globals back.
class VarikaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedPorts = varikaPorts();
        mSavedLink = varikaHostLink();
        mSavedFlags = varikaHostFlags();
        mSavedTestMode = gTestModeRequested;
        varikaHostLink() = {};
        varikaHostFlags() = {};
        gTestModeRequested = 0;

        VarikaPorts& ports = varikaPorts();
        ports.createIo = [this]() -> IQelIO* { return &io; };
        ports.createLink = [this]() -> std::unique_ptr<VarikaShellLink> {
            return std::make_unique<FakeShellLink>(shell);
        };
        ports.createService = [this](IQelIO*, const SystemSetting&,
                                     const GameSetting&) -> std::unique_ptr<VarikaService> {
            return std::make_unique<FakeService>(service);
        };
        ports.startSaveStore = [] { return false; };
        ports.stopSaveStore = [] {};
        ports.requestExit = [this] { ++exitRequests; };
        ports.applyVolumes = [this](f32 stream, f32 total, f32 bgm, f32 se) {
            volumes = {stream, total, bgm, se};
        };
        ports.addUnit = [this](cUnit* unit) {
            unitsAdded.push_back(unit->getDTI()->name());
            return false; // refused: the platform system deletes it
        };
    }
    void TearDown() override {
        varika.reset();
        varikaPorts() = mSavedPorts;
        varikaHostLink() = mSavedLink;
        varikaHostFlags() = mSavedFlags;
        gTestModeRequested = mSavedTestMode;
    }

    // A platform system in its running phase, the service layer answered (play state 1).
    sVarika& startRunning() {
        varika = std::make_unique<sVarika>();
        varika->setAreaReady();
        // The settings load waits for the store's worker thread.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (varika->getStartPhase() != sVarika::kPhaseRunning &&
               std::chrono::steady_clock::now() < limit) {
            varika->update();
            std::this_thread::yield();
        }
        EXPECT_EQ(varika->getStartPhase(), sVarika::kPhaseRunning);
        varika->update();
        return *varika;
    }
    // Frames with the cabinet as it is.
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            varika->update();
    }

    FakeCabinetIo io;
    FakeShellLink::State shell;
    FakeService::State service;
    std::unique_ptr<sVarika> varika;
    int exitRequests = 0;
    std::vector<f32> volumes;
    std::vector<std::string> unitsAdded; // class names

private:
    VarikaPorts mSavedPorts;
    board::BoardHostLink mSavedLink{};
    board::BoardHostFlags mSavedFlags{};
    u8 mSavedTestMode = 0;
};
