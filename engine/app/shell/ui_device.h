#pragma once

#include "port/sys/types.h"

// Results of the device requests the window thread carries out for the renderer: the graphics
// port's numbers (port/gpu), which the shell passes on unchanged.
namespace DeviceResult {
inline constexpr s32 kOk = 0;
inline constexpr s32 kDeviceLost = -23;     // the device cannot be used now; try again later
inline constexpr s32 kDeviceNotReset = -24; // the device can be reset now
inline constexpr s32 kOutOfMemory = -1;
inline constexpr s32 kInvalidCall = -3;
inline constexpr s32 kFailed = -4;
} // namespace DeviceResult

// The call texts the window thread reports device results with.
inline constexpr const char* kCreateDeviceCallText =
    "pcore->CreateDevice( mpUIThreadD3DCreateDeviceParam->Adapter, "
    "mpUIThreadD3DCreateDeviceParam->DeviceType, "
    "mpUIThreadD3DCreateDeviceParam->hFocusWindow, mpUIThreadD3DCreateDeviceParam->BehaviorFlags, "
    "mpUIThreadD3DCreateDeviceParam->pPresentationParameters, "
    "mpUIThreadD3DCreateDeviceParam->ppReturnedDeviceInterface)";
inline constexpr const char* kResetDeviceCallText = "pdevice->Reset(mpUIThreadD3DPresentParam)";

// The renderer's device maker, run on the window thread by sApp::createDeviceOnUIThread.
class UIThreadDeviceFactory {
public:
    virtual ~UIThreadDeviceFactory() = default;
    // `parameters` are the renderer's own; a DeviceResult code.
    virtual s32 createDevice(const void* parameters) = 0;
};

// The renderer's device, reset and tested on the window thread.
class UIThreadDevice {
public:
    virtual ~UIThreadDevice() = default;
    virtual s32 reset(const void* presentParameters) = 0;
    virtual s32 testCooperativeLevel() = 0;
};
