#include "engine/app/tests/app_test_classes.h"

#include "engine/core/dv_stream.h"

DV_DEFINE_CLASS(rTestText)
DV_DEFINE_CLASS(rTestNativeText)
DV_DEFINE_CLASS(rTestTentativeData)
DV_DEFINE_CLASS(rTestData)
DV_DEFINE_ABSTRACT_CLASS(rTestNoFactory)
DV_DEFINE_ABSTRACT_CLASS(rTestAbstract)
DV_DEFINE_CLASS(rTestArchive)

int rTestText::sLoads = 0;
std::vector<std::string> rTestArchive::sLoaded;

bool rTestText::load(DvStream* stream) {
    ++sLoads;
    mText.resize(stream->getSize());
    if (!mText.empty() && stream->read(mText.data(), static_cast<u32>(mText.size())) != mText.size())
        return false;
    return mText.empty() || mText[0] != '!';
}

bool rTestText::postLoad() {
    return mText.empty() || mText[0] != '?';
}

bool rTestArchive::load(DvStream* stream) {
    sLoaded.push_back(mPath);
    return rTestText::load(stream);
}

void registerAppTestClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<rTestText>("rTestText", &cResource::sDTI);
    registerClass<rTestNativeText>("rTestNativeText", &rTestText::sDTI);
    registerClass<rTestTentativeData>("rTestTentativeData", &rTestText::sDTI);
    registerClass<rTestData>("rTestData", &rTestText::sDTI);
    registerClass<rTestNoFactory>("rTestNoFactory", &rTestText::sDTI);
    registerClass<rTestAbstract>("rTestAbstract", &cResource::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<rTestArchive>("rTestArchive", &cResource::sDTI);
}
