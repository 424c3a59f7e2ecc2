#pragma once

// The screens that check the cabinet and its network: the I/O, monitor and sound tests, the
// network test and the network settings (main menu rows 1, 0, 4, 2 and 3).

#include "operator/testmode_screens.h"

#include <memory>

// Every switch of the four input words and the card readers' ids, live; only the test switch
// leaves. The card readers run their reader test while it is open.
class CTestModeForm_IOTest final : public hx::HXTestModeForm {
public:
    CTestModeForm_IOTest(hx::HXTestModeRoot& root, const TestModeContext& context, TestModeChrome& chrome);
    s32 step(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    // With the two readers' rows.
    std::string describe() const override;
    hx::HXTestModeWindowList& list() { return *mpList; }

private:
    const TestModeContext& mContext;
    TestModeChrome& mChrome;
    s32 mTexts;
    hx::HXTestModeWindowList* mpList;
};

// Six full-screen patterns: decide shows the next, cancel leaves.
class CTestModeForm_MonitorTest final : public hx::HXTestModeForm {
public:
    // 0-5 a pattern; this one means: pattern 0 at the next step.
    static constexpr s32 kRestart = 6;

    CTestModeForm_MonitorTest(hx::HXTestModeRoot& root, const TestModeContext& context,
                              TestModeChrome& chrome);
    s32 step(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    void draw(hx::HXTestModeRoot& root) override;
    std::string describe() const override { return "monitortest pattern " + std::to_string(mPattern); }
    s32 pattern() const { return mPattern; }
    hx::HXTestModeWindowText& name() { return *mpName; }

private:
    void drawCrosshatch(hx::HXTestModeRenderSprite& sprite) const;
    void drawColourBars(hx::HXTestModeRenderSprite& sprite) const;

    const TestModeContext& mContext;
    TestModeChrome& mChrome;
    s32 mTexts;
    s32 mPattern = kRestart;
    hx::HXTestModeWindowText* mpName;
};

// The test music at the master volume (word 4 of the system settings).
struct SoundTestState {
    s32 bgmNumber = 0;
    bool playing = false;
};
class CTestModeForm_SoundTest final : public CTestModeForm_SettingBase {
public:
    CTestModeForm_SoundTest(hx::HXTestModeRoot& root, const TestModeContext& context, TestModeChrome& chrome,
                            std::shared_ptr<SoundTestState> state,
                            std::vector<std::unique_ptr<ItemController>> controllers);
    const char* screenName() const override { return "soundtest"; }
    const SoundTestState& sound() const { return *mState; }

private:
    std::shared_ptr<SoundTestState> mState;
};
CTestModeForm_SoundTest* makeSoundTestScreen(hx::HXTestModeRoot& root, const TestModeContext& context,
                                             TestModeChrome& chrome);

// The service's state and what it reported, with a reconnect.
class CTestModeForm_NetworkTest final : public CTestModeForm_SettingBase {
public:
    CTestModeForm_NetworkTest(hx::HXTestModeRoot& root, const TestModeContext& context,
                              TestModeChrome& chrome);
    s32 step(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    s32 instructionPosition() const override { return 1; }
    const char* screenName() const override { return "networktest"; }
    // With the online state's text in brackets.
    std::string describe() const override;
    hx::HXTestModeWindowList& information() { return *mpInformation; }

private:
    void fillInformation();
    hx::HXTestModeWindowList* mpInformation;
    s32 mStateTexts;
};

// The network time window: words 15 to 20 of the system settings.
class CTestModeForm_NetworkSetting final : public CTestModeForm_SettingBase {
public:
    using CTestModeForm_SettingBase::CTestModeForm_SettingBase;
    const char* screenName() const override { return "networksetting"; }
};
CTestModeForm_SettingBase* makeNetworkSettingScreen(hx::HXTestModeRoot& root, const TestModeContext& context,
                                                    TestModeChrome& chrome);
