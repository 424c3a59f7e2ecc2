#pragma once

#include "engine/app/resource/resource.h"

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

// A container resource: its load makes a child ("child.txt") and its destructor releases it.
// sLoadGate, when set, is called in load once the child exists.
class rTestParent : public cResource {
    DV_DECLARE_CLASS(rTestParent)
public:
    rTestParent() = default;
    ~rTestParent() override;
    const char* getExt() override { return "par"; }
    bool load(DvStream* stream) override;
    cResource* mpChild = nullptr;
    static void (*sLoadGate)();
};

void registerAppTestClasses();

// Constructing a main system sorts every child list of the type registry by name, so the test
// main keeps the child lists as registration made them before any test runs.
void recordRegistrationOrder();
// The names of the record's children in registration order (recorded for DvObject and cSystem).
const std::vector<std::string>& registeredChildren(const DvDTI& parent);

#include "engine/app/unit/area.h"

// Area classes for the tests. Every event of every instance goes to one log: "<class>:<event>"
// (construction and destruction are recorded by each class itself, where its name is known).
class aTraced : public cArea {
public:
    void start() override { record("start"); }
    void move() override { record("move"); }
    void end() override {
        record("end");
        cArea::end();
    }
    static std::vector<std::string> sLog;

protected:
    void record(const char* what) { sLog.push_back(std::string(getClassName()) + ":" + what); }
};

#define DV_TEST_AREA(Name, Base)                                                                             \
    class Name : public aTraced {                                                                            \
        DV_DECLARE_CLASS(Name)                                                                               \
    public:                                                                                                  \
        Name() { record("ctor"); }                                                                           \
        ~Name() override { record("dtor"); }                                                                 \
        DvDTI* getBaseDTI() override { return Base; }                                                        \
    };

DV_TEST_AREA(aGame, &cArea::sDTI)
DV_TEST_AREA(aTestBase, &cArea::sDTI)
DV_TEST_AREA(aTestChild, &aTestBase::sDTI)
DV_TEST_AREA(aTestGrandChild, &aTestChild::sDTI)
DV_TEST_AREA(aTestOtherChild, &aTestBase::sDTI)
DV_TEST_AREA(aHiddenArea, &cArea::sDTI)

// Named "abc" and "a<b>" for the area-name rule.
DV_TEST_AREA(aNameAbc, &cArea::sDTI)
DV_TEST_AREA(aNameAngles, &cArea::sDTI)

// Not ready while sReady is false.
class aWaiting : public aTraced {
    DV_DECLARE_CLASS(aWaiting)
public:
    aWaiting() { record("ctor"); }
    ~aWaiting() override { record("dtor"); }
    bool isReady() override { return sReady; }
    static bool sReady;
};

// A child of aWaiting in the tree.
class aWaitingTop : public aTraced {
    DV_DECLARE_CLASS(aWaitingTop)
public:
    aWaitingTop() { record("ctor"); }
    ~aWaitingTop() override { record("dtor"); }
    DvDTI* getBaseDTI() override { return &aWaiting::sDTI; }
};

// Not creatable: no node of its own.
class aTestAbstract : public cArea {
    DV_DECLARE_ABSTRACT_CLASS(aTestAbstract)
};
