// The path vertex routines: a strip path played through real generator frames against the strip's
// spline written again here, the ends of closed and open strip paths, the axis line's clamping,
// the track path's end, the speed's acceleration, a collision that kills, the release countdown
// and the release into free flight, the strip emission point and its fallback, and the broken
// chain and path data an element is refused for at its start.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/scripted_scene_services.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using effect_fixtures::EfsBuilder;
using effect_fixtures::EfsPart;
using effect_fixtures::efsVertex;

// The draw kind word packs two fields: the vertex type from bit 16 and the routine from bit 20.
// The tests give both the same number, so a strip path, number 3, makes the word 0x330000.
constexpr u32 kPathsVertexTypeShift = 16;
constexpr u32 kPathsRoutineShift = 20;
constexpr u32 kPathsEnd = 0x400;
// Bit 0 of the motion flags is set while a particle is still bound to its path and cleared when it
// is released into free flight.
constexpr u16 kPathsPathMode = 0x1;
// The draw block.
constexpr u32 kPathsSpeed = 40;
constexpr u32 kPathsGravity = 48;
constexpr u32 kPathsEndFlags = 64;
constexpr u32 kPathsCountdownBase = 68;
constexpr u32 kPathsDistance = 112;
// This shares offset 112 with the start distance. The track path routine reads an integer track
// offset there, while the strip path and the axis line read a float, so a test must write the form
// its own routine expects.
constexpr u32 kPathsPositionTrack = 112;
constexpr u32 kPathsStripWord = 120;
// The same four bytes serve as the strip word for a strip path and as a float length for the axis
// line. Switching routine within a test means writing them again.
constexpr u32 kPathsAxisLength = 120;
// The part number is the upper half of the 32-bit strip word at 120. Writing that word whole with
// a small value therefore also selects part 0, and a test that wants another part writes the two
// halves separately.
constexpr u32 kPathsStripPart = 122;
constexpr u32 kPathsSamples = 124;
constexpr u32 kPathsClosed = 1u << 11;
// Offset 124 here belongs to the common block; the sample count at 124 belongs to the draw block.
// The two never meet, but a write to the wrong block compiles and goes unnoticed.
constexpr u32 kPathsCommonStripMode = 124;

// A generator that runs the base's frame; the kinds' own parts do nothing.
class PathsGenerator : public cParticleGenerator {
public:
    void updateTransform() override {}
    void shiftOrigin(const Vector3&) override {}
    void animate() override {}
    void draw(cDraw*, u32, void*) override {}
};

// A zeroed 512-byte data block that tests fill by offset. A view points into the vector's storage,
// so values written after view() was taken are still seen by the generator, but resizing the
// vector would leave the view dangling.
struct alignas(16) PathsBlock {
    std::vector<u8> bytes = std::vector<u8>(512, 0);
    // The value comes in as u32 so that flag expressions need no cast at the call, and it is cut
    // to its low 16 bits. Offsets are not checked; the last usable one is 510.
    void u16At(u32 at, u32 v) {
        const u16 x = static_cast<u16>(v);
        std::memcpy(&bytes[at], &x, 2);
    }
    void u32At(u32 at, u32 v) { std::memcpy(&bytes[at], &v, 4); }
    void f32At(u32 at, f32 v) { std::memcpy(&bytes[at], &v, 4); }
    // The data must fit between `at` and the end of the 512 bytes. The tests place tracks at 256,
    // clear of the fields they set, which leaves 256 bytes for a track.
    void put(u32 at, const std::vector<u8>& data) { std::memcpy(&bytes[at], data.data(), data.size()); }
    EffectDataView view() const { return EffectDataView(bytes.data(), static_cast<u32>(bytes.size())); }
};

// The path block as the tests read it.
struct alignas(16) PathsVertexBlock {
    std::array<u8, 160> bytes{};
    // Copying the bytes out with memcpy allows a field of whatever type to be read at an offset
    // without breaking aliasing or alignment rules. The same offset can be read as f32 in one test
    // and as u32 in another.
    template <typename T> T get(u32 at) const {
        T v{};
        std::memcpy(&v, &bytes[at], sizeof v);
        return v;
    }
    template <typename T> void set(u32 at, T v) { std::memcpy(&bytes[at], &v, sizeof v); }
    u16 motionFlags() const { return get<u16>(68); }
    // A path block keeps one travelled distance per record half: half 0 at byte 72 and half 1 at
    // byte 76. Tests that set the bytes directly must pass the matching half to the evaluator.
    f32 distance(u32 half) const { return get<f32>(72 + 4 * half); }
    // Each half has its own search position in the length table, at bytes 128 and 132, so
    // evaluating one half does not disturb the place found for the other.
    f32 cursor(u32 half) const { return get<f32>(128 + 4 * half); }
    u8* data() { return bytes.data(); }
};

// Tests move a joint by writing row 3 of this matrix: m[3][0], m[3][1] and m[3][2] are the x, y
// and z of its place.
Matrix44 pathsIdentity() {
    Matrix44 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// The w component is compared exactly while x, y and z get a tolerance: a path point must leave w
// at zero, not merely close to it.
void pathsExpectVec(const Vector4& v, double x, double y, double z, double eps = 1e-5) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_EQ(v.w, 0.0f);
}

EfsPart pathsPart(std::initializer_list<std::array<f32, 3>> points) {
    EfsPart part;
    for (const auto& p : points)
        part.vertices.push_back(efsVertex(p[0], p[1], p[2]));
    return part;
}

// Sets up a generator with hand-written data blocks and no real effect behind it. A test loads a
// strip if it needs one, picks a routine, writes the draw block, calls born() and then calls
// step() once per frame. The generator holds raw pointers to the slot, owner, info and extra
// block, all of them members here.
class PathsTest : public testing::Test {
protected:
    PathsTest() : mSceneScope(scene) {
        slot.mPrimaryMatrix = pathsIdentity();
        slot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        gen.mpJointSlot = &slot;
        gen.mpOwner = &owner;
        gen.mpElementInfo = &info;
        gen.mDrawBlock = draw.view();
        gen.mCommonBlock = common.view();
        gen.m3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
        // The extra block has room for 128 vectors, 2048 bytes. The strip length table starts 32
        // bytes in; the longest one the tests build here has 4 segments of 16 samples, 64 floats,
        // and so ends at byte 288.
        extra.assign(128, Vector4{});
    }
    // Builds a strip file in memory and loads it through the real loader, so the tests depend on
    // the file format too. The bytes stay in `image` next to the loaded strip. Only the draw strip
    // is set; the emission tests point mpStrip at it themselves.
    void strip(const std::vector<EfsPart>& parts) {
        EfsBuilder b;
        for (const EfsPart& p : parts)
            b.part(p);
        image = b.build().bytes;
        DvMemoryStream stream(image.data(), static_cast<u32>(image.size()), DvMemoryStream::kModeReadable);
        drawStrip = std::make_unique<rEffectStrip>();
        ASSERT_TRUE(drawStrip->load(&stream));
        info.mpDrawStrip = drawStrip.get();
    }
    // Vertex type and routine `routine`, the extra block the test's own.
    void routine(u32 r) {
        // The kind bits are assigned, not merged, so a bit that an earlier case added, such as the
        // one for updating every frame, is gone once the routine is chosen again.
        gen.mKindBits = (r << kPathsVertexTypeShift) | (r << kPathsRoutineShift);
        gen.mpVertexExtra = reinterpret_cast<u8*>(extra.data());
    }
    // A strip path on the strip's part 0 with `samples` samples a segment.
    void stripPath(u32 mode, bool closed, u32 samples) {
        // The order matters: routine() supplies the extra block, the strip word and the sample
        // count say what to measure, and the last call then fills the length table. strip() must
        // have run before. A sample count changed afterwards needs another measuring.
        routine(3);
        draw.u32At(kPathsStripWord, mode | (closed ? kPathsClosed : 0u));
        draw.u32At(kPathsSamples, samples);
        gen.updateStripLengths(true);
    }
    // A particle born on the path: the block, then its first frame's flip.
    ParticleRecord born() {
        // The path values must be in the draw block before this call, because the init routine
        // reads the speed, the start distance, the angles and the countdown from there into the
        // vertex block.
        ParticleRecord r{};
        r.mHalfBits = ParticleRecord::kHalfBitsAllocated;
        ParticleSpawnParams spawn{};
        block.bytes.fill(0);
        // The particle starts in the passing state, so collision plays no part unless a test sets
        // the header's state after born().
        block.data()[16] = VertexBlockHeader::kPassing;
        // Masking with 0xF isolates the routine: 0x330000 shifted right by 20 gives 3. The rope
        // routine, number 4, has no branch here because its tests run through whole generator
        // frames.
        const u32 kind = (gen.mKindBits >> kPathsRoutineShift) & 0xFu;
        if (kind == 3)
            gen.initVertexStripPath(r, block.data(), spawn);
        else if (kind == 5)
            gen.initVertexTrackPath(r, block.data(), spawn);
        else if (kind == 6)
            gen.initVertexAxisLine(r, block.data(), spawn);
        return r;
    }
    bool step(ParticleRecord& r) {
        // The flip comes first because the update writes into the current half. The point of the
        // last step thereby becomes the previous half, which the update may place again when the
        // joint has moved.
        r.flipBuffers(0);
        const u32 kind = (gen.mKindBits >> kPathsRoutineShift) & 0xFu;
        if (kind == 3)
            return gen.updateVertexStripPath(r, block.data(), false);
        if (kind == 5)
            return gen.updateVertexTrackPath(r, block.data(), false);
        return gen.updateVertexAxisLine(r, block.data(), false);
    }
    static const Vector4& current(const ParticleRecord& r) { return r.mPos[r.currentHalf()]; }

    // The scene is declared before the scope that installs it, so it is constructed earlier and
    // destroyed later, and the scope never refers to a dead object.
    effect_fixtures::ScriptedSceneServices scene;
    effect_fixtures::ScopedSceneServices mSceneScope;
    uEffect owner;
    PathsGenerator gen;
    EffectJointSlot slot;
    EffectElementInfo info;
    PathsBlock draw;
    PathsBlock common;
    std::vector<u8> image;
    std::unique_ptr<rEffectStrip> drawStrip;
    std::vector<Vector4> extra;
    PathsVertexBlock block;
};

// The strip's four-point spline in double precision: the cubic through p0..p3 placed at s = 0..3.
std::array<double, 3> pathsCubic(const std::array<std::array<double, 3>, 4>& p, double s) {
    // Lagrange weights: each is 1 at its own point and 0 at the other three, so the curve passes
    // through the points. At s = 1.5 the weights are -1/16, 9/16, 9/16 and -1/16. The index is
    // cast to double before the subtraction because u32 would wrap when j is larger than i.
    std::array<double, 3> out{};
    for (u32 i = 0; i < 4; ++i) {
        double w = 1.0;
        for (u32 j = 0; j < 4; ++j)
            if (j != i)
                w *= (s - j) / (static_cast<double>(i) - j);
        for (u32 c = 0; c < 3; ++c)
            out[c] += w * p[i][c];
    }
    return out;
}

// Runs the whole chain of a real frame: layout, buffer, work area, path check, emission and
// update. The expected place is computed separately in double precision, so an error in the
// engine's table or in its search cannot hide in the reference.
TEST_F(PathsTest, AStripPathParticleFollowsTheStripsSplineThroughGeneratorFrames) {
    const std::vector<std::array<double, 3>> loop = {
        {0.0, 0.0, 0.0}, {2.0, 0.5, 0.0}, {3.0, 0.0, 2.0}, {1.0, -0.5, 3.0}, {-1.0, 0.0, 1.5}};
    EfsPart part;
    for (const auto& p : loop)
        part.vertices.push_back(
            efsVertex(static_cast<f32>(p[0]), static_cast<f32>(p[1]), static_cast<f32>(p[2])));
    strip({part});
    constexpr u32 kSamples = 16;
    constexpr double kSpeed = 0.37;
    constexpr double kStart = 0.25;
    draw.u32At(kPathsStripWord, 3 | kPathsClosed);
    draw.u32At(kPathsSamples, kSamples);
    draw.f32At(kPathsSpeed, static_cast<f32>(kSpeed));
    draw.f32At(kPathsDistance, static_cast<f32>(kStart));
    slot.mPrimaryMatrix.m[3][0] = 5.0f; // the path's frame is the joint's
    // The kind bits are written by hand instead of through routine(), since here the generator
    // must find its own extra block within the buffer and not borrow the one from the test class.
    gen.mKindBits = (3u << kPathsVertexTypeShift) | (3u << kPathsRoutineShift);
    gen.mCapacity = 2;
    ASSERT_TRUE(gen.setRecordLayout(sizeof(ParticleRecord), 0));
    // setRecordLayout has to run first, as it decides mBufferSize. The division rounds down, so
    // one more vector covers a remainder: with 16-byte vectors, 100 bytes would give 6 + 1 = 7
    // vectors, or 112 bytes.
    std::vector<Vector4> pool(gen.mBufferSize / sizeof(Vector4) + 1);
    gen.setBuffer(pool.data());
    ASSERT_TRUE(gen.sizeVertexWork(0));
    ASSERT_NE(gen.mpVertexExtra, nullptr);
    ASSERT_TRUE(gen.checkPathData());
    // One particle in the first frame, none after.
    common.u16At(72, 1);
    gen.mCommonFlags |= 1u << 2;
    gen.mEmitState = 3;
    gen.mCountdown = 1000;
    gen.mState = ParticleState::kInitial;
    gen.update();
    // With the count back at zero no second particle joins the active list, so the reference taken
    // from its head stays the one particle the loop follows.
    common.u16At(72, 0);
    ASSERT_NE(gen.mpActiveHead, nullptr);
    ParticleRecord& p = *gen.mpActiveHead;

    // The reference: chord lengths of the spline sampled as the table is, then the travelled
    // distance located among them.
    const u32 n = static_cast<u32>(loop.size());
    // The loop closes, so neighbours are taken modulo n: segment 0 of five points uses points 4,
    // 0, 1, 2 and runs between the middle two. Adding n before subtracting 1 keeps the unsigned
    // index from wrapping.
    auto segmentPoints = [&](u32 seg) {
        std::array<std::array<double, 3>, 4> q{};
        for (u32 i = 0; i < 4; ++i)
            q[i] = loop[(seg + n - 1 + i) % n];
        return q;
    };
    // Each entry is the length from the start of the path to the end of one chord, so entry 0 is
    // already above zero. Five segments of 16 samples give 80 entries, and the last one equals the
    // total.
    std::vector<double> table;
    double total = 0.0;
    for (u32 seg = 0; seg < n; ++seg) {
        const auto q = segmentPoints(seg);
        std::array<double, 3> prev = pathsCubic(q, 1.0);
        for (u32 m = 1; m <= kSamples; ++m) {
            const std::array<double, 3> next = pathsCubic(q, 1.0 + static_cast<double>(m) / kSamples);
            total += std::sqrt((next[0] - prev[0]) * (next[0] - prev[0]) +
                               (next[1] - prev[1]) * (next[1] - prev[1]) +
                               (next[2] - prev[2]) * (next[2] - prev[2]));
            table.push_back(total);
            prev = next;
        }
    }
    // A distance is brought into one lap, its chord is found, and the fraction within that chord
    // gives a sample number. Sample 20.5 at 16 a segment is segment 1 at s = 1 + 4.5 / 16 =
    // 1.28125. The wrap keeps d below the last entry, so the search ends inside the table.
    auto reference = [&](double d) {
        d = std::fmod(d, total);
        u32 i = 0;
        while (table[i] <= d)
            ++i;
        const double before = i == 0 ? 0.0 : table[i - 1];
        const double sample = i + (d - before) / (table[i] - before);
        const u32 seg = static_cast<u32>(sample) / kSamples;
        const double s = 1.0 + (sample - seg * kSamples) / kSamples;
        return pathsCubic(segmentPoints(seg), s);
    };

    // Two laps and a bit, every frame checked.
    constexpr u32 kFrames = 70;
    for (u32 frame = 1; frame <= kFrames; ++frame) {
        const auto* vb = reinterpret_cast<const StripPathVertexBlock*>(gen.vertexBlockOf(p));
        // The update that emitted the particle also moved it one step, so frame 1 is expected at
        // 0.25 + 0.37 = 0.62 and not at the start distance.
        const double d = kStart + kSpeed * frame;
        const double travelled = std::fmod(d, total);
        ASSERT_NEAR(vb->mPathDistance[p.currentHalf()], travelled, 1e-4) << "frame " << frame;
        const auto want = reference(d);
        SCOPED_TRACE(frame);
        pathsExpectVec(current(p), want[0] + 5.0, want[1], want[2], 2e-4);
        gen.update();
    }
    // Guards the test itself. The 70 frames cover 26.15 units, and if the loop were made longer
    // the wrap at its seam might no longer be crossed twice.
    EXPECT_GT(kStart + kSpeed * kFrames, 2.0 * total) << "the particle went round twice";
}

// Checks the same curve walk as the closed loop, but on open lines of five, four and three points.
// The points are compared up to the last step before the end, and then one further step must clamp
// to the last point and raise the end flag.
TEST_F(PathsTest, AnOpenSplinePathTakesItsEndSegmentsFromTheNeighboursInsideItAndNeedsFourPoints) {
    using Points = std::vector<std::array<double, 3>>;
    const Points five = {
        {0.0, 0.0, 0.0}, {2.0, 0.5, 0.0}, {3.0, 0.0, 2.0}, {1.0, -0.5, 3.0}, {-1.0, 0.0, 1.5}};
    const Points four(five.begin(), five.begin() + 4);
    const Points three(five.begin(), five.begin() + 3);
    for (const Points* line : {&five, &four, &three}) {
        SCOPED_TRACE(line->size());
        EfsPart part;
        for (const auto& q : *line)
            part.vertices.push_back(
                efsVertex(static_cast<f32>(q[0]), static_cast<f32>(q[1]), static_cast<f32>(q[2])));
        strip({part});
        constexpr u32 kSamples = 16;
        constexpr double kSpeed = 0.37;
        constexpr double kStart = 0.1;
        // The three lines use the extra block in turn, from longest to shortest. Clearing it keeps
        // the lengths of a longer line from standing behind a shorter table.
        std::fill(extra.begin(), extra.end(), Vector4{});
        stripPath(3, false, kSamples);
        draw.f32At(kPathsSpeed, static_cast<f32>(kSpeed));
        draw.f32At(kPathsDistance, static_cast<f32>(kStart));

        // A segment on the cubic through four neighbours: the first segment is the cubic's first
        // span, the last its third, the others its middle one. Fewer than four points: straight.
        const u32 segments = static_cast<u32>(line->size()) - 1;
        auto curve = [&](u32 seg, double s) {
            const auto& a = (*line)[seg];
            const auto& b = (*line)[seg + 1];
            if (line->size() < 4)
                return std::array<double, 3>{a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s,
                                             a[2] + (b[2] - a[2]) * s};
            // With five points, segments 0 to 3 take their four neighbours from points 0, 0, 1 and
            // 1 onwards. Their place on that cubic then starts at 0, 1, 1 and 2, which is `seg -
            // first`.
            const u32 first = seg == 0 ? 0 : (seg + 1 == segments ? seg - 2 : seg - 1);
            std::array<std::array<double, 3>, 4> q{};
            for (u32 i = 0; i < 4; ++i)
                q[i] = (*line)[first + i];
            return pathsCubic(q, static_cast<double>(seg - first) + s);
        };
        std::vector<double> table;
        double total = 0.0;
        for (u32 seg = 0; seg < segments; ++seg) {
            std::array<double, 3> prev = curve(seg, 0.0);
            for (u32 m = 1; m <= kSamples; ++m) {
                const std::array<double, 3> next = curve(seg, static_cast<double>(m) / kSamples);
                total += std::hypot(next[0] - prev[0], next[1] - prev[1], next[2] - prev[2]);
                table.push_back(total);
                prev = next;
            }
        }
        // Nothing wraps here, so d must stay below the total or the search would run off the
        // table. The step count of the loop below keeps to that.
        auto reference = [&](double d) {
            u32 i = 0;
            while (table[i] <= d)
                ++i;
            const double before = i == 0 ? 0.0 : table[i - 1];
            const double sample = i + (d - before) / (table[i] - before);
            const u32 seg = static_cast<u32>(sample) / kSamples;
            return curve(seg, (sample - seg * kSamples) / kSamples);
        };

        ParticleRecord r = born();
        // Rounding down gives the last step that is still on the path. The three-point line is
        // about 4.353 long, so (4.353 - 0.1) / 0.37 gives 11 steps and ends at 4.17; the twelfth
        // would be at 4.54, past the end.
        const u32 steps = static_cast<u32>((total - kStart) / kSpeed);
        ASSERT_GT(steps, 5u);
        for (u32 s = 1; s <= steps; ++s) {
            SCOPED_TRACE(s);
            ASSERT_TRUE(step(r));
            const auto want = reference(kStart + kSpeed * s);
            pathsExpectVec(current(r), want[0], want[1], want[2], 2e-4);
            // The comparison covers the whole flag word, not one bit, so an end reported too early
            // or an unexpected extra flag fails here as well.
            EXPECT_EQ(r.mFrameFlags, 0x180u) << "moved, and no end yet";
        }
        ASSERT_TRUE(step(r));
        EXPECT_EQ(r.mFrameFlags & kPathsEnd, kPathsEnd);
        const auto& last = line->back();
        pathsExpectVec(current(r), last[0], last[1], last[2]);
    }
}

// The Hermite span from a to b with the chords a->b and b->c as its end tangents, at s in [0, 1].
std::array<double, 3> pathsHermite(const std::array<double, 3>& a, const std::array<double, 3>& b,
                                   const std::array<double, 3>& c, double s) {
    // The weights give a at s = 0 and b at s = 1. At s = 0.5 they are 0.5, 0.125, 0.5 and -0.125,
    // so the two chords pull in opposite directions there and cancel out when they are equal.
    const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    std::array<double, 3> out{};
    for (u32 i = 0; i < 3; ++i)
        out[i] = h00 * a[i] + h10 * (b[i] - a[i]) + h01 * b[i] + h11 * (c[i] - b[i]);
    return out;
}

// Reads the table itself and not the points taken from it, so an error in measuring shows apart
// from an error in searching. Modes 0 and 1 are both expected to measure straight segments.
TEST_F(PathsTest, TheLengthTableSumsTheChordsOfEachModesCurveAndTheOpenEndsRunStraight) {
    const std::vector<std::array<double, 3>> line = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0.5}};
    EfsPart part;
    for (const auto& q : line)
        part.vertices.push_back(
            efsVertex(static_cast<f32>(q[0]), static_cast<f32>(q[1]), static_cast<f32>(q[2])));
    strip({part});
    constexpr u32 kSamples = 8;
    const u32 segments = static_cast<u32>(line.size()) - 1;
    // The curve of segment `seg` in mode `mode` at s in [0, 1].
    auto curve = [&](u32 mode, u32 seg, double s) {
        const auto& a = line[seg];
        const auto& b = line[seg + 1];
        // A Hermite segment needs the point after its end for the second tangent. The last segment
        // has none, so it falls through to the straight line at the bottom.
        if (mode == 2 && seg + 1 < segments)
            return pathsHermite(a, b, line[seg + 2], s);
        if (mode == 3) {
            // The four points about the segment, an open end's neighbours taken from inside the path.
            const u32 first = seg == 0 ? 0 : (seg + 1 == segments ? seg - 2 : seg - 1);
            std::array<std::array<double, 3>, 4> q{};
            for (u32 i = 0; i < 4; ++i)
                q[i] = line[first + i];
            return pathsCubic(q, static_cast<double>(seg - first) + s);
        }
        return std::array<double, 3>{a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s,
                                     a[2] + (b[2] - a[2]) * s};
    };
    for (u32 mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        std::fill(extra.begin(), extra.end(), Vector4{});
        stripPath(mode, false, kSamples);
        // The running lengths begin 32 bytes into the extra block, with one float for each sample.
        // Segment 1, sample 1 at 8 samples a segment is entry 8, the first after segment 0's
        // eight.
        const f32* table = reinterpret_cast<const f32*>(gen.mpVertexExtra + 32);
        double total = 0.0;
        for (u32 seg = 0; seg < segments; ++seg) {
            std::array<double, 3> prev = curve(mode, seg, 0.0);
            for (u32 m = 1; m <= kSamples; ++m) {
                const std::array<double, 3> next = curve(mode, seg, static_cast<double>(m) / kSamples);
                total += std::hypot(next[0] - prev[0], next[1] - prev[1], next[2] - prev[2]);
                prev = next;
                EXPECT_NEAR(table[seg * kSamples + m - 1], total, 1e-4)
                    << "segment " << seg << " sample " << m;
            }
        }
    }
}

// On a model parent the strip's points are placed by the parent's joint. With the strip's
// on-model bit the length table is measured again each frame, so it follows the joint's scale;
// without it (or without a model parent) the first frame's lengths stay.
TEST_F(PathsTest, TheLengthTableFollowsTheParentModelsJointOnlyWhenTheStripAsksForIt) {
    constexpr u32 kOnModel = 1u << 14;
    strip({pathsPart({{0, 0, 0}, {4, 0, 0}})});
    auto model = effect_fixtures::mirrorPairJoints().buildUnit();
    Matrix44& joint = model->unit.mpJoint[0].mWmat;
    const struct {
        const char* what;
        bool parent, modelFlag;
        u32 stripBits;
        f32 lengthAfter;
    } cases[] = {
        {"on the model", true, true, kOnModel, 8.0f},
        {"the strip does not ask", true, true, 0, 4.0f},
        {"the parent is no model", true, false, kOnModel, 4.0f},
        {"no parent", false, false, kOnModel, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop stretches the joint at the end of each case, so it has to be put back before
        // the first measuring, or that would already give 8 instead of 4.
        joint = pathsIdentity();
        owner.mpParent = c.parent ? &model->unit : nullptr;
        // The parent pointer and the bit that says the parent is a model are set separately, which
        // allows cases where they disagree. The mask leaves the other packed parameters as they
        // were.
        owner.mPackedParams = (owner.mPackedParams & ~uBaseEffect::kParentIsModel) |
                              (c.modelFlag ? uBaseEffect::kParentIsModel : 0u);
        routine(3);
        draw.u32At(kPathsStripWord, 1u | c.stripBits);
        draw.u32At(kPathsSamples, 4);
        gen.updateStripLengths(true);
        const f32* table = reinterpret_cast<const f32*>(gen.mpVertexExtra + 32);
        EXPECT_NEAR(table[3], 4.0f, 1e-5f);
        joint.m[0][0] = 2.0f; // the joint stretches the strip along x
        // Passing false asks for the ordinary per-frame call, which measures again only under the
        // conditions of the table. The true call above measures in each of the cases.
        gen.updateStripLengths(false);
        // With 4 samples on one straight segment, entry 1 is the halfway length and entry 3 the
        // full one. Checking both shows that the whole table was measured again, not just its
        // total.
        EXPECT_NEAR(table[1], c.lengthAfter / 2.0f, 1e-5f);
        EXPECT_NEAR(table[3], c.lengthAfter, 1e-5f);
    }
    // The model is local to this test while the owner belongs to the test class and is destroyed
    // later, so the link is cut before the model goes away.
    owner.mpParent = nullptr;
    owner.mPackedParams &= ~uBaseEffect::kParentIsModel;
}

TEST_F(PathsTest, AnOpenHermitePathRunsStraightAlongItsLastSegment) {
    strip({pathsPart({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}})});
    constexpr u32 kSamples = 8;
    stripPath(2, false, kSamples);
    const f32* table = reinterpret_cast<const f32*>(gen.mpVertexExtra + 32);
    const f32 total = table[3 * kSamples - 1];
    // The three distances stay below the last chord's length, which is the square root of 2 or
    // about 1.414, so each one falls on the last segment.
    for (f32 back : {0.1f, 0.5f, 1.2f}) {
        SCOPED_TRACE(back);
        block.bytes.fill(0);
        block.set<f32>(72, total - back);
        Vector4 out{};
        // The evaluator is called directly on a zeroed block with just half 0's distance set. A
        // result of 0 means the end was not reached.
        EXPECT_EQ(gen.evalStripPathPoint(block.data(), out, 0), 0u);
        // On the chord from (2, 0) to (3, 1), `back` before its end.
        const f32 along = back / std::sqrt(2.0f);
        pathsExpectVec(out, 3.0f - along, 1.0f - along, 0.0, 1e-5);
    }
}

// A particle on the generator's rope, hanging 3 along -Y from the joint at (2, 5, 0), ridden at
// 0.5 a frame plus `acceleration` more each frame.
class PathsChainTest : public PathsTest {
protected:
    // Emits one particle onto a straight rope and follows it for eight frames. Four points over a
    // length of 3 put the nodes one unit apart, from y = 5 down to y = 2. The buffer is local to
    // this function, so the frames are run here as well.
    void rideTheRope(f32 acceleration) {
        draw.bytes[120] = 4;        // rope points
        draw.f32At(104, 1.0f);      // the extra block's scale factor
        draw.u32At(128 + 4, 3);     // the rope hangs along -Y
        draw.f32At(128 + 8, 3.0f);  // its length
        draw.f32At(128 + 32, 0.2f); // force
        draw.f32At(128 + 40, 0.5f); // damping
        draw.f32At(kPathsSpeed, 0.5f);
        draw.f32At(72, acceleration);
        slot.mPrimaryMatrix.m[3][0] = 2.0f;
        slot.mPrimaryMatrix.m[3][1] = 5.0f;
        gen.mKindBits = (4u << kPathsVertexTypeShift) | (4u << kPathsRoutineShift);
        gen.mCapacity = 2;
        ASSERT_TRUE(gen.setRecordLayout(sizeof(ParticleRecord), 0));
        std::vector<Vector4> pool(gen.mBufferSize / sizeof(Vector4) + 1);
        gen.setBuffer(pool.data());
        ASSERT_TRUE(gen.sizeVertexWork(0));
        ASSERT_NE(gen.vertexChain(), nullptr);
        common.u16At(72, 1);
        gen.mCommonFlags |= 1u << 2;
        gen.mEmitState = 3;
        gen.mCountdown = 1000;
        gen.mState = ParticleState::kInitial;
        gen.update();
        common.u16At(72, 0);
        ASSERT_NE(gen.mpActiveHead, nullptr);
        ParticleRecord& p = *gen.mpActiveHead;
        EXPECT_EQ(gen.vertexChain()->nodeCount(), 4u);
        for (u32 frame = 1; frame <= 8; ++frame) {
            SCOPED_TRACE(frame);
            // The speed before step i is 0.5 + i x the acceleration.
            const double d = 0.5 * frame + acceleration * frame * (frame - 1) / 2.0;
            pathsExpectVec(current(p), 2.0, 5.0 - std::min(d, 3.0), 0.0, 1e-4);
            EXPECT_EQ(p.mFrameFlags & kPathsEnd, d >= 3.0 ? kPathsEnd : 0u);
            gen.update();
        }
    }
};

TEST_F(PathsChainTest, AChainPathParticleRidesTheGeneratorsRopeThroughGeneratorFrames) {
    rideTheRope(0.0f);
}

TEST_F(PathsChainTest, AChainPathParticleSpeedsUpByItsAcceleration) {
    rideTheRope(0.25f);
}

// The square has a perimeter of 4. One step of -1 from 0.5 gives -0.5, which wraps to 3.5, halfway
// along the fourth side from (0, 0, 1) back to the origin. The cursor is expected at 0 even though
// that point lies on the last chord.
TEST_F(PathsTest, AClosedPathWrapsANegativeDistanceToItsEndWithTheCursorAtZero) {
    strip({pathsPart({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}})});
    stripPath(1, true, 1);
    draw.f32At(kPathsSpeed, -1.0f);
    draw.f32At(kPathsDistance, 0.5f);
    ParticleRecord r = born();
    pathsExpectVec(current(r), 0.5, 0.0, 0.0);
    ASSERT_TRUE(step(r));
    EXPECT_FLOAT_EQ(block.distance(r.currentHalf()), 3.5f);
    EXPECT_EQ(block.cursor(r.currentHalf()), 0.0f);
    pathsExpectVec(current(r), 0.0, 0.0, 0.5);
    EXPECT_EQ(r.mFrameFlags & kPathsEnd, 0);
}

// The strip path and the axis line must apply acceleration in the same order. Taking it before the
// move would give 0.75 on the first step instead of 0.5.
TEST_F(PathsTest, APathsSpeedGrowsByItsAccelerationAfterEachStep) {
    strip({pathsPart({{0, 0, 0}, {4, 0, 0}})});
    const f32 factor = 1.0f;
    for (const u32 r : {3u, 6u}) {
        SCOPED_TRACE(r);
        if (r == 3) {
            stripPath(1, false, 4); // one straight segment along +X of length 4
        } else {
            routine(6);
            std::memcpy(gen.mpVertexExtra + 28, &factor, 4);
            draw.f32At(kPathsAxisLength, 4.0f);                   // M = 8
            // The axis code sits in bits 4 to 7 of the generator flags, and the mask leaves the
            // bits around it alone. Code 4 points along +Z, so the expected points differ in axis
            // from the strip's.
            gen.mGenFlags = (gen.mGenFlags & ~0xF0u) | (4u << 4); // +Z
        }
        draw.u32At(kPathsEndFlags, 0);
        draw.f32At(kPathsSpeed, 0.5f);
        draw.f32At(72, 0.25f); // acceleration
        draw.f32At(kPathsDistance, 0.0f);
        ParticleRecord p = born();
        // Each step moves by the speed, then the speed takes the acceleration: 0.5, 0.75, 1.0.
        for (const double d : {0.5, 1.25, 2.25}) {
            SCOPED_TRACE(d);
            ASSERT_TRUE(step(p));
            EXPECT_NEAR(block.distance(p.currentHalf()), d, 1e-6);
            if (r == 3)
                pathsExpectVec(current(p), d, 0.0, 0.0);
            else
                pathsExpectVec(current(p), 0.0, 0.0, d);
        }
    }
}

// When the joint moved (or the kind updates every frame) the previous point is placed again at its
// own distance under the joint's new place, so the step between the halves is the path's alone.
TEST_F(PathsTest, AMovedJointPlacesThePreviousPointAgainAtItsDistance) {
    strip({pathsPart({{0, 0, 0}, {4, 0, 0}})});
    struct Case {
        const char* what;
        u32 slotFlags, kindBits;
        double previousX;
    } cases[] = {
        {"still joint", 0, 0, 0.5},
        {"moved joint", EffectJointSlot::kMoved, 0, 10.5},
        {"every frame", 0, ParticleKindBits::kPostUpdateEveryFrame, 10.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case leaves the joint moved to 10, so the place and the flags are reset before the
        // new particle is born. stripPath() then clears the kind bit that the last case may have
        // added.
        slot.mPrimaryMatrix.m[3][0] = 0.0f;
        slot.mFlagsB = 0;
        stripPath(1, false, 4);
        draw.f32At(kPathsSpeed, 0.5f);
        ParticleRecord p = born();
        ASSERT_TRUE(step(p));
        pathsExpectVec(current(p), 0.5, 0.0, 0.0);
        // The joint jumps by 10 between two steps. The second step reaches distance 1.0, so the
        // current point is at 11.0 in each case. The previous point at distance 0.5 becomes 10.5
        // if it is placed again, and stays at 0.5 if not.
        slot.mPrimaryMatrix.m[3][0] = 10.0f;
        slot.mFlagsB = c.slotFlags;
        gen.mKindBits |= c.kindBits;
        ASSERT_TRUE(step(p));
        pathsExpectVec(current(p), 11.0, 0.0, 0.0);
        pathsExpectVec(p.mPos[p.previousHalf()], c.previousX, 0.0, 0.0);
    }
    slot.mFlagsB = 0;
}

// A colliding path particle whose collision radius shrinks below zero dies in that step, unless its
// collision sub-block turns collision off for paths (bit 11) or it moves without collision.
TEST_F(PathsTest, ACollisionThatKillsEndsAPathParticleUnlessPathCollisionIsOff) {
    strip({pathsPart({{0, 0, 0}, {4, 0, 0}})});
    PathsBlock sub;
    sub.f32At(4, -1.0f); // the radius ramp: it shrinks by 1 a step
    gen.mVertexSubBlock = sub.view();
    struct Case {
        const char* what;
        u8 state;
        u32 subFlags;
        bool lives;
    } cases[] = {
        {"colliding", VertexBlockHeader::kColliding, 0, false},
        {"colliding, collision off on paths", VertexBlockHeader::kColliding, 1u << 11, true},
        {"passing", VertexBlockHeader::kPassing, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sub.u32At(0, c.subFlags);
        stripPath(1, false, 4);
        draw.f32At(kPathsSpeed, 0.5f);
        ParticleRecord p = born();
        auto& header = *reinterpret_cast<VertexBlockHeader*>(block.data());
        // The state is written after born(), which would otherwise set it back to passing. The
        // radius of 0.5 loses 1 in the first step and becomes -0.5, so a colliding particle dies
        // at once.
        header.mState = static_cast<u8>(c.state | VertexBlockHeader::kRadiusRamp);
        header.mCollisionRadius = 0.5f;
        EXPECT_EQ(step(p), c.lives);
        if (c.lives)
            pathsExpectVec(current(p), 0.5, 0.0, 0.0);
    }
    // The sub-block is local to this test, so the generator's view of it is dropped before the
    // storage goes.
    gen.mVertexSubBlock = {};
}

// Along a length of 4 with 4 stations, distance and station number agree: a start at 1.0 is
// station 1. Going forward makes it 2, while going backward from 3 also gives 2. A start before
// the path begins at station 0.
TEST_F(PathsTest, AStationPathStartsAtTheStationOfItsDistanceAndStepsOneStationAFrameItsWay) {
    strip({pathsPart({{0, 0, 0}, {4, 0, 0}})});
    constexpr u32 kForward = 1u << 11, kBackward = 1u << 12;
    struct Case {
        const char* what;
        u32 endFlags;
        f32 distance;
        u16 count, station, stepFlag, next;
    } cases[] = {
        {"forward", kForward, 1.0f, 4, 1, 0x800, 2},
        {"backward", kBackward, 3.0f, 4, 3, 0x1000, 2},
        {"a start before the path", kForward, -1.0f, 4, 0, 0x800, 1},
        {"no stations: the path's own speed", 0, 1.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stripPath(1, false, 4); // one straight segment of length 4
        draw.u32At(kPathsEndFlags, c.endFlags);
        draw.u16At(200, 4); // the station count, no spread
        draw.f32At(kPathsDistance, c.distance);
        ParticleRecord r = born();
        EXPECT_EQ(block.get<u16>(136), c.count);
        EXPECT_EQ(block.get<u16>(138), c.station);
        // The direction is kept in the motion flags at the same two bits as in the end flags:
        // 0x800 for forward and 0x1000 for backward. Without either one, no station count is
        // stored.
        EXPECT_EQ(block.motionFlags() & 0x1800, c.stepFlag);
        ASSERT_TRUE(step(r));
        EXPECT_EQ(block.get<u16>(138), c.next);
    }
}

// Each half keeps its own search cursor into the length table. On a straight path of uneven
// segments a particle moving at its speed, and one stepping over many stations, must sit at its
// distance along the line on every frame, whichever half it is in.
TEST_F(PathsTest, APathParticleSitsAtItsDistanceInBothHalvesOnUnevenSegments) {
    // The segments are 1, 2 and 3 long with 4 samples each, so the chords measure 0.25, 0.5 and
    // 0.75. A cursor left behind in one half would then interpolate over the wrong chord length
    // and show as a jump on alternate frames.
    strip({pathsPart({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}})});
    constexpr u32 kForward = 1u << 11;
    constexpr f32 kTotal = 6.0f;
    for (const bool stations : {false, true}) {
        SCOPED_TRACE(stations ? "100 stations" : "speed 0.05");
        stripPath(1, false, 4);
        gen.mpAttachArea = extra.data();
        gen.mAttachSize = static_cast<u32>(extra.size() * sizeof(Vector4));
        draw.f32At(kPathsSpeed, stations ? 0.0f : 0.05f);
        draw.u32At(kPathsEndFlags, stations ? kForward : 0u);
        draw.u16At(200, 100);
        draw.f32At(192, 1.0f / 3.0f); // a straight ease over the stations
        draw.f32At(196, 2.0f / 3.0f);
        draw.f32At(kPathsDistance, 0.0f);
        ParticleRecord r = born();
        for (u32 frame = 1; frame <= 100; ++frame) {
            ASSERT_TRUE(step(r));
            const f32 want =
                stations ? kTotal * static_cast<f32>(frame) / 100.0f : 0.05f * static_cast<f32>(frame);
            // The end point itself is not compared. Station 100 lands exactly on 6 and leaves the
            // loop, while the speed case gets no further than 5 in its 100 frames.
            if (want >= kTotal)
                break;
            ASSERT_NEAR(current(r).x, want, 1e-4f) << "frame " << frame << " half " << r.currentHalf();
        }
    }
    gen.mpAttachArea = nullptr;
    gen.mAttachSize = 0;
}

// The path is 2 long, and the first step goes from 1.0 to 2.5. Without bit 9 of the end flags the
// particle stays at the last point and reports the end again on each later step; with the bit the
// first such step returns false.
TEST_F(PathsTest, AnOpenPathPastItsLengthSamplesItsLastPointOrDies) {
    strip({pathsPart({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}})});
    struct Case {
        u32 endFlags;
        bool dies;
    } cases[] = {{0, false}, {1u << 9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endFlags);
        stripPath(1, false, 2);
        draw.u32At(kPathsEndFlags, c.endFlags);
        draw.f32At(kPathsSpeed, 1.5f);
        draw.f32At(kPathsDistance, 1.0f);
        ParticleRecord r = born();
        if (c.dies) {
            EXPECT_FALSE(step(r)) << "dies the first time it reaches the end";
            continue;
        }
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_TRUE(step(r));
            EXPECT_EQ(r.mFrameFlags & kPathsEnd, kPathsEnd) << "step " << i;
            pathsExpectVec(current(r), 2.0, 0.0, 0.0);
        }
    }
}

// Three points in one place make the total length zero, so there is no chord to divide by and no
// lap to wrap into. Whatever the distance, even -2 or 9, the point is the first one, the cursor is
// 0 and no end is reported.
TEST_F(PathsTest, APartOfNoLengthAlwaysSamplesIndexZero) {
    strip({pathsPart({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}})});
    for (f32 d : {-2.0f, 0.0f, 0.5f, 9.0f}) {
        SCOPED_TRACE(d);
        stripPath(3, false, 4);
        draw.f32At(kPathsDistance, d);
        ParticleRecord r = born();
        ASSERT_TRUE(step(r));
        EXPECT_EQ(block.cursor(r.currentHalf()), 0.0f);
        pathsExpectVec(current(r), 1.0, 2.0, 3.0);
        EXPECT_EQ(r.mFrameFlags & kPathsEnd, 0);
    }
}

// The length 1.5 times the factor 2 puts the end at 3. A distance outside the line is written back
// clamped unless a release mode and bit 8 are both set; either one alone still clamps. The end is
// reported in both situations.
TEST_F(PathsTest, TheAxisLineClampsAtItsEndsUnlessTheReleaseAsksForTheWholeLine) {
    routine(6);
    const f32 factor = 2.0f;
    std::memcpy(gen.mpVertexExtra + 28, &factor, 4);
    draw.f32At(kPathsAxisLength, 1.5f);                   // M = 3
    gen.mGenFlags = (gen.mGenFlags & ~0xF0u) | (4u << 4); // +Z
    struct Case {
        u32 endFlags;
        f32 distance;
        f32 stored;
        u32 result;
    } cases[] = {
        {0, 1.0f, 1.0f, 0},
        {0, 4.0f, 3.0f, kPathsEnd},
        {0, -1.0f, 0.0f, kPathsEnd},
        {1, 4.0f, 3.0f, kPathsEnd},
        {1u << 8, 4.0f, 3.0f, kPathsEnd},
        {1 | 1u << 8, 4.0f, 4.0f, kPathsEnd},
        {1 | 1u << 8, -1.0f, -1.0f, kPathsEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.endFlags << " " << c.distance);
        draw.u32At(kPathsEndFlags, c.endFlags);
        block.bytes.fill(0);
        // Byte 76 is half 1's distance, which matches the half passed to the evaluator below.
        block.set<f32>(76, c.distance);
        Vector4 out{};
        EXPECT_EQ(gen.evalAxisLinePoint(block.data(), out, 1), c.result);
        EXPECT_EQ(block.distance(1), c.stored);
        pathsExpectVec(out, 0.0, 0.0, c.stored);
    }
}

TEST_F(PathsTest, ATrackPathReportsItsEndFromTheStepThatReachesTheLastKey) {
    effect_test::TrackBytes track(effect_test::trackFlags(1));
    // Each axis of a key is a base followed by a range. The ranges are zero, so no random value
    // enters: the last key is (3, 1, -1), and the scale (2, 3, 4) turns it into (6, 3, -4).
    track.vec3Key(0, {0, 0, 0, 0, 0, 0}).vec3Key(3, {3, 0, 1, 0, -1, 0});
    draw.put(256, track.bytes());
    draw.u32At(kPathsPositionTrack, 256);
    routine(5);
    extra[0] = {2.0f, 3.0f, 4.0f, 0.0f}; // the track's scale, each axis its own
    ParticleRecord r = born();
    pathsExpectVec(current(r), 0.0, 0.0, 0.0);
    for (u32 age = 1; age <= 5; ++age) {
        SCOPED_TRACE(age);
        ASSERT_TRUE(step(r));
        EXPECT_EQ(r.mFrameFlags & kPathsEnd, age >= 3 ? kPathsEnd : 0u);
        if (age >= 3)
            pathsExpectVec(current(r), 6.0, 3.0, -4.0);
    }
}

// `releasedBy` is the last step that still begins on the path. A countdown of 5 lasts into step 6.
// In the second case the line is 0.025 x 100 = 2.5 long, so step 3 passes its end and releases the
// particle early. Bit 8 keeps that step unclamped, at 3.0 and not 2.5.
TEST_F(PathsTest, AReleaseCountdownKeepsTheParticleOnThePathThenItFliesStraightOn) {
    routine(6);
    const f32 factor = 100.0f;
    std::memcpy(gen.mpVertexExtra + 28, &factor, 4);
    draw.f32At(kPathsSpeed, 1.0f);
    draw.u16At(kPathsCountdownBase, 5);
    struct Case {
        const char* what;
        u32 endFlags;
        f32 length; // of the line, times the factor
        u32 releasedBy;
    } cases[] = {
        {"the countdown runs out", 1, 1.0f, 6},
        {"the end zeroes the countdown", 1 | 1u << 8, 0.025f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw.u32At(kPathsEndFlags, c.endFlags); // release mode 1
        draw.f32At(kPathsAxisLength, c.length);
        ParticleRecord r = born();
        EXPECT_EQ(block.get<u16>(70), 5);
        for (u32 s = 1; s <= c.releasedBy + 3; ++s) {
            SCOPED_TRACE(s);
            // The flag is read before the step, since the step with the number `releasedBy` clears
            // it while it is still moving the particle along the path.
            EXPECT_EQ((block.motionFlags() & kPathsPathMode) != 0, s <= c.releasedBy) << "on the path";
            ASSERT_TRUE(step(r));
            // On the path and in the flight after it, one unit a step along the line.
            pathsExpectVec(current(r), static_cast<double>(s), 0.0, 0.0);
        }
    }
}

// The last path step is 3 along +Y. Mode 1 keeps its length as the speed, mode 2 takes the draw
// block's speed and mode 3 stops the particle. The direction stays a unit vector even at zero
// speed.
TEST_F(PathsTest, AReleasedParticleTakesItsSpeedByTheReleaseMode) {
    draw.f32At(kPathsSpeed, 0.25f); // mode 2's speed, no range
    draw.f32At(kPathsGravity, 0.5f);
    struct Case {
        u32 mode;
        f32 speed;
    } cases[] = {{1, 3.0f}, {2, 0.25f}, {3, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        draw.u32At(kPathsEndFlags, c.mode);
        BallisticVertexBlock b{};
        // A second, unrelated bit is set next to the path mode so the final check can tell
        // clearing one bit from clearing the whole word.
        b.mMotion.mMotionFlags = kPathsPathMode | 0x2;
        ParticleRecord r{};
        gen.releaseFromPath(r, reinterpret_cast<u8*>(&b), {0.0f, 3.0f, 0.0f, 0.0f});
        EXPECT_FLOAT_EQ(b.mMotion.mSpeed, c.speed);
        pathsExpectVec(b.mMotion.mVelocity, 0.0, c.speed, 0.0);
        pathsExpectVec(b.mMotion.mHeader.mDirection, 0.0, 1.0, 0.0);
        EXPECT_FLOAT_EQ(b.mMotion.mGravity, 0.5f * owner.mGravityCoef);
        EXPECT_EQ(b.mMotion.mMotionFlags, 0x2) << "only the path mode is cleared";
    }
}

TEST_F(PathsTest, AReleasedParticleFallsAtItsFallTracksSpeedTimesTheJointsY) {
    effect_test::TrackBytes track(effect_test::trackFlags(1));
    // Both keys hold 2.0 with no range, so the time of reading does not matter. Times the joint's
    // y scale of 3 this gives 6.0. A track offset of 0 means there is no track, and then the
    // falling speed is 0.
    track.floatKey(0, 2.0f).floatKey(100, 2.0f);
    draw.put(256, track.bytes());
    slot.mScale = {1.0f, 3.0f, 1.0f, 0.0f};
    struct Case {
        u16 trackAt;
        f32 falling;
    } cases[] = {{256, 6.0f}, {0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trackAt);
        draw.u16At(60, c.trackAt);
        BallisticVertexBlock b{};
        b.mMotion.mMotionFlags = kPathsPathMode;
        ParticleRecord r{};
        gen.releaseFromPath(r, reinterpret_cast<u8*>(&b), {1.0f, 0.0f, 0.0f, 0.0f});
        EXPECT_FLOAT_EQ(b.mMotion.mFallingSpeed, c.falling);
        EXPECT_EQ((b.mMotion.mMotionFlags & VertexMotion::kFallTrack) != 0, c.trackAt != 0)
            << "a live track is read again each step";
    }
}

// One quarter turn at a time, applied to a point one unit along +X. A turn about Y takes it to -Z
// and a turn about Z takes it to +Y. The turn about X leaves the point alone, but the turning flag
// must still be set.
TEST_F(PathsTest, ASingleNonZeroAngleTurnsThePathPoint) {
    routine(6);
    const f32 factor = 1.0f;
    std::memcpy(gen.mpVertexExtra + 28, &factor, 4);
    draw.f32At(kPathsAxisLength, 4.0f);
    draw.f32At(kPathsSpeed, 1.0f);
    gen.mGenFlags &= ~0xFFu; // along +X (axis code 0), angles in order 0
    struct Case {
        u32 axis; // of the one angle
        Vector4 want;
    } cases[] = {
        {0, {1.0f, 0.0f, 0.0f, 0.0f}}, // X turns nothing on the X axis
        {1, {0.0f, 0.0f, -1.0f, 0.0f}},
        {2, {0.0f, 1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        // Each angle takes 8 bytes from offset 16: its base, then its range. The other two are
        // written as zero so that the angle from the case before does not remain.
        for (u32 i = 0; i < 3; ++i)
            draw.f32At(16 + 8 * i, i == c.axis ? 1.57079633f : 0.0f);
        ParticleRecord r = born();
        EXPECT_EQ(block.motionFlags() & 0x2, 0x2) << "turning";
        ASSERT_TRUE(step(r));
        pathsExpectVec(current(r), c.want.x, c.want.y, c.want.z);
    }
}

TEST_F(PathsTest, TheTurnAnglesAreTheirBasesPlusTheirRangesTimesTheSpawnsRandoms) {
    routine(6);
    const f32 ranges[3] = {0.25f, 0.5f, 1.0f};
    for (u32 i = 0; i < 3; ++i)
        draw.f32At(16 + 8 * i + 4, ranges[i]);
    draw.f32At(16 + 16, 0.5f); // the Z base
    // The counter is read before born(), because the expected values are indexed from its state at
    // that moment. An additional random draw before the angles would shift the three indexes and
    // fail this test.
    const u32 counter = gen.mCounterA;
    born();
    // Speed, acceleration and start distance draw first, then X, Y and Z.
    const f32 want[3] = {ranges[0] * EffectRandomTable::floatAt(counter + 4),
                         ranges[1] * EffectRandomTable::floatAt(counter + 5),
                         0.5f + ranges[2] * EffectRandomTable::floatAt(counter + 6)};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(block.get<f32>(112 + 4 * i), want[i]) << i;
    EXPECT_EQ(block.motionFlags() & 0x2, 0x2);
}

// The three randoms are kept in the block from byte 48, apart from the resulting angles at 112, so
// a live track can be read again with the same randoms. The two keys are equal, which makes the
// angles independent of the particle's age.
TEST_F(PathsTest, ALiveAngleTrackKeepsOneSpawnRandomPerAxisAndTurnsThePoint) {
    routine(6);
    effect_test::TrackBytes track(effect_test::trackFlags(1));
    track.vec3Key(0, {0.0f, 0.25f, 0.0f, 0.5f, 0.5f, 1.0f})
        .vec3Key(100, {0.0f, 0.25f, 0.0f, 0.5f, 0.5f, 1.0f});
    draw.put(256, track.bytes());
    draw.u16At(56, 256);
    const u32 counter = gen.mCounterA;
    born();
    // Speed, acceleration and start distance draw first, then one random per axis.
    const f32 r[3] = {EffectRandomTable::floatAt(counter + 4), EffectRandomTable::floatAt(counter + 5),
                      EffectRandomTable::floatAt(counter + 6)};
    const f32 want[3] = {0.25f * r[0], 0.5f * r[1], 0.5f + r[2]};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(block.get<f32>(48 + 4 * i), r[i]) << "random " << i;
        EXPECT_FLOAT_EQ(block.get<f32>(112 + 4 * i), want[i]) << "angle " << i;
    }
    // The mask 0x32 covers three bits: 0x02 for turning, 0x10 for a live track and 0x20 for
    // integer angle keys, which must be clear here.
    EXPECT_EQ(block.motionFlags() & 0x32, 0x12) << "a live track of 16-byte keys, turning";
}

TEST_F(PathsTest, ALiveAngleTrackOf28ByteKeysTakesOneIntegerRandomPerAxis) {
    routine(6);
    constexpr u32 kAngleKeys = 1u << 8;
    const s32 base[3] = {10, 200, -300};
    const u32 range[3] = {1000, 20000, 300000};
    effect_test::TrackBytes track(effect_test::trackFlags(1) | kAngleKeys);
    for (const u32 t : {0u, 100u})
        track.angleKey(t, base[0], range[0], base[1], range[1], base[2], range[2]);
    draw.put(256, track.bytes());
    draw.u16At(56, 256);
    born();
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = block.get<u32>(48 + 4 * i);
        // The remainder is taken by range + 1, so the range itself can be reached: a base of 10
        // and a range of 1000 give 10 to 1010. The sum is formed as a signed integer, which the
        // base of -300 needs, and is then scaled to radians.
        const f32 want =
            static_cast<f32>(base[i] + static_cast<s32>(r % (range[i] + 1))) * kAngleKeyToRadians;
        EXPECT_FLOAT_EQ(block.get<f32>(112 + 4 * i), want) << "angle " << i;
    }
    // Both values are reduced by the same range before they are compared. Two draws that differ
    // but reduce to the same remainder would otherwise pass unseen.
    EXPECT_NE(block.get<u32>(48) % (range[0] + 1), block.get<u32>(52) % (range[0] + 1)) << "distinct randoms";
    EXPECT_EQ(block.motionFlags() & 0x32, 0x32) << "a live track of 28-byte keys, turning";
}

TEST_F(PathsTest, AStripEmissionModeAboveFourPlacesAtTheJoint) {
    strip({pathsPart({{0, 0, 0}, {1, 0, 0}})});
    // Emission reads mpStrip while a strip path reads mpDrawStrip. The same loaded strip serves
    // for both here.
    info.mpStrip = drawStrip.get();
    slot.mPrimaryMatrix.m[3][0] = 4.0f;
    slot.mPrimaryMatrix.m[3][1] = 5.0f;
    slot.mPrimaryMatrix.m[3][2] = 6.0f;
    common.u32At(kPathsCommonStripMode, 5);
    ParticleSpawnParams spawn{};
    Vector4 out{};
    gen.placeOnStripModel(out, spawn, {1.0f, 1.0f, 1.0f, 0.0f});
    pathsExpectVec(out, 4.0, 5.0, 6.0);
}

// For the first case the offset (1, 0, 2) turns into (2, 0, -1), which added to (1, 2, 3) makes
// (3, 2, 2). The joint's scale gives (6, 6, 8) and its place gives (16, 26, 38). Scaling comes
// after the offset is added, so the offset is scaled as well.
TEST_F(PathsTest, AStripEmissionPointTakesItsOffsetTurnedOntoTheStripsNormalOrAsItIsThenTheJoint) {
    // Both points face +X; the axis is +Z, so the turn from it takes z to x and x to -z.
    EfsPart part;
    part.vertices = {efsVertex(1, 2, 3, 1, 0, 0), efsVertex(3, 2, 3, 1, 0, 0)};
    strip({part});
    info.mpStrip = drawStrip.get();
    slot.mPrimaryMatrix.m[3][0] = 10.0f;
    slot.mPrimaryMatrix.m[3][1] = 20.0f;
    slot.mPrimaryMatrix.m[3][2] = 30.0f;
    slot.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    gen.mGenFlags = (gen.mGenFlags & ~0xF0u) | (4u << 4);
    constexpr u32 kJointFrame = 1u << 10;
    struct Case {
        const char* what;
        u32 word;
        std::array<double, 3> expected; // ((S + offset, turned or not) x scale) + the joint's place
    } cases[] = {
        {"a point, offset turned", 0, {16.0, 26.0, 38.0}},         // S (1,2,3), offset (2,0,-1)
        {"a point, joint frame", kJointFrame, {14.0, 26.0, 50.0}}, // offset (1,0,2)
        {"halfway along, offset turned", 1, {18.0, 26.0, 38.0}},   // S (2,2,3)
        {"halfway along, joint frame", 1 | kJointFrame, {16.0, 26.0, 50.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        common.u32At(kPathsCommonStripMode, c.word);
        ParticleSpawnParams spawn{};
        spawn.mVertexCount = 2;
        // The fraction matters only in mode 1, where 0.5 puts the point at (2, 2, 3), midway
        // between the two. Mode 0 takes the first point as it is.
        spawn.mFraction = 0.5f;
        Vector4 out{};
        gen.placeOnStripModel(out, spawn, {1.0f, 0.0f, 2.0f});
        pathsExpectVec(out, c.expected[0], c.expected[1], c.expected[2]);
    }
}

TEST_F(PathsTest, BrokenChainAndPathDataIsRefusedAtTheStart) {
    // The three parts have 3, 1 and 0 points, so part index 3 is the first one past the end. The
    // remaining cases vary the part, the sample count or the rope's point count.
    strip({pathsPart({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), pathsPart({{0, 0, 0}}), EfsPart{}});
    struct Case {
        const char* what;
        u32 vertexType;
        u32 part;
        u32 samples;
        bool closed;
        u32 chainPoints;
        bool refused;
    } cases[] = {
        {"usable strip path", 3, 0, 4, false, 0, false}, {"part past the count", 3, 3, 4, false, 0, true},
        {"part of one point", 3, 1, 4, false, 0, true},  {"closed part of one point", 3, 1, 4, true, 0, true},
        {"part of no points", 3, 2, 4, true, 0, true},   {"no samples a segment", 3, 0, 0, false, 0, true},
        {"rope of no points", 4, 0, 0, false, 0, true},  {"rope of one point", 4, 0, 0, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        routine(c.vertexType);
        // The strip word's low half: mode and closed bit (the rope's point count is its low byte).
        draw.u16At(kPathsStripWord, c.vertexType == 4 ? c.chainPoints : 3 | (c.closed ? kPathsClosed : 0u));
        // The two halves of the strip word are written one by one because these cases need parts
        // other than 0. A 32-bit write of the mode would reset the part.
        draw.u16At(kPathsStripPart, c.part);
        draw.u32At(kPathsSamples, c.samples);
        // A refusal clears the enabled bit and sets the emit state to 5, so both are put back
        // before each case. Otherwise a usable case after a refused one would look refused too.
        gen.mState = ParticleState::kEnabled | ParticleState::kVisible | ParticleState::kRunning;
        gen.mEmitState = 3;
        gen.refuseUnusableStrip();
        EXPECT_EQ((gen.mState & ParticleState::kEnabled) == 0, c.refused);
        EXPECT_EQ(gen.mEmitState == 5, c.refused);
        // Whatever was refused reads nothing outside its data when asked anyway.
        if (c.vertexType == 3) {
            // The length table and a point are asked for even after a refusal. The distance of 1.0
            // is not zero, so a division by a missing length or sample count would show up as a
            // value that is not finite.
            gen.updateStripLengths(true);
            block.bytes.fill(0);
            block.set<f32>(72, 1.0f);
            Vector4 out{};
            gen.evalStripPathPoint(block.data(), out, 0);
            EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
        }
    }
}

} // namespace
