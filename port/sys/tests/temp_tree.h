#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it.

#include "port/sys/filesystem.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "temp_tree_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        mRoot = pattern;
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return mRoot; }
    // The engine form of a path below the root ("sub\file" -> "\tmp\temp_tree_x\sub\file").
    std::string engine(const std::string& relative = "") const {
        return port::toEnginePath(mRoot.string()) + (relative.empty() ? "" : "\\" + relative);
    }
    void writeFile(const std::string& relative, const std::string& content) const {
        std::filesystem::path path = mRoot / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string readFile(const std::string& relative) const {
        std::ifstream in(mRoot / relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path mRoot;
};
