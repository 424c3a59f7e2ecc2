#include "engine/app/shell/tool_system.h"

DV_DEFINE_CLASS(sToolBase)
DV_DEFINE_CLASS(sTool)

sToolBase* sToolBase::spInstance = nullptr;

sToolBase::sToolBase() {
    spInstance = this;
}

sToolBase::~sToolBase() {
    // Only the current one: clearing the pointer for an older tool would lose the live one.
    if (spInstance == this)
        spInstance = nullptr;
}

void sToolBase::preMove() {}

void sToolBase::drawSystemMenu(cDraw*) {}

void sTool::command(u32, u32, DvObject*) {}

void sTool::select(DvObject*) {}

const char* sTool::getCaption(u32) {
    return "";
}

const char* sTool::getHelpText(u32) {
    return "";
}
