#pragma once

#include "engine/app/resource.h"

#include <string>
#include <vector>

// Resource classes for the tests, registered under cResource by registerAppTestClasses().

// A text file: load keeps its bytes. A file that begins with "!" fails load, one that begins with
// "?" fails postLoad.
class rTestText : public cResource {
    DV_DECLARE_CLASS(rTestText)
public:
    rTestText() = default;
    const char* getExt() override { return "txt"; }
    bool load(DvStream* stream) override;
    bool postLoad() override;
    std::string mText;
    static int sLoads; // loads started, over all instances
};

// A native class of the same extension.
class rTestNativeText : public rTestText {
    DV_DECLARE_CLASS(rTestNativeText)
public:
    rTestNativeText() { mAttr |= ResourceAttr::Native; }
};

// A tentative "dat" entry and a later one that replaces it.
class rTestTentativeData : public rTestText {
    DV_DECLARE_CLASS(rTestTentativeData)
public:
    rTestTentativeData() { mAttr |= ResourceAttr::Tentative; }
    const char* getExt() override { return "dat"; }
};
class rTestData : public rTestText {
    DV_DECLARE_CLASS(rTestData)
public:
    rTestData() = default;
    const char* getExt() override { return "dat"; }
};

// Registered without a factory: its type entry takes the extension of its parent's instance.
class rTestNoFactory : public rTestText {
    DV_DECLARE_ABSTRACT_CLASS(rTestNoFactory)
};

// Not creatable: no type entry.
class rTestAbstract : public cResource {
    DV_DECLARE_ABSTRACT_CLASS(rTestAbstract)
};

// Stands in for the archive class: records every archive loaded.
class rTestArchive : public rTestText {
    DV_DECLARE_CLASS(rTestArchive)
public:
    rTestArchive() = default;
    const char* getExt() override { return "arc"; }
    bool load(DvStream* stream) override;
    static std::vector<std::string> sLoaded;
};

void registerAppTestClasses();
