#pragma once

// The cabinet's peers in process for a benchmark of the game's own frame: a ready one-station
// I/O board, a shell link and an online service, installed in the platform system's ports, which
// are put back (with the board's host link) when it goes.

#include "game/program/base/host_link.h"
#include "platform/arcade/system/tests/varika_fakes.h"

#include <memory>

struct InProcessCabinet {
    InProcessCabinet() : savedPorts(varikaPorts()) {
        service.noService = false;
        service.onlineState = kOnlineReady;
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
        ports.requestExit = [] {};
    }
    ~InProcessCabinet() {
        varikaPorts() = savedPorts;
        board::gBoardHostLink = {};
        board::gBoardHostFlags = {};
    }
    InProcessCabinet(const InProcessCabinet&) = delete;
    InProcessCabinet& operator=(const InProcessCabinet&) = delete;

    FakeCabinetIo io;
    FakeShellLink::State shell;
    FakeService::State service;
    const VarikaPorts savedPorts;
};
