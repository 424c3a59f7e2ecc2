#pragma once

// The game's start-up of memory: names the categories, gives every registered class its memory
// category and installs the engine heaps. Runs once, on the program entry's thread, before the
// application is created and after every class is registered.
void buildClassHeapTable();

// Creates the ten engine heaps and installs each in the allocator table for its categories.
// A heap whose region cannot be had serves nothing (its allocations return null).
void configureEngineHeaps();
