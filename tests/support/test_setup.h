#pragma once

// What a test program does before its tests run, in the shared test main: registers the classes of
// the libraries it tests, as the programs do at start-up. A program that needs it defines this
// once, in its tests/test_setup.cpp; the others get the default, which does nothing. False ends the
// program with status 1 before any test runs.
bool testProgramSetup();
