/*
 * Checks how the current-tool pointer follows the construction and destruction of tools, and that
 * the factories of both classes yield objects of the right class. The fixture empties the shared
 * static pointer before each test and puts it back afterwards, so a tool that was current outside
 * the test cannot influence the checks.
 */
#include "engine/app/shell/tool_system.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts the current-tool pointer back as it was.
class ToolSystemTest : public ::testing::Test {
protected:
    ToolSystemTest() : mSaved(sToolBase::spInstance) { sToolBase::spInstance = nullptr; }
    ~ToolSystemTest() override { sToolBase::spInstance = mSaved; }

private:
    sToolBase* mSaved;
};

TEST_F(ToolSystemTest, EachNewToolIsCurrentAndOnlyTheCurrentOneClearsThePointer) {
    auto first = std::make_unique<sToolBase>();
    EXPECT_EQ(sToolBase::spInstance, first.get());
    auto second = std::make_unique<sTool>();
    EXPECT_EQ(sToolBase::spInstance, second.get());

    first.reset(); // an older tool goes: the current one stays reachable
    EXPECT_EQ(sToolBase::spInstance, second.get());
    second.reset();
    EXPECT_EQ(sToolBase::spInstance, nullptr);
}

TEST_F(ToolSystemTest, TheFactoriesMakeCurrentToolsOfTheirClass) {
    EXPECT_STREQ(sToolBase::sDTI.parent()->name(), "cSystem");
    EXPECT_STREQ(sTool::sDTI.parent()->name(), "sToolBase");

    // The factory hands back a DvObject, so getDTI confirms the class before the cast down to
    // sTool.
    DvObject* made = sTool::sDTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &sTool::sDTI);
    auto* tool = static_cast<sTool*>(made);
    EXPECT_EQ(sToolBase::spInstance, tool);
    EXPECT_STREQ(tool->getCaption(3), "");
    EXPECT_STREQ(tool->getHelpText(3), "");
    // The pointer becomes null only if deletion through DvObject reaches ~sToolBase.
    delete made;
    EXPECT_EQ(sToolBase::spInstance, nullptr);

    DvObject* base = sToolBase::sDTI.newInstance();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getDTI(), &sToolBase::sDTI);
    EXPECT_EQ(sToolBase::spInstance, base);
    delete base;
}

} // namespace
