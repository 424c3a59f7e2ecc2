/*
 * Implements the resource and area classes that the app tests load and build, and enters them in
 * the type registry. One call of registerAppTestClasses covers both groups, since it ends by
 * registering the areas. The counters, logs and switches are statics shared by all instances;
 * nothing here clears them, so their values carry over between tests in one process until a test
 * resets them. A separate record keeps copies of the child names, which later reordering of the
 * registry leaves alone.
 */
#include "engine/app/tests/app_test_classes.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/system.h"
#include "engine/core/stream/dv_stream.h"

#include <map>

void registerAppTestAreas();

DV_DEFINE_CLASS(rTestText)
DV_DEFINE_CLASS(rTestNativeText)
DV_DEFINE_CLASS(rTestTentativeData)
DV_DEFINE_CLASS(rTestData)
DV_DEFINE_ABSTRACT_CLASS(rTestNoFactory)
DV_DEFINE_ABSTRACT_CLASS(rTestAbstract)
DV_DEFINE_CLASS(rTestArchive)
DV_DEFINE_CLASS(rTestParent)

int rTestText::sLoads = 0;
std::vector<std::string> rTestArchive::sLoaded;
void (*rTestParent::sLoadGate)() = nullptr;

bool rTestText::load(DvStream* stream) {
    ++sLoads;
    mText.resize(stream->getSize());
    // An empty file skips the read and loads successfully; a read shorter than the stream's size
    // fails the load.
    if (!mText.empty() && stream->read(mText.data(), static_cast<u32>(mText.size())) != mText.size())
        return false;
    return mText.empty() || mText[0] != '!';
}

bool rTestText::postLoad() {
    return mText.empty() || mText[0] != '?';
}

bool rTestArchive::load(DvStream* stream) {
    // The path is logged before the bytes are read, so an archive whose load fails is listed too.
    // The base load also counts it in sLoads.
    sLoaded.push_back(mPath);
    return rTestText::load(stream);
}

rTestParent::~rTestParent() {
    if (mpChild)
        cResource::release(mpChild);
}

bool rTestParent::load(DvStream*) {
    // The parent keeps the created child until its destructor releases it.
    mpChild = sResource::mpInstance->create(&rTestText::sDTI, "child", ResourceLoadFlag::LoadNow);
    // The gate runs inside load with mpChild already assigned, so for as long as it blocks, this
    // load has not returned.
    if (sLoadGate)
        sLoadGate();
    return mpChild != nullptr;
}

void registerAppTestClasses() {
    // Repeated calls return early, so each class is registered once per process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<rTestText>("rTestText", &cResource::sDTI);
    registerClass<rTestNativeText>("rTestNativeText", &rTestText::sDTI);
    registerClass<rTestTentativeData>("rTestTentativeData", &rTestText::sDTI);
    registerClass<rTestData>("rTestData", &rTestText::sDTI);
    // Unlike rTestAbstract below, this class is registered without kFlagNotCreatable, although
    // both are defined as abstract.
    registerClass<rTestNoFactory>("rTestNoFactory", &rTestText::sDTI);
    registerClass<rTestAbstract>("rTestAbstract", &cResource::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<rTestArchive>("rTestArchive", &cResource::sDTI);
    registerClass<rTestParent>("rTestParent", &cResource::sDTI);
    registerAppTestAreas();
}

namespace {
std::map<const DvDTI*, std::vector<std::string>> gRegisteredChildren;
} // namespace

void recordRegistrationOrder() {
    for (const DvDTI* parent :
         {static_cast<const DvDTI*>(&DvObject::sDTI), static_cast<const DvDTI*>(&cSystem::sDTI)}) {
        std::vector<std::string>& names = gRegisteredChildren[parent];
        // A second call replaces the earlier record instead of appending to it.
        names.clear();
        for (const DvDTI* child = parent->firstChild(); child; child = child->nextSibling())
            names.emplace_back(child->name());
    }
}

const std::vector<std::string>& registeredChildren(const DvDTI& parent) {
    // A parent that was never recorded yields this shared empty list, so the returned reference is
    // valid in either case.
    static const std::vector<std::string> kNone;
    auto it = gRegisteredChildren.find(&parent);
    return it == gRegisteredChildren.end() ? kNone : it->second;
}

DV_DEFINE_CLASS(aGame)
DV_DEFINE_CLASS(aTestBase)
DV_DEFINE_CLASS(aTestChild)
DV_DEFINE_CLASS(aTestGrandChild)
DV_DEFINE_CLASS(aTestOtherChild)
DV_DEFINE_CLASS(aHiddenArea)
DV_DEFINE_CLASS(aNameAbc)
DV_DEFINE_CLASS(aNameAngles)
DV_DEFINE_CLASS(aWaiting)
DV_DEFINE_CLASS(aWaitingTop)
DV_DEFINE_ABSTRACT_CLASS(aTestAbstract)

std::vector<std::string> aTraced::sLog;
bool aWaiting::sReady = true;

void registerAppTestAreas() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<aGame>("aGame", &cArea::sDTI);
    registerClass<aTestBase>("aTestBase", &cArea::sDTI);
    registerClass<aTestChild>("aTestChild", &aTestBase::sDTI);
    registerClass<aTestGrandChild>("aTestGrandChild", &aTestChild::sDTI);
    registerClass<aTestOtherChild>("aTestOtherChild", &aTestBase::sDTI);
    registerClass<aHiddenArea>("aHiddenArea", &cArea::sDTI, DvDTI::kFlagHidden);
    // The registered name differs from the C++ class name here and on the next line.
    registerClass<aNameAbc>("abc", &cArea::sDTI);
    registerClass<aNameAngles>("a<b>", &cArea::sDTI);
    registerClass<aWaiting>("aWaiting", &cArea::sDTI);
    registerClass<aWaitingTop>("aWaitingTop", &aWaiting::sDTI);
    registerClass<aTestAbstract>("aTestAbstract", &cArea::sDTI, DvDTI::kFlagNotCreatable);
}
