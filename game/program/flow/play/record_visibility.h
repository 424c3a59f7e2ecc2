#pragma once

namespace board {

void setLayerOverrideForSide();   // A6
void clearLayerOverrideForSide(); // A6
void hideAllRecords();
void showAllRecords();

} // namespace board
