#pragma once

// The ambient and projection kinds of apprun's "sun-shadows" scene: a floor and two boxes lit by
// the sun and the sky (a hemisphere light), seen by a camera that holds still.
//
// --kind ambient: two ambient shadows darken the ambient mask, and with it the sky's light on what
// lies inside them: a ground projection straight down over the left box, soft-edged by its spread,
// and a perspective one from above the right box. Every kSunShadowsLineFrames frames it prints
//   "sun-shadows ambient frame F: shadow K pixel X Y share S beside BX BY share B"
// for each shadow K (0 the ground one, 1 the perspective one): a floor pixel inside it and the share
// of the ambient light the shadow takes there, by its unit's projector, decays, spread and
// intensity, and a floor pixel beside it in the same square of the floor's checker with its share
// (0: past the shadow's reach).
//
// --kind projection: a projection shadow follows the sun, its projector parallel to the sun's
// direction over the middle of the floor behind the boxes, casting a generated cookie
// (kSunShadowsCookieCells squares a side, red in every other one) into the scene's light mask (its
// first shadow group), which the lit routines read. Every kSunShadowsLineFrames frames it prints,
// for floor points K across the cookie,
//   "sun-shadows projection frame F: floor K pixel X Y shadowed S"
// S the share of the shadow there, by the projector's matrices, the cookie and its fade.

#include "tools/apprun/apprun_sun_shadows_scene.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kSunShadowsCookieSize = 64;
inline constexpr u32 kSunShadowsCookieCells = 4;
inline constexpr u32 kSunShadowsProjectionPoints = 4;
inline constexpr u32 kSunShadowsLitFloorColour = 0x909090;
inline constexpr u32 kSunShadowsLitBoxColour = 0x60C060;

// The ambient or projection kind; null, with a line on stderr, when a part cannot be made.
std::unique_ptr<SunShadowKindScene> startProjectedShadowScene(sUnit& units, sCamera& cameras, u32 line,
                                                              SunShadowKind kind);
