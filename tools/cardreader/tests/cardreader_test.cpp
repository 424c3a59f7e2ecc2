// The service run as a child: its help and its parser are the one table.

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/peer_process.h"
#include "tools/common/tests/control_help_check.h"

#include <gtest/gtest.h>

namespace {

TEST(CardReaderControl, EveryCommandTheHelpListsIsTakenAndEveryExampleOfItsUsageAnswersOk) {
    PeerProcess usage({CARDREADER_PROGRAM, "--help"});
    ASSERT_EQ(usage.awaitExitStatus(5000), 0);
    ScopedRuntimeFolder runtime;
    PeerProcess service({CARDREADER_PROGRAM});
    ASSERT_GE(service.waitForPrefix("ready"), 0);
    tools_test::expectHelpMatchesParser(service, usage.lines(), {"quit"});
}

} // namespace
