#pragma once

namespace board {

void runGenericRoundEndPose(); // A6

} // namespace board
