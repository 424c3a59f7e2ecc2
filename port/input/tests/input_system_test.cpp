/*
 * Checks that port::inputSystem() returns the system of the innermost open scope, and that leaving
 * a scope brings back the pointer that was current before it, down to the starting one.
 */
#include "port/input/scripted_input.h"

#include <gtest/gtest.h>

namespace {

TEST(InputSystemGlobal, ScopedInstallationsNestAndPutBackThePrevious) {
    port::InputSystem* before = port::inputSystem();
    port::ScriptedInputSystem outer, inner;
    {
        port::ScopedInputSystem installOuter(&outer);
        EXPECT_EQ(port::inputSystem(), &outer);
        {
            port::ScopedInputSystem installInner(&inner);
            EXPECT_EQ(port::inputSystem(), &inner);
        }
        EXPECT_EQ(port::inputSystem(), &outer);
    }
    EXPECT_EQ(port::inputSystem(), before);
}

} // namespace
