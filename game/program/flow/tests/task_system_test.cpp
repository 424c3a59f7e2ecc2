#include "game/program/flow/task_system.h"
#include <gtest/gtest.h>
TEST(TaskSystemPlaceholder, Builds) {}
