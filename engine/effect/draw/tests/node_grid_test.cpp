// The cloth grid's own solver steps: the row steps (the rope's step without its damping ramp, plus
// the sag across the strands and the forced rows' falloff), the flutter's phase tables, and the grid
// layouts that settle with them.
#include "engine/effect/draw/node_grid.h"

#include "engine/effect/draw/chain_layouts.h"
#include "engine/effect/generator/tests/inert_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr double kGridPi = 3.14159265358979323846;

struct GridD3 {
    double x, y, z;
};
GridD3 gridAdd(GridD3 a, GridD3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
GridD3 gridSub(GridD3 a, GridD3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
GridD3 gridScale(GridD3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double gridLength(GridD3 a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
GridD3 gridD3(const Vector4& v) {
    return {v.x, v.y, v.z};
}
u32 gridBits(f32 v) {
    u32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void gridExpectNear(const Vector4& got, GridD3 want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_EQ(got.w, 0.0f);
}

// A grid of S strands of N nodes in memory of exactly its planned size.
struct GridStore {
    std::vector<Vector4> memory;
    NodeGrid* grid = nullptr;
    GridStore(u32 strands, u32 nodes) {
        NodeGridLayout plan;
        EXPECT_TRUE(NodeGrid::planLayout(strands, nodes, plan));
        memory.assign(plan.mBytes / sizeof(Vector4), Vector4{});
        grid = new (memory.data()) NodeGrid();
        EXPECT_TRUE(grid->layout(strands, nodes));
    }
    NodeGrid& g() { return *grid; }
};

// One step of a row as the Part words it, in double: every node damped by the plain damping, pushed
// by `push(i)` in its move, soft and hard constraints towards its predecessor.
void referenceRowStep(std::vector<GridD3>& p, std::vector<GridD3>& v, const std::function<GridD3(u32)>& force,
                      double x, double damping, double stiffness, const std::function<GridD3(u32)>& push) {
    for (u32 i = 1; i < p.size(); ++i) {
        v[i] = gridAdd(force(i), gridScale(v[i], damping));
        GridD3 d = gridSub(p[i - 1], p[i]);
        double l = gridLength(d);
        if (l > x)
            v[i] = gridAdd(v[i], gridScale(d, (l - x) / l * stiffness));
        p[i] = gridAdd(gridAdd(p[i], v[i]), push(i));
        d = gridSub(p[i - 1], p[i]);
        l = gridLength(d);
        if (l > 1e-8) {
            const double k = (l - x) / l;
            p[i] = gridAdd(p[i], gridScale(d, k));
            v[i] = gridAdd(v[i], gridScale(d, k * stiffness));
        }
    }
}

// Every row of a 5-strand grid stepped once from the same start: the options byte decides whether
// the sag term G (1 - sin(pi r / 4) sag) joins the move, the forced rows add G falling off towards
// node 0, the bent rows blend the two forces along the strand.
TEST(DrawNodeGrid, RowStepsAddTheSagAcrossTheStrandsAndTheForcedRowsTheirFalloff) {
    constexpr u32 S = 5, N = 3;
    const f32 damping = 0.5f, stiffness = 0.25f, x = 0.8f;
    const f32 forceScale = 2.0f, falloff = 0.25f, sag = 0.5f;
    const Vector4 F{0.0f, -0.2f, 0.0f, 0.0f}, F2{0.0f, 0.0f, -0.2f, 0.0f}, G{0.3f, 0.0f, 0.1f, 0.0f};
    struct Case {
        u8 options;
        bool forced;
        bool bent;
    } cases[] = {{0, false, false}, {0, true, false}, {4, false, false}, {1, false, false},
                 {4, true, false},  {0, false, true}, {2, false, true},  {0x80, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << u32{c.options} << (c.forced ? " forced" : "")
                                        << (c.bent ? " bent" : ""));
        GridStore store(S, N);
        NodeGrid& grid = store.g();
        grid.mOptions = c.options;
        grid.mSolverWord = gridBits(sag);
        grid.mChain.mDamping = damping;
        grid.mChain.mStiffness = stiffness;
        grid.mChain.mForceScale = forceScale;
        grid.mChain.mForceFalloff = falloff;
        std::vector<double> node1X(S);
        for (u32 r = 0; r < S; ++r) {
            SCOPED_TRACE(testing::Message() << "row " << r);
            Vector4* p = grid.strandPositions(r);
            Vector4* v = grid.strandVelocities(r);
            std::vector<GridD3> refP(N), refV(N, GridD3{0.1, 0.0, 0.05});
            for (u32 i = 0; i < N; ++i) {
                p[i] = {0.0f, -static_cast<f32>(i), 0.0f, 0.0f};
                v[i] = {0.1f, 0.0f, 0.05f, 0.0f};
                refP[i] = {0.0, -double(i), 0.0};
            }
            if (c.bent && c.forced)
                grid.stepRowBentForced(p, v, F, F2, x, G, r);
            else if (c.bent)
                grid.stepRowBent(p, v, F, F2, x, G, r);
            else if (c.forced)
                grid.stepRowForced(p, v, F, x, G, r);
            else
                grid.stepRow(p, v, F, x, G, r);

            const double sagWeight = c.options != 0 ? 1.0 - std::sin(kGridPi * r / (S - 1)) * sag : 0.0;
            auto force = [&](u32 i) {
                if (!c.bent)
                    return gridD3(F);
                const double t = double(i) / (N - 1); // bias 0.5: the plain weights
                return gridAdd(gridScale(gridD3(F), 1.0 - t), gridScale(gridD3(F2), t));
            };
            auto push = [&](u32 i) {
                const double forced = c.forced ? forceScale * (1.0 - falloff * double(N - 1 - i)) : 0.0;
                return gridScale(gridD3(G), forced + sagWeight);
            };
            referenceRowStep(refP, refV, force, x, damping, stiffness, push);
            for (u32 i = 0; i < N; ++i) {
                gridExpectNear(p[i], refP[i], 1e-5);
                gridExpectNear(v[i], refV[i], 1e-5);
            }
            EXPECT_NEAR(grid.mChain.mWorldLength, 2.0 * x, 1e-5);
            node1X[r] = p[1].x;
        }
        if (c.options != 0 && !c.forced) {
            // The ends take all of G, the middle strand the least.
            EXPECT_GT(node1X[1], node1X[2]);
            EXPECT_GT(node1X[0], node1X[1]);
            EXPECT_FLOAT_EQ(node1X[0], node1X[4]);
            EXPECT_FLOAT_EQ(node1X[1], node1X[3]);
        }
        if (c.options == 0 && !c.forced) {
            for (u32 r = 1; r < S; ++r)
                EXPECT_EQ(node1X[r], node1X[0]) << "no position term: every row alike";
        }
    }
}

// The phase wrap of the flutter step, in double.
double referenceWrap(double v) {
    if (v < 0.0)
        return 1.0 - (-v - std::trunc(-v));
    if (v > 1.0)
        return v - std::trunc(v);
    return v;
}

// Flutter A alone: the per-strand table moves on by one, the chaotic state takes one logistic step,
// and entry 0 becomes gain x + base + the old entry 0, wrapped into [0, 1].
TEST(DrawNodeGrid, FlutterShiftsItsTableAndWrapsTheNewPhaseIntoTheUnitInterval) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct Case {
        f32 base, gain, entry0;
        double want; // NaN: from the reference
    } cases[] = {
        {0.1f, 0.5f, 0.2f, NAN},                            // inside
        {-1.0f, 0.5f, 0.2f, NAN},                           // below 0: 1 - frac(-new)
        {-3.0f, 0.5f, 0.2f, NAN}, {1.0f, 0.5f, 0.2f, NAN},  // above 1: new - trunc(new)
        {5.0f, 0.5f, 0.2f, NAN},  {-1.0f, 0.0f, 0.0f, 1.0}, // exactly -1: the top of the interval
        {1.0f, 0.0f, 0.0f, 1.0},                            // exactly 1 stays
        {0.0f, 0.0f, 0.0f, 0.0},  {nan, 0.5f, 0.2f, 0.0},   // a broken block restarts the phase at 0
        {0.1f, inf, 0.2f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << " gain " << c.gain << " entry " << c.entry0);
        GridStore store(4, 3);
        NodeGrid& grid = store.g();
        grid.mOptions = NodeGrid::kFlutterA;
        grid.mFlutterParams[0][0] = gridBits(c.base);
        grid.mFlutterParams[0][1] = gridBits(c.gain);
        grid.mFlutterState[0][0] = 0.5f;
        grid.mFlutterState[0][1] = 3.96f;
        const f32 table[4] = {c.entry0, 0.6f, 0.7f, 0.8f};
        std::memcpy(grid.strandTable(), table, sizeof table);
        grid.stepFlutter();
        const double x1 = 3.96 * 0.5 * (1.0 - 0.5);
        EXPECT_NEAR(grid.mFlutterState[0][0], x1, 1e-6);
        const double want = std::isnan(c.want)
                                ? referenceWrap(double(c.gain) * x1 + double(c.base) + double(c.entry0))
                                : c.want;
        EXPECT_NEAR(grid.strandTable()[0], want, 1e-5);
        EXPECT_EQ(grid.strandTable()[1], c.entry0);
        EXPECT_EQ(grid.strandTable()[2], 0.6f);
        EXPECT_EQ(grid.strandTable()[3], 0.7f);
    }
}

// Option bit 0 (grid word bit 8) drives the per-strand table with flutter A's values, bit 1 (bit 9)
// the per-node table with flutter B's; each alone leaves the other table and state as they were.
TEST(DrawNodeGrid, EachFlutterBitDrivesItsOwnTableAndState) {
    constexpr u32 S = 3, N = 4;
    for (const u8 options : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "options " << u32{options});
        GridStore store(S, N);
        NodeGrid& grid = store.g();
        grid.mOptions = options;
        const f32 base[2] = {0.25f, 0.5f}, gain[2] = {0.125f, 0.75f}, state[2] = {0.3f, 0.6f};
        for (u32 f = 0; f < 2; ++f) {
            grid.mFlutterParams[f][0] = gridBits(base[f]);
            grid.mFlutterParams[f][1] = gridBits(gain[f]);
            grid.mFlutterState[f][0] = state[f];
            grid.mFlutterState[f][1] = 3.96f;
        }
        grid.stepFlutter();
        f32* tables[2] = {grid.strandTable(), grid.nodeTable()};
        const u32 counts[2] = {S, N};
        for (u32 f = 0; f < 2; ++f) {
            SCOPED_TRACE(testing::Message() << "flutter " << f);
            const bool on = (options & (1u << f)) != 0;
            const double x1 = 3.96 * state[f] * (1.0 - state[f]);
            EXPECT_NEAR(grid.mFlutterState[f][0], on ? x1 : state[f], 1e-6);
            EXPECT_NEAR(tables[f][0], on ? referenceWrap(gain[f] * x1 + base[f]) : 0.0, 1e-6);
            for (u32 j = 1; j < counts[f]; ++j)
                EXPECT_EQ(tables[f][j], 0.0f);
        }
    }
}

// Iterated, the table carries a phase wave one strand on per iteration, every entry in [0, 1].
TEST(DrawNodeGrid, FlutterPhasesTravelOneStrandAnIteration) {
    constexpr u32 S = 4;
    GridStore store(S, 2);
    NodeGrid& grid = store.g();
    grid.mOptions = NodeGrid::kFlutterA;
    grid.mFlutterParams[0][0] = gridBits(0.4f);
    grid.mFlutterParams[0][1] = gridBits(1.7f);
    grid.mFlutterState[0][0] = 0.37f;
    grid.mFlutterState[0][1] = 3.96f;
    std::vector<f32> heads;
    for (u32 t = 0; t < 8; ++t) {
        grid.stepFlutter();
        heads.push_back(grid.strandTable()[0]);
        for (u32 j = 0; j < S; ++j) {
            const f32 e = grid.strandTable()[j];
            EXPECT_GE(e, 0.0f);
            EXPECT_LE(e, 1.0f);
            EXPECT_EQ(e, j <= t ? heads[t - j] : 0.0f) << "iteration " << t << " entry " << j;
        }
    }
}

generator_test::TestBlock gridLayoutBlock(u32 settle, bool forced) {
    generator_test::TestBlock b;
    b.u8At(0, forced ? 0x10 : 0);
    b.u16At(2, settle);
    return b;
}

// Without settle steps every strand is the rope's straight layout from its own anchor, velocities
// zero, the other half and the state word untouched; the bent layout bends every strand and marks
// the grid bent.
TEST(DrawNodeGrid, GridLayoutsLayEveryStrandFromItsOwnAnchor) {
    constexpr u32 S = 3, N = 4;
    const Vector3 first{0.0f, -2.0f, 0.0f, 0.0f}, second{3.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        bool bent;
        f32 bias;
        GridD3 segment; // every segment, for biases that keep the strand straight
    } cases[] = {
        {false, 0.5f, {0.0, -0.5, 0.0}}, {true, 0.0f, {0.0, -0.5, 0.0}}, {true, 1.0f, {0.5, 0.0, 0.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bent ? "bent, bias " : "straight") << c.bias);
        GridStore store(S, N);
        NodeGrid& grid = store.g();
        grid.mChain.mBendBias = c.bias;
        for (u32 r = 0; r < S; ++r)
            for (u32 i = 0; i < N; ++i)
                grid.mChain.positions(1, r)[i] = {9.0f, 9.0f, 9.0f, 0.0f};
        const u32 flags = grid.mChain.mFlags;
        if (c.bent)
            layoutGridBent(grid, gridLayoutBlock(0, false).view(), 0.5f, first, second, {});
        else
            layoutGrid(grid, gridLayoutBlock(0, false).view(), 0.5f, first, {});
        EXPECT_EQ(grid.mChain.mFlags, c.bent ? flags | NodeChain::kBent : flags);
        for (u32 r = 0; r < S; ++r)
            for (u32 i = 0; i < N; ++i) {
                gridExpectNear(grid.strandPositions(r)[i], gridScale(c.segment, i), 1e-6);
                gridExpectNear(grid.strandVelocities(r)[i], {0, 0, 0}, 0.0);
                EXPECT_EQ(grid.mChain.positions(1, r)[i].x, 9.0f) << "the other half";
            }
    }
}

// Settled, each iteration runs the flutter once before the rows, and each row is stepped with its
// own index: with the sag on, G moves the ends most; with the options byte 0 only the forced layout
// (block bit 4) lets G in, the same for every strand.
TEST(DrawNodeGrid, GridLayoutsSettleWithTheFlutterFirstAndEveryRowsOwnSag) {
    constexpr u32 S = 5, N = 3;
    const Vector3 down{0.0f, -1.0f, 0.0f, 0.0f};
    const Vector4 G{0.25f, 0.0f, 0.0f, 0.0f};
    struct Case {
        u8 options;
        bool forced;
    } cases[] = {{0, false}, {0, true}, {1, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << u32{c.options} << (c.forced ? " forced" : ""));
        GridStore store(S, N);
        NodeGrid& grid = store.g();
        grid.mOptions = c.options;
        grid.mSolverWord = gridBits(0.5f);
        grid.mChain.mDamping = 0.5f;
        grid.mChain.mGravity = 0.1f;
        grid.mChain.mForceScale = 1.0f;
        grid.mFlutterParams[0][1] = gridBits(0.5f);
        grid.mFlutterState[0][0] = 0.5f;
        grid.mFlutterState[0][1] = 3.96f;
        constexpr u32 settle = 3;
        layoutGrid(grid, gridLayoutBlock(settle, c.forced).view(), 1.0f, down, G);

        // Three iterations: three logistic steps, the first three entries written.
        double x = 0.5;
        for (u32 s = 0; s < settle; ++s)
            x = 3.96 * x * (1.0 - x);
        const bool flutters = (c.options & NodeGrid::kFlutterA) != 0;
        EXPECT_NEAR(grid.mFlutterState[0][0], flutters ? x : 0.5, 1e-5);
        for (u32 j = 0; j < S; ++j)
            EXPECT_EQ(grid.strandTable()[j] != 0.0f, flutters && j < settle) << j;

        std::vector<f32> tipX(S);
        for (u32 r = 0; r < S; ++r)
            tipX[r] = grid.strandPositions(r)[N - 1].x;
        if (c.options != 0) {
            EXPECT_GT(tipX[0], tipX[1]);
            EXPECT_GT(tipX[1], tipX[2]);
            EXPECT_FLOAT_EQ(tipX[0], tipX[4]);
            EXPECT_FLOAT_EQ(tipX[1], tipX[3]);
        } else {
            for (u32 r = 0; r < S; ++r)
                EXPECT_EQ(tipX[r], c.forced ? tipX[0] : 0.0f) << r;
            if (c.forced) {
                EXPECT_GT(tipX[0], 0.1f);
            }
        }
    }
}

} // namespace
