#pragma once

// The game's main system and tool system. The application shell creates sSkeletonMain from its type
// record on the game main thread, moves it once per engine frame and deletes it at exit; it creates
// every engine system the game uses, makes the game area the first area and fans the frame, the
// reset, the tool pages and the origin shift out to the systems in their fixed orders.

#include "engine/app/shell/main_system.h"
#include "engine/app/shell/tool_system.h"

class sRender;
class sUnit;
class sResource;
class sCamera;
class sPad;
class sEffect;
class sShader2;
class sSound;
class sArea;
class sMouse;
class sKeyboard;
class sScene;
class sPrimitive;

// Adds nothing to the engine's tool system.
class sSkeletonTool : public sTool {
    DV_DECLARE_CLASS(sSkeletonTool)
public:
    sSkeletonTool() = default;
};

class sSkeletonMain : public sMain {
    DV_DECLARE_CLASS(sSkeletonMain)
public:
    // Game main thread. A system that cannot be created is fatal, naming it.
    sSkeletonMain();
    ~sSkeletonMain() override;

    // sMain's, then one class reference a system in the fixed order.
    void registerProperties(DvPropertyList* list) override;
    void reset() override;
    void move() override;
    void registerToolProperties(DvPropertyList* list) override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // The class the platform system is created from by name (it lives in the platform library).
    static constexpr const char* kPlatformSystemClass = "sVarika";

    sRender* mpRender = nullptr;
    sSkeletonTool* mpTool = nullptr;
    sUnit* mpUnit = nullptr;
    sResource* mpResource = nullptr;
    sCamera* mpCamera = nullptr;
    sPad* mpPad = nullptr;
    sEffect* mpEffect = nullptr;
    sShader2* mpShader2 = nullptr;
    sSound* mpSound = nullptr;
    sArea* mpArea = nullptr;
    sMouse* mpMouse = nullptr;
    sKeyboard* mpKeyboard = nullptr;
    sScene* mpScene = nullptr;
    sPrimitive* mpPrimitive = nullptr;
    u64 mReserved = 0;
    cSystem* mpVarika = nullptr;

    // Frames moved since construction.
    u32 mFramesRun = 0;
};

// Creates the system registered under `className` through its type record; fatal, naming the
// class, when it is not registered, not a system or cannot be made.
cSystem* createSystemByName(const char* className);
