#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

namespace geom_test {
inline Vector3 of3(const Float3& f) {
    return v(f.x, f.y, f.z);
}
// A record no routine has written: any later write shows.
inline GeomContact markedRecord() {
    GeomContact c;
    c.set(v(7, 7, 7), v(0, 0, 1), 7.0f, 7.0f, true);
    return c;
}
inline void expectMarked(const GeomContact& c) {
    expectNear(c.pos, v(7, 7, 7));
    expectNear(c.normal, v(0, 0, 1));
    EXPECT_EQ(c.distance, 7.0f);
    EXPECT_EQ(c.toi, 7.0f);
    EXPECT_TRUE(c.bFind);
}
} // namespace geom_test
