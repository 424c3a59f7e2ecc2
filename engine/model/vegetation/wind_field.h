#pragma once

// The grid wind field: a horizontal grid of wind vectors centred on a base position, kicked now and
// then by up to four generators (planes or spheres) and propagated between kicks by a damped wave
// step at a fixed update interval. Consumers (the global grass wind, the grass) read it through
// getWindAt at any world position.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class uWind : public cUnit {
    DV_DECLARE_CLASS(uWind)
public:
    static constexpr u32 kGenerators = 4;
    // Half the height of the grid box: the field reaches this far above and below mBasePos.
    static constexpr f32 kBoxHalfHeight = 100000.0f;

    // A plane or a sphere that kicks the cells it touches with a force following a logistic
    // sequence, and adds a steady share of its force at query time.
    class WindGenerator : public DvObject {
        DV_DECLARE_CLASS(WindGenerator)
    public:
        static constexpr u32 kPlane = 0;
        static constexpr u32 kSphere = 1;

        struct LocalPlane {
            Vector3 normal{0.0f, 0.0f, 1.0f, 0.0f};
            f32 dist = 0.0f; // n . x + dist = 0, x relative to the owner's mBasePos
        };
        struct LocalSphere {
            Vector3 pos{}; // relative to the owner's mBasePos
            f32 r = 50.0f;
        };
        struct WorldPlane {
            Vector3 normal{0.0f, 0.0f, 1.0f, 0.0f};
            f32 d = 0.0f; // n . x + d = 0
        };
        struct WorldSphere {
            Vector3 centre{};
            f32 radius = 50.0f;
        };

        WindGenerator() = default;

        void registerProperties(DvPropertyList* list) override;

        // Set by the owner's init; the world shapes follow the owner's base position.
        void setOwner(uWind* owner) { mpOwner = owner; }
        uWind* getOwner() const { return mpOwner; }
        // From the local shapes and the owner's mBasePos; nothing without an owner.
        void updateWorldShapes();

        Vector3 getLocalPlaneNormal() const { return mLocalPlane.normal; }
        // Normalised; a vector shorter than 2^-23 is kept as given.
        void setLocalPlaneNormal(const Vector3& normal);
        f32 getLocalPlaneDist() const { return mLocalPlane.dist; }
        void setLocalPlaneDist(f32 dist);
        Vector3 getLocalSpherePos() const { return mLocalSphere.pos; }
        void setLocalSpherePos(const Vector3& pos);
        f32 getLocalSphereRadius() const { return mLocalSphere.r; }
        void setLocalSphereRadius(f32 r);

        const WorldPlane& worldPlane() const { return mWorldPlane; }
        const WorldSphere& worldSphere() const { return mWorldSphere; }

        bool mBeFlag = false;
        u32 mGeneratorType = kPlane;
        f32 mMaxForce = 1.0f;
        f32 mForceRandomRatio = 0.5f;
        f32 mForceBiasRatio = 0.0f;
        f32 mLogisticCoef = 3.9f;
        u32 mLogisticTime = 16; // updates between kicks
        LocalPlane mLocalPlane{};
        LocalSphere mLocalSphere{};
        f32 mLogisticVal = 0.01f;
        f32 mCurrentForce = 0.0f; // mMaxForce x mLogisticVal of the last kick
        u32 mKickCounter = 0;

    private:
        uWind* mpOwner = nullptr;
        WorldPlane mWorldPlane{};
        WorldSphere mWorldSphere{};
    };

    // The four generators with their defaults (two planes and a sphere enabled, a plane disabled).
    uWind();
    // Frees the cell buffers.
    ~uWind() override;

    void registerProperties(DvPropertyList* list) override;

    // Rebuilds the three cell buffers (zeroed), binds the generators and places the grid box.
    void init() override;
    // Advances by the main system's frame delta (0 without a main system).
    void move() override;
    // Moves the grid and the generators' world shapes by `offset`.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // One damped wave step over the whole grid, then previous <- current <- next.
    virtual void stepField();
    // Each enabled generator counts an update and kicks the current buffer when its time is up.
    virtual void applyGenerators();

    // Adds `delta` (frame-delta units) to the accumulator and runs the steps it pays for: one step
    // each time it exceeds mUpdateInterval, at most one a call unless mRecoveriable is set.
    void advance(f32 delta);

    // The wind at a world position (w 0): the field cell plus the generators' steady bias force;
    // (0, 0, 0) outside the grid box or when the grid has no cells. Any thread, while nothing moves
    // the field.
    Vector3 getWindAt(const Vector3& position) const;
    // The cell a world position falls in, or -1 outside the box. Positions on the far X or Z face
    // belong to the last column or row.
    s32 getCellIndex(const Vector3& position) const;
    // The sum of the enabled generators' mMaxForce x mForceBiasRatio along their directions at the
    // cell (plane normal, or from the sphere centre to the cell centre).
    Vector3 getSteadyForce(s32 index) const;
    // The world centre of a cell (y = mBasePos.y).
    Vector3 getCellCentre(u32 column, u32 row) const;
    // nx x nz while the buffers exist, else 0.
    u32 getCellCount() const { return mCellCount; }

    f32 getGridPitch() const { return mGridPitch; }
    // A pitch of 0 would put every cell on one line; it is refused (the old pitch stays).
    void setGridPitch(f32 pitch);
    u32 getIteratorX() const { return mIteratorX; }
    // Re-initialises the field; 0 is refused (the old count stays).
    void setIteratorX(u32 columns);
    u32 getIteratorZ() const { return mIteratorZ; }
    void setIteratorZ(u32 rows);
    Vector3 getBasePos() const { return mBasePos; }
    void setBasePos(const Vector3& pos);
    f32 getBaseScale() const { return mBaseScale; }
    // Positions are divided by it: 0 is refused (the old scale stays).
    void setBaseScale(f32 scale);

    const Vector3& getBoxMin() const { return mBoxMin; }
    const Vector3& getBoxMax() const { return mBoxMax; }
    f32 getAccumulator() const { return mAccumulator; }
    // The cell roles: previous is what getWindAt reads, current receives the kicks. Null before
    // init (and for the shallow field's next).
    Vector3* previousCells() const { return mpPrevious; }
    Vector3* currentCells() const { return mpCurrent; }
    Vector3* nextCells() const { return mpNext; }

    // The unit's own delta, kept apart from cUnit's: the last frame delta seen by move.
    f32 mDeltaTime = 1.0f;
    bool mRecoveriable = false;
    f32 mDumpingCoef = 0.98f;
    f32 mUpdateInterval = 2.0f;
    WindGenerator mWindGenerator[kGenerators];

protected:
    // nx x nz, or 0 when a buffer of that many cells of `bytesPerCell` would not fit 32 bits.
    static u32 gridCellCount(u32 columns, u32 rows, u32 bytesPerCell);
    // Cell buffers of nx x nz cells from the class allocator, zeroed; null when the grid has no cells
    // or the memory is not granted.
    Vector3* allocateCells(u32 count);
    void freeCells(Vector3* cells);
    // Gives back the three buffers and clears the roles.
    void freeCellBuffers();
    // The roles after init: previous, current, next in allocation order; the count of usable cells.
    void setCellBuffers(Vector3* previous, Vector3* current, Vector3* next, u32 cellCount);
    // Owners and world shapes of the generators, and the grid box.
    void bindGenerators();
    void updateGridBox();
    void updateGeneratorShapes();
    // The kick step of every enabled generator into `target` (nx x nz cells).
    void kickGenerators(Vector3* target);

    u32 mIteratorX = 40;
    u32 mIteratorZ = 40;
    f32 mGridPitch = 10.0f;
    f32 mAccumulator = 0.0f;
    Vector3 mBasePos{};
    f32 mBaseScale = 1.0f;
    Vector3 mBoxMin{};
    Vector3 mBoxMax{};

private:
    void kickCells(WindGenerator& generator, Vector3* target);

    Vector3* mpOwned[3] = {};
    Vector3* mpPrevious = nullptr;
    Vector3* mpCurrent = nullptr;
    Vector3* mpNext = nullptr;
    u32 mCellCount = 0;
};
