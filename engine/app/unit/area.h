#pragma once

#include "engine/app/shell/system.h"
#include "engine/core/text/dv_string.h"
#include "port/sys/sync.h"

class cResource;

// A scene or state of the application. Areas are created by the area system, wait until they are
// ready, are started once, moved every frame and ended from the top of the stack downwards. Game
// main thread only.
class cArea : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cArea)
public:
    cArea() = default;
    // Releases the shader archive.
    ~cArea() override;
    cArea(const cArea&) = delete;
    cArea& operator=(const cArea&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // True once the area's shader archive is loaded or failed, or at once when it has none.
    virtual bool isReady();
    virtual void start();
    virtual void move();
    // Releases the shader archive; subclasses also kill their units.
    virtual void end();
    // The class under whose tree node this class is placed; cArea's own by default.
    virtual DvDTI* getBaseDTI();
    virtual const char* getClassName();
    // The class name without an "a" before an upper-case letter, "<" and ">" made "_"; cached.
    virtual const char* getAreaName();

    u32 mRno = 0;
    port::CriticalSection mLock; // for the subclass's use
    bool mInit = false;
    s32 mAreaPt = 0;
    DvString mAreaName;
    cResource* mpShaderArchive = nullptr;
};

// The area system: a tree of every area class under "AreaRoot", and a stack of up to 8 active
// areas along one path of it.
class sArea : public cSystem {
    DV_DECLARE_CLASS(sArea)
public:
    static constexpr u32 kMaxNodes = 512;
    static constexpr u32 kMaxActive = 8;

    // One node of the area tree.
    class AreaInfo : public DvObject {
        DV_DECLARE_CLASS(AreaInfo)
    public:
        AreaInfo() = default;
        DvString mName;
        DvDTI* mpClass = nullptr;
        AreaInfo* mpParent = nullptr;
        AreaInfo* mpChild = nullptr;
        AreaInfo* mpNext = nullptr;
        AreaInfo* mpPrev = nullptr;
    };

    // Builds the tree from the type registry: every creatable area class is made and destroyed once.
    sArea();
    // Ends and deletes the active areas from the top down.
    ~sArea() override;

    void registerProperties(DvPropertyList* list) override;
    // Ends and deletes every active area; no jump stays pending.
    void reset() override;
    // Starts areas once ready, moves them, then performs a pending jump.
    void move() override;
    // The "AreaJump" page: "Reload" and one command per leaf area class.
    void registerToolProperties(DvPropertyList* list) override;

    // Ends, deletes and creates again every active area.
    virtual void reload();
    // The jump happens in a later move, once the top area has started.
    virtual void requestJump(DvDTI* areaClass);
    // Switches the stack to the tree path of the class, keeping the lower areas already on it.
    virtual void changeArea(DvDTI* areaClass);

    u32 getNodeCount() const { return mNodeCount; }
    const AreaInfo& getNode(u32 index) const { return mNode[index]; }
    const AreaInfo* findNode(const DvDTI* areaClass) const;
    u32 getActiveCount() const { return mAreaPt; }
    cArea* getArea(u32 slot) const { return slot < kMaxActive ? mpArea[slot] : nullptr; }
    DvDTI* getPendingJump() const { return mpJump; }

    // The one area system, or null.
    static sArea* mpInstance;

private:
    AreaInfo* findOrAppendNode(DvDTI* areaClass);
    void buildTree(DvDTI* areaClass);
    void endAndDeleteFromTop(u32 downTo);
    void addMenu(DvPropertyList* list, const AreaInfo* first);
    // Tool command: jump to the class of node `index`.
    void jumpToNode(u32 index);
    DvObject* getSlot(u32 index);
    void setSlot(DvObject* area, u32 index);
    u32 getSlotCount() const { return kMaxActive; }

    AreaInfo mNode[kMaxNodes];
    u32 mNodeCount = 0;
    u32 mAreaPt = 0; // active count
    DvDTI* mpJump = nullptr;
    cArea* mpArea[kMaxActive] = {};
};
