#pragma once

// The shared temporary-folder fixture under the names the path tests of the engine still use;
// new tests take TempFolder from "tests/support/temp_folder.h" directly.

#include "tests/support/temp_folder.h"

#include <string>

class TempTree : public TempFolder {
public:
    TempTree() : TempFolder("temp_tree") {}

    // The engine form of a path below the root ("sub\file" -> "\tmp\temp_tree-x\sub\file").
    std::string engine(const std::string& relative = "") const { return enginePath(relative); }
    void writeFile(const std::string& relative, const std::string& content) const {
        write(relative, content);
    }
    std::string readFile(const std::string& relative) const { return read(relative); }
};
