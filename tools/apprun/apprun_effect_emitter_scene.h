#pragma once

// The "effect-emitter" scene of apprun: an effect emitter plays the effect fixtures' screen-kinds
// list (screen_kinds_effect.h) in control mode, keeping the effect it made at its own place, and a
// second one beside it their list of the other units (a point wind, a direction wind, a spot light
// and a decal) likewise. Both slide from x = kEffectEmitterFrom to kEffectEmitterTo over
// kEffectEmitterSlideFrames frames and then hold there, and the particles' units follow their
// effects: the point lights light the grey wall behind, the spot light casts its green disc on it,
// the light shafts and the winds go with them, and each decal is cast onto the wall's face (held in
// a collision system of the scene's own) where its particle was, and stays there for the particle's
// life while the slide moves on. The camera of viewport 0 stands at (0, 0, kScreenKindsEyeZ)
// looking at the origin, as in the screen-kinds scene, whose wall and texture this scene shares. The
// wall and the emitters move on one line, the camera on the next.
//
// Every kEffectEmitterLineFrames frames (frame 0 first), after the frame's draws, it prints
//   "effect-emitter frame F: emitter X,Y,Z effect X,Y,Z kept K"
//     for each emitter (the screen kinds' first): where it stands, where its kept effect stands, and
//     whether it keeps one (1);
//   "effect-emitter frame F: light X,Y,Z:R,G,B:S,E" for each point light its particles carry
//     (position, colour, range start and end);
//   "effect-emitter frame F: spot X,Y,Z:R,G,B:S,E direction DX,DY,DZ cone C spread D" for each spot
//     light: as the point lights, with its direction and its full cone and soft edge (degrees);
//   "effect-emitter frame F: shaft X,Y,Z:R,G,B,A" for each light shaft (position and colour);
//   "effect-emitter frame F: wind tail X,Y,Z axis X,Y,Z radii R0 R1 amplification A phase P
//    frequency W force X,Y,Z:FX,FY,FZ" for each line wind: its world segment, radii and wave, and
//     its force at the point kEffectEmitterWindProbe from its tail;
//   "effect-emitter frame F: point wind X,Y,Z radius R amplification A phase P frequency W
//    force X,Y,Z:FX,FY,FZ" for each point wind, its force at kEffectEmitterWindProbe from its centre;
//   "effect-emitter frame F: direction wind DX,DY,DZ amplification A phase P frequency W
//    force X,Y,Z:FX,FY,FZ" for each direction wind, its force at kEffectEmitterWindProbe.
//   "effect-emitter frame F: decal pieces N area A from X,Y,Z to X,Y,Z" for each decal pool: its
//     pieces, their whole area and the box around them ("decal pieces 0" before its first cast).
// Each particle carries its units, so units come in the pairs a birth makes.
// Numbers are printed to 0.0001.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kEffectEmitterLineFrames = 5;
inline constexpr f32 kEffectEmitterFrom = -3.0f;
inline constexpr f32 kEffectEmitterTo = 1.0f;
inline constexpr u32 kEffectEmitterSlideFrames = 20;
// The probe point of the line winds, from their world tail.
inline constexpr f32 kEffectEmitterWindProbe[3] = {0.5f, 0.25f, 0.0f};

// The emitter's x at frame `frame`.
inline f32 effectEmitterX(u32 frame) {
    const u32 f = frame < kEffectEmitterSlideFrames ? frame : kEffectEmitterSlideFrames;
    return kEffectEmitterFrom + (kEffectEmitterTo - kEffectEmitterFrom) * static_cast<f32>(f) /
                                    static_cast<f32>(kEffectEmitterSlideFrames);
}

class EffectEmitterScene {
public:
    // Needs the render system, the effect, unit and camera systems. The emitter and the wall go to
    // move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a resource is
    // refused.
    static std::unique_ptr<EffectEmitterScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                     u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~EffectEmitterScene();
    EffectEmitterScene(const EffectEmitterScene&) = delete;
    EffectEmitterScene& operator=(const EffectEmitterScene&) = delete;

    // Before the units move: the emitter's place.
    void beginFrame(u32 frame);
    // After the frame's draws.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit EffectEmitterScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
