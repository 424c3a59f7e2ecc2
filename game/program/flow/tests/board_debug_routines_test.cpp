/*
 * Runs the debug print routines on objects taken from their pools, checking both the printed line
 * and the release that follows it. Each case sets up its pool, takes an object, which arrives in
 * A4, gives it a type and subtype, and passes it to the routine in A6.
 */
#include "game/program/services/board_debug_routines.h"

#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

#include <string>

using namespace board;

namespace {

using DebugPrintRoutines = ServicesTest;

TEST_F(DebugPrintRoutines, PrintTheTypeAndReleaseIntoTheirPools) {
    struct Case {
        ObjectPoolId pool;
        void (*setUp)();
        void (*take)();
        void (*routine)();
        u8 type;
        u8 subtype;
        const char* line;
    } cases[] = {
        {kEffectPool, &setupEffectPool, &takeEffectObject, &debugPrintSetWord, 0x85, 0x07,
         "setff85    (type=07)\n"}, // the type is sign-extended to 16 bits
        {kEffectPool, &setupEffectPool, &takeEffectObject, &debugPrintSetWord, 0x12, 0x34,
         "set12    (type=34)\n"},
        {kLargeObjectPool, &setupLargeObjectPool, &takeLargeObject, &debugPrintVramWord, 0x3C, 0x00,
         "vram3c   (type=00)\n"},
    };
    for (const Case& c : cases) {
        c.setUp();
        // Read before the take, so finding the same count afterwards shows that the routine gave
        // the object back.
        const u32 full = wram8(kObjectPools[c.pool].countByte);
        c.take();
        ASSERT_NE(gCpu.flagResult, 0);
        const BoardAddress object = gCpu.A4;
        write8(object + board::ObjectHeader::kObjectType, c.type);
        write8(object + board::ObjectHeader::kObjectSubtype, c.subtype);
        gCpu.A6 = object;

        testing::internal::CaptureStdout();
        c.routine();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(wram8(kObjectPools[c.pool].countByte), full) << c.line;
        // The head word leads to a cell that in turn holds the object's word address, so this
        // shows the released object at the pool's head.
        EXPECT_EQ(addressFromWord(read16(addressFromWord(wram16(kObjectPools[c.pool].headWord)))), object);
        EXPECT_EQ(read8(object + board::ObjectHeader::kObjectType), 0); // the head longs are cleared
    }
}

} // namespace
