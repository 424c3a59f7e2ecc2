#pragma once

// The hooks through which development tools attach to the running engine: a per-frame update before
// the render frame opens and a menu drawn over the picture. Every hook of these bases is empty; a
// game derives its tool system from sTool only so that the hooks are called at their moments.

#include "engine/app/shell/system.h"

class cDraw;

class sToolBase : public cSystem {
    DV_DECLARE_CLASS(sToolBase)
public:
    // Becomes the current tool system.
    sToolBase();
    // Clears the current-tool pointer when this is the current tool system; another tool that was
    // made current later stays current.
    ~sToolBase() override;

    // Game main thread, at the start of every frame, before the render system opens the frame.
    virtual void preMove();
    // The render system, while it records the frame: inside the "SysMenu" tag and a primitive group.
    virtual void drawSystemMenu(cDraw* recorder);

    // The current tool system, or null.
    static sToolBase* spInstance;
};

class sTool : public sToolBase {
    DV_DECLARE_CLASS(sTool)
public:
    sTool() = default;

    // What a tool does with these is its own; the base does nothing and nothing calls them here.
    // A command from the tool's menu (its id, an argument and the object it concerns).
    virtual void command(u32 id, u32 argument, DvObject* object);
    // The object the tool works on now.
    virtual void select(DvObject* object);
    // The caption and the help text of a menu entry: the empty text here.
    virtual const char* getCaption(u32 id);
    virtual const char* getHelpText(u32 id);
};
