/*
 * Builds the engine systems one by one, steps them in a fixed sequence each frame and deletes them
 * at exit. The constructor puts the new systems through requireSystem, which is why move, reset
 * and the other fan-outs call through the member pointers without testing them. Its last steps
 * lock the shared allocators and ask sArea for a jump to aGame. A frame runs from the pre-updates
 * through input, area, units and sound to render and present, and the frame count then helps
 * decide whether to request exit. Deletion starts after the threads, the renderer and the loader
 * have been told to stop.
 */
#include "game/shell/skeleton_main.h"

#include "engine/app/input/keyboard.h"
#include "engine/app/input/mouse.h"
#include "engine/app/input/pad.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/unit/area.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/fatal.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/sound/system/sound_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "game/shell/game_area.h"
#include "game/shell/game_entry.h"
#include "game/shell/game_run_record.h"

DV_DEFINE_CLASS(sSkeletonTool)
DV_DEFINE_CLASS(sSkeletonMain)

namespace {

// Every fan-out calls each system without a test, so each must exist.
template <class System> System* requireSystem(System* system, const char* name) {
    if (system == nullptr)
        fatalError("The system %s could not be created.", name);
    return system;
}

constexpr u32 kSystemPropertyAttributes = 0x500; // with the class-reference type: 0x5000002

} // namespace

cSystem* createSystemByName(const char* className) {
    DvDTI* type = DvDTI::findByName(className, &DvDTI::rootRecord);
    bool isSystem = false;
    // Walks from the found type up through its parents until it meets cSystem's record. An
    // unregistered name gives a null type, so the loop does not run and the object stays null,
    // which requireSystem then reports by name. The static_cast below relies on this test.
    for (const DvDTI* record = type; record != nullptr && !isSystem; record = record->parent())
        isSystem = record == &cSystem::sDTI;
    DvObject* object = isSystem ? type->newInstance() : nullptr;
    return requireSystem(static_cast<cSystem*>(object), className);
}

sSkeletonMain::sSkeletonMain() {
    const u32* r = sRender::kGameArguments;
    // The resource system is created first and deleted last, so it outlives the other systems.
    mpResource = requireSystem(new sResource(), "sResource");
    mpUnit = requireSystem(new sUnit(32, 64), "sUnit");
    mpRender = requireSystem(new sRender(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]), "sRender");
    // The run's pictures are taken from what the device presents, from its first frame on.
    attachGameRunRecord(mpRender->getDevice(),
                        sApp::spInstance != nullptr ? sApp::spInstance->windowSystem() : nullptr);
    mpCamera = requireSystem(new sCamera(), "sCamera");
    mpShader2 = requireSystem(new sShader2(sShader2::kGamePackage, true), "sShader2");
    mpTool = requireSystem(new sSkeletonTool(), "sSkeletonTool");
    mpPad = requireSystem(new sPad(), "sPad");
    mpMouse = requireSystem(new sMouse(), "sMouse");
    mpKeyboard = requireSystem(new sKeyboard(), "sKeyboard");
    mpVarika = createSystemByName(kPlatformSystemClass);
    mpScene = requireSystem(new sScene(sScene::kCapacity), "sScene");
    mpEffect = requireSystem(new sEffect(), "sEffect");
    mpArea = requireSystem(new sArea(), "sArea");
    mpSound = requireSystem(new sSound(0, 0), "sSound");

    mReserved = 0;
    // A primitive system already in the singleton is deleted before the new one is made, and the
    // slot is null while the new constructor runs. Afterwards the singleton and mpPrimitive name
    // one object, so the destructor must delete it through just one of them.
    delete sPrimitive::spInstance;
    sPrimitive::spInstance = nullptr;
    mpPrimitive = requireSystem(new sPrimitive(0x600000, 0x400000), "sPrimitive");
    sPrimitive::spInstance = mpPrimitive;

    // The lock follows the last system constructor, so the systems above are built while the
    // allocators are still unlocked.
    lockSharedAllocators();
    mpArea->requestJump(&aGame::sDTI);
    setFrameWait(false);
    mDeltaTime = 1.0f;
    resetFrame();
    resetTimer();
}

sSkeletonMain::~sSkeletonMain() {
    // Threads, renderer and loader are stopped before the first delete, while the systems they may
    // use still exist.
    stopThreads();
    mpRender->reset();
    mpResource->stopLoader();
    // Cleared without a delete, because the singleton below holds the same object and deleting
    // through both would free it twice.
    mpPrimitive = nullptr;
    delete sPrimitive::spInstance;
    sPrimitive::spInstance = nullptr;
    delete mpArea;
    delete mpPad;
    delete mpMouse;
    delete mpKeyboard;
    delete mpVarika;
    delete mpTool;
    delete mpCamera;
    delete mpUnit;
    // The game creates no grass system.
    delete mpEffect;
    delete mpSound;
    delete mpShader2;
    delete mpScene;
    // Takes the device from mpRender, so it must come before the renderer is deleted.
    detachGameRunRecord(mpRender->getDevice());
    delete mpRender;
    delete mpResource;
    mpArea = nullptr;
    mpPad = nullptr;
    mpMouse = nullptr;
    mpKeyboard = nullptr;
    mpVarika = nullptr;
    mpTool = nullptr;
    mpCamera = nullptr;
    mpUnit = nullptr;
    mpEffect = nullptr;
    mpSound = nullptr;
    mpShader2 = nullptr;
    mpScene = nullptr;
    mpRender = nullptr;
    mpResource = nullptr;
    // The engine's memory is released by the program entry once the application shell is gone: the
    // shell deletes its option items, which live in the system heap, after this main system.
}

void sSkeletonMain::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    sMain::registerProperties(list);
    const u32 a = kSystemPropertyAttributes;
    // Each entry takes the address of the member pointer, not of the system it points to, so the
    // entries refer into this object.
    list->append(DvProperty(this, "mpRender", PT::ClassRef, a, &mpRender));
    list->append(DvProperty(this, "mpShader2", PT::ClassRef, a, &mpShader2));
    list->append(DvProperty(this, "mpUnit", PT::ClassRef, a, &mpUnit));
    list->append(DvProperty(this, "mpTool", PT::ClassRef, a, &mpTool));
    list->append(DvProperty(this, "mpArea", PT::ClassRef, a, &mpArea));
    list->append(DvProperty(this, "mpResource", PT::ClassRef, a, &mpResource));
    list->append(DvProperty(this, "mpCamera", PT::ClassRef, a, &mpCamera));
    list->append(DvProperty(this, "mpPad", PT::ClassRef, a, &mpPad));
    list->append(DvProperty(this, "mpMouse", PT::ClassRef, a, &mpMouse));
    list->append(DvProperty(this, "mpKeyboard", PT::ClassRef, a, &mpKeyboard));
    list->append(DvProperty(this, "mpVarika", PT::ClassRef, a, &mpVarika));
    list->append(DvProperty(this, "mpEffect", PT::ClassRef, a, &mpEffect));
    list->append(DvProperty(this, "mpSound", PT::ClassRef, a, &mpSound));
    // The last two entries carry no attribute bits, unlike the thirteen above.
    list->append(DvProperty(this, "mpScene", PT::ClassRef, 0, &mpScene));
    list->append(DvProperty(this, "mpPrimitive", PT::ClassRef, 0, &mpPrimitive));
}

void sSkeletonMain::reset() {
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it; mpVarika is already a cSystem pointer. The area is reset first and the units
    // last, and mpPrimitive takes no part.
    for (cSystem* system :
         {static_cast<cSystem*>(mpArea), static_cast<cSystem*>(mpRender), static_cast<cSystem*>(mpTool),
          static_cast<cSystem*>(mpCamera), static_cast<cSystem*>(mpPad), static_cast<cSystem*>(mpMouse),
          static_cast<cSystem*>(mpKeyboard), mpVarika, static_cast<cSystem*>(mpEffect),
          static_cast<cSystem*>(mpResource), static_cast<cSystem*>(mpShader2), static_cast<cSystem*>(mpScene),
          static_cast<cSystem*>(mpSound), static_cast<cSystem*>(mpUnit)})
        system->reset();
}

void sSkeletonMain::move() {
    sMain::move();
    mpResource->preUpdate();
    mpTool->preMove();
    mpEffect->preUpdate();
    mpPrimitive->preUpdate();
    mpRender->beginFrame();
    // Input moves before the area, so the board frame run there works with this frame's input.
    mpPad->move();
    mpKeyboard->move();
    mpMouse->move();
    mpVarika->move();
    mpArea->move(); // the game area runs the board frame here
    mpShader2->move();
    mpUnit->move();
    mpUnit->prepareDraw();
    mpUnit->lateMove();
    mpEffect->move();
    mpCamera->move();
    mpSound->move();
    mpScene->move();
    mpTool->move();
    mpPrimitive->move();
    mpRender->move();
    mpRender->present();
    mpPrimitive->frameEnd();
    // A bounded run (headless runs, tests) ends itself once its frames have run.
    ++mFramesRun;
    // The count is raised first, so the first frame is recorded as 1 and a limit of 3 requests
    // exit in the third move. A limit of 0 sets no bound.
    recordGameFrame(mFramesRun);
    // A stop asked for after this frame's present ends the game after the next one, whose picture
    // is the one kept for the last screenshot.
    if ((gameFrameLimit() != 0 && mFramesRun == gameFrameLimit()) ||
        (gameStopRequested() && !isExitRequested() && gameRunRecordKeptLastPicture()))
        requestExit();
}

void sSkeletonMain::registerToolProperties(DvPropertyList* list) {
    mpTool->registerToolProperties(list);
    mpArea->registerToolProperties(list);
    mpResource->registerToolProperties(list);
    mpRender->registerToolProperties(list);
    sMain::registerToolProperties(list);
    // These follow the four systems and the sMain pages above; mpPrimitive comes last and mpScene
    // is not asked.
    for (cSystem* system :
         {static_cast<cSystem*>(mpUnit), static_cast<cSystem*>(mpCamera), static_cast<cSystem*>(mpPad),
          static_cast<cSystem*>(mpMouse), static_cast<cSystem*>(mpKeyboard), mpVarika,
          static_cast<cSystem*>(mpEffect), static_cast<cSystem*>(mpShader2), static_cast<cSystem*>(mpSound),
          static_cast<cSystem*>(mpPrimitive)})
        system->registerToolProperties(list);
}

void sSkeletonMain::shiftOrigin(Vector3& offset, Vector3& origin) {
    // Systems take the origin by non-const reference and may write to it, so the scratch vector is
    // zeroed again before each call. Only the units, called last, get the caller's real origin;
    // mpVarika and mpPrimitive are not called.
    Vector3 none{};
    for (cSystem* system :
         {static_cast<cSystem*>(mpArea), static_cast<cSystem*>(mpRender), static_cast<cSystem*>(mpTool),
          static_cast<cSystem*>(mpCamera), static_cast<cSystem*>(mpPad), static_cast<cSystem*>(mpMouse),
          static_cast<cSystem*>(mpKeyboard), static_cast<cSystem*>(mpEffect),
          static_cast<cSystem*>(mpResource), static_cast<cSystem*>(mpShader2), static_cast<cSystem*>(mpScene),
          static_cast<cSystem*>(mpSound)}) {
        none = Vector3{};
        system->shiftOrigin(offset, none);
    }
    mpUnit->shiftOrigin(offset, origin);
}
