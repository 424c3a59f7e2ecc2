#pragma once

// The fog unit base, as far as the scene system reads it: the fog mask that callers select fog
// units by, and the operation through which the chosen fog writes itself into a draw context.
// Registered with the scene system from its construction to its destruction; the fog kinds derive
// from it.

#include "engine/app/unit/unit.h"

class cDraw;

class uFog : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uFog)
public:
    // Draw mode 1; registers the fog with the scene system.
    uFog();
    // Unregisters it.
    ~uFog() override;

    // Category 5, priority 0.
    void getSortKey(s32* category, s32* priority) override;

    // Writes the fog's parameters into `ctx` for the objects drawn next. Recording threads; reads
    // the fog only. The kinds write their own; the base writes nothing.
    virtual void applyFog(cDraw* ctx);

    u32 FogMask = 1; // shares a bit with the caller's fog mask when the fog applies
};
