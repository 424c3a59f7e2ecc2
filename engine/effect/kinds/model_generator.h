#pragma once

// The model kind (kind 5): every particle carries one model of the element, placed at the
// particle, turned by its rotation and direction and scaled by its size. In direct mode the
// generator records one model primitive per particle and view itself; in unit mode every particle
// owns a model unit that the generator feeds each frame and the unit system draws. Either way a
// particle shows one part of its model at a time (its part frame selects primitives by their parts
// number) and may step through the parts like a flip-book; in direct mode a pattern player and up
// to four scroll states also move the texture coordinates of the model's materials.
//
// The element needs its model: init refuses an element without one (empty path or failed load),
// so that every other member may take model() as present once init succeeded.

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/model_particle.h"

class cDraw;
class cPrim;
class rEffectAnim;
class rModel;
class uSynchroModel;

// The draw codes of the kind.
namespace ModelDrawCode {
inline constexpr u8 kPlain = 5;
inline constexpr u8 kDirected = 30;
inline constexpr u8 kUnits = ParticleDrawCode::kUnitsOnly; // 55
} // namespace ModelDrawCode

class cParticleGeneratorModel : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorModel)
public:
    // The base's destructor frees the particles (and with them the units of unit mode).
    ~cParticleGeneratorModel() override;

    // The base's init, then the element refused without a model or with a sub-block outside its
    // particle block; the record with its scroll area behind it.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // The base's start, the axis codes, the draw code, the stretch, the track flags and colour A.
    void start() override;
    // Direct mode takes only models whose materials are all standard ones; then the base's
    // attachment area.
    bool allocGpuBuffer() override;
    // The base's shift, then both position halves of every live particle.
    void shiftOrigin(const Vector3& offset) override;
    // The base's post-update, then, while drawing, both direction halves from the motion vector.
    void postUpdate() override;
    // Direct mode: every particle's hook value through the owner's filter. Unit mode:
    // animateUnits.
    void animate() override;
    // By the draw code: drawModels (5), drawModelsDirectional (30); nothing for the others.
    void draw(cDraw* view, u32 alpha8, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, every particle's step (a failed one frees it), the hook, the direction
    // points. False when no particle is left.
    bool updateParticles() override;

    // A new particle's pattern player, part mode, part frame and step and primitive.
    void initPartAnimation(ModelParticle& p);
    // One update of them; false ends the particle.
    bool updatePartAnimation(ModelParticle& p);
    // A new particle's primary scroll and scroll entries (the block names a primary scroll).
    void initScroll(ModelParticle& p);
    void updateScroll(ModelParticle& p);
    // One update of a particle; false ends it.
    bool updateParticle(ModelParticle& p);
    // Every live particle's extra point turned by its current scaled matrix.
    void updateDirectionPoints();

    // ---- direct-mode draws (model_draw.cpp) ----
    // Only with a model of at least one primitive: with model()->mPrimitiveNum == 0 nothing is
    // drawn and no colour is pushed.
    void drawModels(cDraw* view, u32 alpha8);
    void drawModelsDirectional(cDraw* view, u32 alpha8);
    void setupModelBatch(cDraw* view, cPrim* batch);

    // ---- unit mode (model_units.cpp) ----
    // The particle's unit while it lives, else a new one; null when none can be made.
    uSynchroModel* getSynchroModel(ModelParticle& p);
    // animate's unit-mode branch: every particle's unit made or kept and fed.
    void animateUnits();

    // The element's model and effect animation from the element info; null when absent.
    rModel* model() const;
    const rEffectAnim* effectAnim() const;
    // The particle block as the kind reads it.
    ModelParticleBlock block() const { return ModelParticleBlock(mParticleBlock); }
    // Unit mode: set by the base's start from the particle block's mode word.
    bool isUnitMode() const;
    // The primitive the model shows for part frame `partFrame`: the first one with that parts
    // number, 0 when none has it.
    u32 primitiveForPart(u32 partFrame) const;
    // Whether the particles carry extra points (a directional fade block is named).
    bool hasDirectionPoints() const;

private:
    bool hookOn() const;
    void setDirectionPoint(ModelParticle& p);
};

namespace model_generator {
// The part a part frame shows: its whole part; 0 for a frame that is not a number or is below 0,
// a number no primitive has for one past every parts number.
u32 partOfFrame(f32 frame);
} // namespace model_generator
