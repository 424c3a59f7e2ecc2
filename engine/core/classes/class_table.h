#pragma once

#include "port/sys/types.h"

#include <span>

// Every class the program registers, as data: per subsystem, in registration order. For the core
// and the application layer a row also gives the parent and the memory category the game's start-up
// gives the class; for the other subsystems those come with their own libraries. Tools and tests
// hold the registry against it. Constant data, readable from any thread.

// The category of a row whose subsystem's table gives none.
inline constexpr u32 kClassTableNoCategory = 0xFFFFFFFFu;

// The subsystems whose classes the table holds, by the numbers the groups carry. The save-data
// store has no classes; the game program's subsystems are plain code.
enum ClassSubsystem : u32 {
    kSubsystemCore = 1,             // the type registry, objects, memory, streams, properties, math
    kSubsystemApp = 2,              // the application shell
    kSubsystemRender = 3,           // the renderer
    kSubsystemFilters = 4,          // the post-process filters
    kSubsystemSound = 5,            // the sound system
    kSubsystemSaveData = 6,         // the save-data store
    kSubsystemPlatform = 7,         // the arcade platform
    kSubsystemGameShell = 8,        // the game shell and emulated board
    kSubsystemGeometry = 16,        // shapes and GJK collision
    kSubsystemConvexCollision = 17, // MPR collision, hulls, acceleration structures
    kSubsystemCollision = 18,       // the collision system
    kSubsystemModel = 19,           // model units and motion
    kSubsystemIkConstraint = 20,    // full-body IK and constraint resources
    kSubsystemConstraintUnit = 21,  // constraint units
    kSubsystemSecondaryMotion = 22, // secondary motion and vegetation
    kSubsystemLight = 23,           // lights and shadows
    kSubsystemEnvironment = 24,     // environment and screen-effect units
    kSubsystemEffectResource = 25,  // effect resources
    kSubsystemEffectUnit = 26,      // effect units
    kSubsystemParticleCore = 27,    // particle core
    kSubsystemParticleLine = 28,    // line and other particle generators
    kSubsystemParticleModel = 29,   // model particle generators
    kSubsystemNetwork = 30,         // the network
};

struct ClassTableEntry {
    const char* name;
    const char* parent; // null for DvObject and in groups without parents
    u32 category;       // memory category at run time, or kClassTableNoCategory
    u32 flags;          // DvDTI::kFlagNotCreatable | DvDTI::kFlagHidden
};

struct ClassTableGroup {
    u32 subsystem;
    const char* title;
    std::span<const ClassTableEntry> entries;
    bool hasParents; // the rows give parent and category
};

// Rows in all groups: the engine's 636 and three of ours (rChainCollision, rCnsChain, rFBIKSetting).
inline constexpr u32 kClassTableSize = 636 + 3;

// The groups in subsystem order.
std::span<const ClassTableGroup> classTableGroups();

// The group of `subsystem`; null when no class of the table belongs to it.
const ClassTableGroup* findClassTableGroup(u32 subsystem);

// The row named exactly `name` and its group; null (and *group untouched) when the table has none.
const ClassTableEntry* findClassTableEntry(const char* name, const ClassTableGroup** group = nullptr);
