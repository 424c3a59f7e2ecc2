// The solve's last step: the iterations' totals and points turned into the world matrices of the
// root, the collars, the spine, the chest and the two body bases.
#include "engine/model/fbik/fbik_solve_state.h"

// Converts the body-local results of the iterations into world matrices, reading the totals and
// points from the solve state. The body matrix from before the solve is kept in b throughout,
// because the solved points are expressed in that frame. With spine rotation on, each part
// receives its own turn and solved point and goes through b; otherwise the whole upper turn goes
// into the new body matrix and the parts follow it rigidly.
void uFullbodyIKHuman2::solveFinalPose(SolveState& s) {
    using namespace fbik;
    const Matrix44 b = mBodyMat;
    const Vector4 r = transformPoint(s.body, b);
    mRootMat = placedAt(mRootMat, r);

    mRCollarLocalMat = multiply(mRCollarLocalMat, quatMatrix(s.totalRCollar));
    mLCollarLocalMat = multiply(mLCollarLocalMat, quatMatrix(s.totalLCollar));

    Matrix44 bodyNew;
    if (mUseSpineRot) {
        const Vector4 t = translationOf(b);
        const Vector4 o0 = translationOf(mNode[0].mOrgMat);
        // The body keeps its offset from node 0's original position: with t.x 2, o0.x 1.5 and r.x
        // 2, the new x is 2.5.
        bodyNew = placedAt(multiply(quatMatrix(s.totalSpineBase), rotationPart(b)),
                           {t.x + r.x - o0.x, t.y + r.y - o0.y, t.z + r.z - o0.z, 1.0f});
        Matrix44 c = quatMatrix(s.totalSpineBase);
        for (u32 k = 0; k < 5; ++k) {
            // The turns accumulate up the spine, so each joint carries the base turn and that of
            // every joint below it.
            c = multiply(c, quatMatrix(s.totalSpine[k]));
            mSpineLocalMat[k] = placedAt(multiply(mSpineLocalMat[k], c), s.point[17 + k]);
            mNode[17 + k].mWMat = multiply(mSpineLocalMat[k], b);
        }
        const Matrix44 upper = quatMatrix(s.totalUpper);
        mChestLocalMat = placedAt(multiply(mChestLocalMat, upper), s.chest);
        mNode[kChestNode].mWMat = multiply(mChestLocalMat, b);
        // The collar constraints take only the rotation; the rows carry the solved collar points.
        mRCollarLocalMat = placedAt(multiply(mRCollarLocalMat, upper), s.point[15]);
        mLCollarLocalMat = placedAt(multiply(mLCollarLocalMat, upper), s.point[16]);
        mNode[15].mWMat = multiply(mRCollarLocalMat, b);
        mNode[16].mWMat = multiply(mLCollarLocalMat, b);
    } else {
        bodyNew = placedAt(multiply(quatMatrix(s.totalUpper), rotationPart(b)), r);
        mNode[15].mWMat = multiply(mRCollarLocalMat, bodyNew);
        mNode[16].mWMat = multiply(mLCollarLocalMat, bodyNew);
        for (u32 k = 0; k < 5; ++k)
            mNode[17 + k].mWMat = multiply(mSpineLocalMat[k], bodyNew);
        mNode[kChestNode].mWMat = multiply(mChestLocalMat, bodyNew);
    }
    mBodyMat = bodyNew;

    mNode[22].mWMat = multiply(mUpperBodyLocalMat, bodyNew);
    // The inverse of b brings the lower body into the old body frame, where totalLower applies;
    // the old rotation then takes it back to world space at the solved position. Using mBodyMat
    // here would be wrong, as it already holds the new matrix.
    mLowerBodyMat = multiply(multiply(multiply(mLowerBodyMat, orthoInverse(b)), quatMatrix(s.totalLower)),
                             placedAt(rotationPart(b), r));
    mNode[23].mWMat = multiply(mLowerBodyLocalMat, mLowerBodyMat);
    mNode[0].mWMat = mRootMat;
}
