// One frame of a generator: the emission of this frame's particles, their placement and start, the
// vertex and life passes over the live ones, the post-update that brings them up to the frame's
// final transform, and the single-particle step the unit generator drives its units by.

#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_prefetch.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"

#include <cmath>
#include <cstring>

namespace {

// Fields of mKindBits.
constexpr u32 kFrameLifeShift = 12;
constexpr u32 kFrameVertexTypeShift = 16;
constexpr u32 kFrameRoutineShift = 20;
constexpr u32 kFrameSingleShot = 1;

// Bits of mGenFlags.
constexpr u32 kFrameGenDirectionHalves = (1u << 8) | (1u << 9);
constexpr u32 kFrameGenDirectionCurrent = 1u << 8;
constexpr u32 kFrameGenExtraStarted = 1u << 14;

// Bits of mState the step clears: the one-frame finish requests, and the run bits at the end.
constexpr u32 kFrameStateOneFrameRequests = (1u << 29) | (1u << 30);
constexpr u32 kFrameStateRunBits = 0x7;

// mSpawnFlags: new particles are tagged by the emission frame, not by their serial.
constexpr u8 kFrameTagByEmitFrame = 1u << 1;

// Each field of the kind bits is four bits wide, so its value lies between 0 and 15.
u32 frameField(u32 kindBits, u32 shift) {
    return (kindBits >> shift) & 0xFu;
}

u8 frameBlockState(const void* vertexBlock) {
    return static_cast<const VertexBlockHeader*>(vertexBlock)->state();
}

// A particle whose block lies outside the pool is kept as it is rather than stepped blind.
template <class Step> auto frameWithBlock(const cParticleGenerator& generator, Step step) {
    return prefetchingStep(generator, ParticleAhead::VertexBlock,
                           [step](ParticleRecord& p, u8* vb) { return vb == nullptr || step(p, vb); });
}

} // namespace

// Finds the particle's slot in the vertex section of the pool by its index. Null means there is no
// pool, blocks have no size, or the slot would end past the buffer; callers have to test for it.
u8* cParticleGenerator::vertexBlockOf(const ParticleRecord& particle) const {
    if (mpBuffer == nullptr || mVertexBlockSize == 0)
        return nullptr;
    // Computed in 64 bits, so a large index times the block size cannot wrap and pass the bounds
    // test below.
    const u64 at = u64{mVertexOffset} + u64{particle.mIndex} * mVertexBlockSize;
    if (at + mVertexBlockSize > mBufferSize)
        return nullptr;
    return static_cast<u8*>(mpBuffer) + at;
}

ParticleDirection* cParticleGenerator::extraPointOf(const ParticleRecord& particle) const {
    if (mpBuffer == nullptr)
        return nullptr;
    const u64 at = u64{mExtraPointOffset} + u64{particle.mIndex} * mExtraPointSize;
    if (at + sizeof(ParticleDirection) > mBufferSize)
        return nullptr;
    return reinterpret_cast<ParticleDirection*>(static_cast<u8*>(mpBuffer) + at);
}

// Writes the particle's extra point from the material in the particle block and the given matrix.
// A particle without a slot in the buffer is skipped.
void cParticleGenerator::setExtraPoint(const ParticleRecord& particle, const Matrix44& matrix) const {
    ParticleDirection* point = extraPointOf(particle);
    if (point == nullptr)
        return;
    DrawMaterial material;
    readParticleBlockDrawMaterial(mParticleBlock, material);
    point->set(material, matrix);
}

// The first three floats of the vertex block are taken as the motion. A motion too short to
// normalise is returned as it is, and a particle without a block gives the zero vector, so callers
// cannot count on unit length.
Vector4 cParticleGenerator::motionDirectionOf(const ParticleRecord& particle) const {
    const u8* block = vertexBlockOf(particle);
    if (block == nullptr)
        return {};
    f32 d[3];
    std::memcpy(d, block, sizeof d);
    const f32 len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len >= kNormaliseEpsilon)
        return {d[0] / len, d[1] / len, d[2] / len, 0.0f};
    return {d[0], d[1], d[2], 0.0f};
}

// A record must hold at least one float, because initParticle reads and writes the fade at its
// start whatever the life mode is.
u8* cParticleGenerator::lifeRecordOf(const ParticleRecord& particle) const {
    if (mpBuffer == nullptr || mLifeRecordSize < sizeof(f32))
        return nullptr;
    const u64 at = u64{mLifeRecordOffset} + u64{particle.mIndex} * mLifeRecordSize;
    if (at + mLifeRecordSize > mBufferSize)
        return nullptr;
    return static_cast<u8*>(mpBuffer) + at;
}

// Runs one frame and returns false once the generator has ended. The order matters: the transform
// and the strip or chain data are brought up to date first, since placing new particles may use
// them; then particles are emitted; then all live ones are stepped. The emission count must be
// asked for once a frame, because it also advances the schedule.
bool cParticleGenerator::update() {
    // Flips both bits, so when just one of them is set the other takes over. This selects which
    // half of the direction pair is written this frame.
    mGenFlags ^= kFrameGenDirectionHalves;
    updateTransform();
    const u32 n = frameField(mKindBits, ParticleKindBits::kEmissionTypeShift) == kFrameSingleShot
                      ? emitSingleShot()
                      : emitPeriodic();

    if (mpVertexExtra != nullptr) {
        // The first frame initialises the extra data and later frames advance it. postUpdate and
        // updateVertexExtra set the same bit, so whichever runs first does the initialising.
        const bool first = (mGenFlags & kFrameGenExtraStarted) == 0;
        const u32 vertexType = frameField(mKindBits, kFrameVertexTypeShift);
        if (vertexType == 3) {
            updateStripLengths(first);
        } else if (vertexType == 4) {
            if (first)
                initVertexChain();
            else
                updateVertexChain();
        }
    }
    mGenFlags |= kFrameGenExtraStarted;

    if (n > 0) {
        // Spreads the burst evenly over 0 to just below 1: four particles get the fractions 0,
        // 0.25, 0.5 and 0.75.
        const f32 step = 1.0f / static_cast<f32>(n);
        // A particle that cannot be placed goes back and the burst goes on, so only the pool's size
        // bounds the tries: a count from a track may ask for billions.
        const u32 tries = n < mCapacity ? n : mCapacity;
        for (u32 i = 0; i < tries; ++i) {
            // allocParticle takes 16 bits, so the tag wraps after 65536 frames or particles.
            const u32 tag = (mSpawnFlags & kFrameTagByEmitFrame) != 0 ? mEmitFrameCount : mEmittedCount;
            ParticleRecord* p = allocParticle(static_cast<u16>(tag));
            // The pool is full: no later particle of the burst can be made either, and a count
            // from a track may be far larger than any pool.
            if (p == nullptr)
                break;
            ParticleSpawnParams params{};
            params.mWeight = 1.0f;
            params.mBurstFraction = static_cast<f32>(i) * step;
            // The count rises only for a particle that was really placed, so a failed one leaves
            // no gap in the serials: the next try reuses the same number.
            if (initParticle(*p, params))
                ++mEmittedCount;
            else
                freeParticle(p);
        }
        // Counts the frames that had something to emit, including one in which no particle could
        // be made.
        ++mEmitFrameCount;
    }

    if (mpDirection != nullptr) {
        const Vector4& local = mpDirection->mLocal;
        Vector4 world{local.x, local.y, local.z, 0.0f};
        if (mpJointSlot != nullptr) {
            // The joint's rows 0-2 only: a direction is not moved by the translation.
            const Matrix44& m = mpJointSlot->mPrimaryMatrix;
            world = {local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0],
                     local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1],
                     local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2], 0.0f};
        }
        // Only the half chosen by the flipped bit is written, so the other still holds the
        // direction of the frame before.
        mpDirection->mWorld[(mGenFlags & kFrameGenDirectionCurrent) != 0 ? 1 : 0] = world;
    }

    updateParticles();
    // The requests are cleared only after the particles were stepped, so the whole of this frame's
    // pass can still see them.
    mState &= ~kFrameStateOneFrameRequests;

    const u32 ended = ParticleState::kStopping | ParticleState::kRunning;
    // A stop request alone does not end the generator: it goes on until the last live particle is
    // gone. The test must follow updateParticles, which starts the live count again from 0.
    if (mLiveCount == 0 && (mState & ended) == ended) {
        stopFeedback();
        mState &= ~kFrameStateRunBits;
        return false;
    }
    return true;
}

// Places a new particle and fills its vertex block and life record. Placement comes first, because
// it writes into the block and can refuse the particle; false tells the caller to give the record
// back. On success params.mWeight holds the starting fade.
bool cParticleGenerator::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    u8* vertexBlock = vertexBlockOf(particle);
    // Every vertex type a pool is laid out for has a block; the placement writes into it.
    alignas(16) u8 noBlock[sizeof(Vector4)];
    // Placement is always given memory to write to. Without a block it writes to a small local
    // buffer, which is then thrown away.
    if (!placeParticle(particle, vertexBlock != nullptr ? vertexBlock : noBlock, params))
        return false;
    if (vertexBlock != nullptr)
        initVertexBlock(particle, vertexBlock, params);

    f32 fade = 1.0f;
    if (u8* record = lifeRecordOf(particle)) {
        // The life initialisers work on this small view of the particle, so its flags, state and
        // age must be copied in before they run.
        LifeParticle life;
        life.mFlags = particle.mFrameFlags;
        life.mStateFlags = particle.mParticleState;
        life.mAge = particle.mAge;
        const u32 mode = frameField(mKindBits, kFrameLifeShift);
        // The modes come in pairs that share one record layout. The size test keeps an initialiser
        // from writing past a record smaller than its layout; such a record, or an unknown mode,
        // just gets a fade of 1.
        if ((mode == 1 || mode == 2) && mLifeRecordSize >= sizeof(LifeFade))
            initLifeFade(life, *reinterpret_cast<LifeFade*>(record));
        else if ((mode == 3 || mode == 4) && mLifeRecordSize >= sizeof(LifeTrack))
            initLifeTrack(life, *reinterpret_cast<LifeTrack*>(record));
        else if ((mode == 5 || mode == 6) && mLifeRecordSize >= sizeof(LifeFade))
            initLifeDelayed(life, *reinterpret_cast<LifeFade*>(record));
        else if ((mode == 7 || mode == 8) && mLifeRecordSize >= sizeof(LifeCurve))
            initLifeCurve(life, *reinterpret_cast<LifeCurve*>(record));
        else
            std::memcpy(record, &fade, sizeof(fade));
        std::memcpy(&fade, record, sizeof(fade));
        // The squared value is written back, so the record and params.mWeight agree: a fade of 0.5
        // becomes 0.25 in both.
        if ((mKindBits & ParticleKindBits::kSquaredFade) != 0) {
            fade *= fade;
            std::memcpy(record, &fade, sizeof(fade));
        }
    } else if ((mKindBits & ParticleKindBits::kSquaredFade) != 0) {
        fade *= fade;
    }
    params.mWeight = fade;
    return true;
}

// Steps the live particles in two passes, first the vertex pass and then the life pass. The
// routine is chosen once for the generator and not per particle. Returns true while particles are
// left.
bool cParticleGenerator::updateParticles() {
    // Reset before the early return, so a generator that is not running or has no particles
    // reports a live count of 0.
    mLiveCount = 0;
    if ((mState & ParticleState::kRunning) == 0 || mpActiveHead == nullptr)
        return false;

    // One choice a generator, then one loop over its particles.
    switch (frameField(mKindBits, kFrameRoutineShift)) {
    case 0:
        // The last argument, false, marks the step of a frame; finishParticle calls the same
        // method with true for the final transform.
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexAttached(p, vb, false);
                      }));
        break;
    case 1:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexBallistic(p, vb);
                      }));
        break;
    case 2:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexDamped(p, vb, true);
                      }));
        break;
    case 3:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexStripPath(p, vb, false);
                      }));
        break;
    case 4:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexChainPath(p, vb, false);
                      }));
        break;
    case 5:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexTrackPath(p, vb, false);
                      }));
        break;
    case 6:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return updateVertexAxisLine(p, vb, false);
                      }));
        break;
    case 7:
        passVertexCustom();
        break;
    case 8:
        walkParticles(true, frameWithBlock(
                                *this, [this](ParticleRecord& p, u8* vb) { return stepSwirlVertex(p, vb); }));
        break;
    case 9:
        passVertexRoutine9();
        break;
    case 10:
        passVertexRoutine10();
        break;
    case 11:
        walkParticles(true, frameWithBlock(*this, [this](ParticleRecord& p, u8* vb) {
                          return stepSwirlVertexSimple(p, vb);
                      }));
        break;
    default:
        break;
    }
    // The vertex pass may have removed the last particle, and then there is nothing for the life
    // pass to do.
    if (mpActiveHead == nullptr)
        return false;

    // Modes 1-8 share four passes in pairs, matching the layouts initParticle fills in. Other
    // modes have no life pass.
    switch (frameField(mKindBits, kFrameLifeShift)) {
    case 1:
    case 2:
        passLifeFade();
        break;
    case 3:
    case 4:
        passLifeTrack();
        break;
    case 5:
    case 6:
        passLifeDelayed();
        break;
    case 7:
    case 8:
        passLifeCurve();
        break;
    default:
        break;
    }
    return mpActiveHead != nullptr;
}

// Brings one particle up to the frame's final transform without another full step. It switches on
// the vertex type, not on the routine number that updateParticles and stepParticle use, so the
// cases of the two cannot be exchanged.
bool cParticleGenerator::finishParticle(ParticleRecord& particle) {
    // Set before the tests below, so particles that are frozen, dead or without a block get the
    // frame's flags too.
    particle.mFrameFlags = mFrameFlagsTemplate;
    u8* vb = vertexBlockOf(particle);
    if (vb == nullptr)
        return true;
    const u8 state = frameBlockState(vb);
    if (state == VertexBlockHeader::kFrozen || state == VertexBlockHeader::kDead)
        return true;
    switch (frameField(mKindBits, kFrameVertexTypeShift)) {
    case 0:
        return updateVertexAttached(particle, vb, true);
    case 1:
    case 2:
        return finishVertexBallistic(&particle, vb) != 0;
    case 3:
        return updateVertexStripPath(particle, vb, true);
    case 4:
        return updateVertexChainPath(particle, vb, true);
    case 5:
        return updateVertexTrackPath(particle, vb, true);
    case 6:
        return updateVertexAxisLine(particle, vb, true);
    case 7:
        return finishVertexCustom(&particle, vb);
    case 8:
        return finishVertexSwirl(&particle, vb) != 0;
    default:
        return true;
    }
}

// Runs after update, once the frame's transform is final. It refreshes the generator's own
// transform first, because finishing each particle depends on it.
void cParticleGenerator::postUpdate() {
    updateTransform();
    if (mpVertexExtra != nullptr) {
        const bool first = (mGenFlags & kFrameGenExtraStarted) == 0;
        const u32 vertexType = frameField(mKindBits, kFrameVertexTypeShift);
        // Strip lengths are measured again on each call, but a chain that has started is not
        // advanced here: update has already moved it this frame, and a second step would move it
        // twice.
        if (vertexType == 3)
            updateStripLengths(first);
        else if (vertexType == 4 && first)
            initVertexChain();
        mGenFlags |= kFrameGenExtraStarted;
    }
    if (mpActiveHead == nullptr || (mState & ParticleState::kRunning) == 0)
        return;
    // The result of finishParticle is not used, so this loop removes no particle; following mpNext
    // directly depends on that.
    for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext)
        finishParticle(*p);
}

// Steps one particle outside the generator's own list walk, with the block supplied by the caller.
// False means the particle is finished. Only the vertex step runs here, not the life pass.
bool cParticleGenerator::stepParticle(ParticleRecord& particle, void* vertexBlock) {
    // The buffers are flipped before any early return, so particles that are frozen or have no
    // block also change over each frame.
    particle.flipBuffers(mFrameFlagsTemplate);
    if (vertexBlock == nullptr)
        return true; // a vertex type without a block has nothing to step
    const u8 state = frameBlockState(vertexBlock);
    // A dead particle is reported as finished, while a frozen one is kept but not moved.
    if (state == VertexBlockHeader::kDead)
        return false;
    if (state == VertexBlockHeader::kFrozen)
        return true;
    u8* vb = static_cast<u8*>(vertexBlock);
    // These numbers must match the switch in updateParticles, or a particle would move differently
    // when stepped singly. Routines 7, 9 and 10 use per-particle methods here where the other
    // switch runs a whole pass.
    switch (frameField(mKindBits, kFrameRoutineShift)) {
    case 0:
        return updateVertexAttached(particle, vb, false);
    case 1:
        return updateVertexBallistic(particle, vb);
    case 2:
        return updateVertexDamped(particle, vb, true);
    case 3:
        return updateVertexStripPath(particle, vb, false);
    case 4:
        return updateVertexChainPath(particle, vb, false);
    case 5:
        return updateVertexTrackPath(particle, vb, false);
    case 6:
        return updateVertexAxisLine(particle, vb, false);
    case 7:
        return stepVertexCustom(&particle, vb);
    case 8:
        return stepSwirlVertex(particle, vb);
    case 9:
        return stepVertexRoutine9(&particle, vb);
    case 10:
        return stepVertexRoutine10(&particle, vb);
    case 11:
        return stepSwirlVertexSimple(particle, vb);
    default:
        return true;
    }
}

// Updates the strip or chain data on its own, for callers that do not go through update. The first
// call always initialises, even if skipChain is set, because later chain steps need a starting
// state; after that skipChain holds back only the chain, not the strip lengths.
void cParticleGenerator::updateVertexExtra(bool skipChain) {
    const u32 vertexType = frameField(mKindBits, kFrameVertexTypeShift);
    if ((mGenFlags & kFrameGenExtraStarted) == 0) {
        if (vertexType == 3)
            updateStripLengths(true);
        else if (vertexType == 4)
            initVertexChain();
        mGenFlags |= kFrameGenExtraStarted;
        return;
    }
    if (vertexType == 3)
        updateStripLengths(false);
    else if (vertexType == 4 && !skipChain)
        updateVertexChain();
}

// Gathers the particle's trail points and writes a subdivided curve through out, returning the
// number of points. With count below 4 the points are gathered directly, without smoothing. The
// caller's buffer must hold the finished points and, behind them, the scratch points.
u32 cParticleGenerator::buildSmoothStrip(ParticleRecord& particle, void* out, u32 count, u32 subdivisions) {
    if (count < 4)
        return gatherTrailPoints(particle, out, count);
    constexpr u32 kStripPointBytes = 64;
    // Each of the count - 1 gaps gains subdivisions points. A count of 5 with 3 subdivisions makes
    // 5 + 3 * 4 = 17 points, so the scratch area starts at byte 17 * 64 = 1088, beyond the space
    // reserved for the output.
    const u64 outputPoints = u64{count} + u64{subdivisions} * (count - 1);
    auto* scratch = reinterpret_cast<Vector4*>(static_cast<u8*>(out) + outputPoints * kStripPointBytes);
    // Fewer points than count may come back, so the short cases below still occur even though
    // count is at least 4. One point or none makes no strip.
    u32 m = gatherTrailPointsB(particle, scratch, count);
    if (m < 2)
        return 0;
    constexpr f32 kThird = 0.33333334f;
    constexpr f32 kTwoThirds = 0.6666667f;
    auto along = [](const Vector4& from, const Vector4& to, f32 t) {
        return Vector4{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                       from.z + (to.z - from.z) * t, 0.0f};
    };
    if (m == 2) {
        // Copied out first, because the writes to scratch[1] and scratch[2] overwrite the gathered
        // points. Filling four entries fits, since the area is meant for at least count points and
        // count is not below 4 here.
        const Vector4 p0 = scratch[0];
        const Vector4 p1 = scratch[1];
        scratch[0] = {p0.x, p0.y, p0.z, 0.0f};
        // Places the inner control points at thirds of the line, so the curve stays straight and
        // evenly spaced: ends at 0 and 3 give 0, 1, 2, 3.
        scratch[1] = along(p0, p1, kThird);
        scratch[2] = along(p0, p1, kTwoThirds);
        scratch[3] = {p1.x, p1.y, p1.z, 0.0f};
        m = 4;
    } else if (m == 3) {
        // The cubic control points of the quadratic through P0, P1, P2 with P1 as its control.
        const Vector4 p0 = scratch[0];
        const Vector4 p1 = scratch[1];
        const Vector4 p2 = scratch[2];
        scratch[0] = {p0.x, p0.y, p0.z, 0.0f};
        // Both inner points lie two thirds of the way from their own end to P1. For 0, 3 and 6 on
        // a line this gives 0, 2, 4 and 6.
        scratch[1] = along(p0, p1, kTwoThirds);
        scratch[2] = along(p2, p1, kTwoThirds);
        scratch[3] = {p2.x, p2.y, p2.z, 0.0f};
        m = 4;
    }
    // Four or more gathered points go in unchanged; only the cases of two and three points are
    // filled up to four.
    return subdivideStripCurve(out, scratch, m, subdivisions);
}
