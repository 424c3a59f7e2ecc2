#pragma once

// Two scenes of apprun about the lights that act on a whole object rather than per pixel, seen
// through a free camera (uFreeCamera) that rides on a mount at kAmbientMount, kAmbientEyeOffset
// above it, and keeps looking at a second mount at kAmbientLook, which it takes as its target unit.
//
// "cube-map-lights": five white spheres in a row, lit only through the harmonics. One cube map
// whose coefficients are kAmbientCubeDc on the constant term of each channel and 0 elsewhere is
// held by four lights (uLight through the cube-map kinds): the plain uCubeMapLight, red, reaches
// every sphere; the uPointCubeMapLight, green, fades out from sphere 0 and no longer reaches
// sphere 2; the uCapsuleCubeMapLight, blue, about a segment over spheres 1-3, is strongest there
// and weaker on the outer two; the uCuboidCubeMapLight, green, a box about sphere 4 fading from half
// its size, gives 1 there and less on sphere 3. A uBackLight, red, adds a directional light along
// the viewing direction, so it lights the spheres' far sides; through the nine harmonics what
// reaches the near side is small, and a sphere's middle keeps a little more red than its rim.
//   "cube-map-lights frame F: NAME sphere S dc R G B"
// the constant coefficient of each channel the light gave sphere S (0-4) when asked for its
// harmonics at the sphere's light sphere, or "none" in place of the three when it gave none;
//   "cube-map-lights frame F: uBackLight sphere S band R0 R1 R2 R3"
// the back light's first four red coefficients as the scene's draw of sphere S last asked them.
//
// "shadow-regions": four white spheres on a grey floor under a sun straight above (uInfiniteLight).
// Three shadow regions (uShadowRegion through its kinds) take a share of the sun from the spheres
// they cover: a uPointShadowRegion beside sphere 1, a uSpotShadowRegion pointing down at sphere 2 and
// a uCapsuleShadowRegion beside sphere 3; sphere 0 is covered by none and shows the sun whole. The
// floor takes no regions. A warm uCapsuleLight, a rod lying just over the floor in front of the
// spheres, lights a band of the floor.
//   "shadow-regions frame F: NAME sphere S cover C"
// the cover of region NAME over sphere S (0-3), as the region computes it for the sphere's light
// sphere;
//   "shadow-regions frame F: uCapsuleLight ends X Y Z X Y Z reach R"
// the rod's world end points and the radius of its bounding sphere.
//
// Both print, at frame 0, every kAmbientLineFrames frames and on the last frame,
//   "NAME frame F: camera eye X Y Z target X Y Z"
// the eye and the target point the free camera's view was made from, and a line a sphere,
//   "NAME frame F: sphere S light sphere X Y Z R"
// the sphere (centre, radius) the model asks the lights and regions about, before the lines above.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

enum class AmbientLightsKind { CubeMaps, Regions };

inline constexpr u32 kAmbientLineFrames = 30;

// The camera's mount and the eye above it; 40 degrees vertical, +y up.
inline constexpr f32 kAmbientMount[3] = {0.0f, 300.0f, 1300.0f};
inline constexpr f32 kAmbientLook[3] = {0.0f, 80.0f, 0.0f};
inline constexpr f32 kAmbientEyeOffset[3] = {0.0f, 50.0f, 0.0f};
inline constexpr f32 kAmbientFov = 40.0f;

inline constexpr f32 kAmbientSphereRadius = 80.0f;
inline constexpr u32 kCubeSphereCount = 5;
inline constexpr f32 kCubeSphereX[kCubeSphereCount] = {-480.0f, -240.0f, 0.0f, 240.0f, 480.0f};
inline constexpr u32 kRegionSphereCount = 4;
inline constexpr f32 kRegionSphereX[kRegionSphereCount] = {-450.0f, -150.0f, 150.0f, 450.0f};
// Every sphere stands on y 0 at z 0.

// The cube map's constant coefficient, the same in each channel.
inline constexpr f32 kAmbientCubeDc = 0.6f;
// The lights' colours (linear) and bounds.
inline constexpr f32 kCubePlainColour[3] = {1.0f, 0.0f, 0.0f};
inline constexpr f32 kCubeBackColour[3] = {0.25f, 0.0f, 0.0f};
inline constexpr f32 kCubePointColour[3] = {0.0f, 1.0f, 0.0f};
inline constexpr f32 kCubePointPos[3] = {-480.0f, 80.0f, 0.0f};
inline constexpr f32 kCubePointStart = 100.0f;
inline constexpr f32 kCubePointEnd = 220.0f;
inline constexpr f32 kCubeCapsuleColour[3] = {0.0f, 0.0f, 1.0f};
inline constexpr f32 kCubeCapsuleA[3] = {-240.0f, 300.0f, 0.0f};
inline constexpr f32 kCubeCapsuleB[3] = {240.0f, 300.0f, 0.0f};
inline constexpr f32 kCubeCapsuleStart = 100.0f;
inline constexpr f32 kCubeCapsuleEnd = 300.0f;
inline constexpr f32 kCubeCuboidColour[3] = {0.0f, 1.0f, 0.0f};
inline constexpr f32 kCubeCuboidCentre[3] = {480.0f, 80.0f, 0.0f};
inline constexpr f32 kCubeCuboidHalf = 300.0f; // every face this far from the centre
inline constexpr f32 kCubeCuboidDecayStart = 0.5f;

// The floor of the regions scene: x and z from -kRegionFloorHalf to kRegionFloorHalf, its top at 0.
inline constexpr f32 kRegionFloorHalf = 900.0f;
inline constexpr u32 kRegionFloorColour = 0x808080;
inline constexpr f32 kRegionSunColour = 0.5f; // the sun shines straight down
// The regions, each of group 0.
inline constexpr f32 kRegionPointPos[3] = {-150.0f, 80.0f, 150.0f};
inline constexpr f32 kRegionPointStart = 60.0f;
inline constexpr f32 kRegionPointEnd = 200.0f;
inline constexpr f32 kRegionPointIntensity = 0.9f;
inline constexpr f32 kRegionSpotPos[3] = {150.0f, 500.0f, 0.0f};
inline constexpr f32 kRegionSpotDir[3] = {0.0f, -1.0f, 0.0f};
inline constexpr f32 kRegionSpotCone = 40.0f;
inline constexpr f32 kRegionSpotSpread = 10.0f;
inline constexpr f32 kRegionSpotStart = 300.0f;
inline constexpr f32 kRegionSpotEnd = 600.0f;
inline constexpr f32 kRegionSpotIntensity = 0.7f;
inline constexpr f32 kRegionCapsuleA[3] = {350.0f, 80.0f, -100.0f};
inline constexpr f32 kRegionCapsuleB[3] = {550.0f, 80.0f, -100.0f};
inline constexpr f32 kRegionCapsuleStart = 10.0f;
inline constexpr f32 kRegionCapsuleEnd = 110.0f;
inline constexpr f32 kRegionCapsuleIntensity = 0.5f;
// The rod light: its ends, range and colour.
inline constexpr f32 kRegionRodA[3] = {-450.0f, 20.0f, 300.0f};
inline constexpr f32 kRegionRodB[3] = {450.0f, 20.0f, 300.0f};
inline constexpr f32 kRegionRodStart = 20.0f;
inline constexpr f32 kRegionRodEnd = 150.0f;
inline constexpr f32 kRegionRodColour[3] = {1.0f, 0.6f, 0.2f};

inline constexpr u32 kAmbientClearColour = 0xFF000000u;

class AmbientLightsScene {
public:
    // Needs the shader and scene systems and the render, unit and camera systems; the units go to
    // move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a part cannot be
    // made.
    static std::unique_ptr<AmbientLightsScene> start(sUnit& units, sCamera& cameras, u32 line,
                                                     AmbientLightsKind kind);
    // The unit manager deletes the units; the models, their materials and the cube map are kept
    // here, so the scene goes after them.
    ~AmbientLightsScene();
    AmbientLightsScene(const AmbientLightsScene&) = delete;
    AmbientLightsScene& operator=(const AmbientLightsScene&) = delete;

    // After the frame was recorded: the lines at frame 0, every kAmbientLineFrames and when `last`.
    void endFrame(u32 frame, bool last);

private:
    struct Parts;
    explicit AmbientLightsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
