#include "port/iodriver/io_driver.h"
#include "port/iodriver/register_file.h"
#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using port::IoRegisterFile;
using port::IoRegisterWriteMode;

// Failures are logged, not printed: the test keeps what the port said.
class IoDriverTest : public ::testing::Test {
protected:
    ScopedRuntimeFolder mRuntime;
    LogCapture mLog;
};

TEST_F(IoDriverTest, OpenWithoutABoardFailsWithNoDevice) {
    u32 error = 0;
    EXPECT_EQ(port::openIoDriver(1, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);
    EXPECT_TRUE(mLog.contains("iodriver: no I/O board 1"));
}

TEST_F(IoDriverTest, DriverAndOwnerSeeEachOthersRegisters) {
    auto board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(std::filesystem::path(board->path()).parent_path(), mRuntime.path());
    u32 error = 99;
    auto driver = port::openIoDriver(1, error);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(error, port::kIoDriverOk);

    board->poke(0x4120, 0xA5A50F0F);
    u32 value = 0;
    EXPECT_EQ(driver->readRegister(0x4120, value), port::kIoDriverOk);
    EXPECT_EQ(value, 0xA5A50F0Fu);
    EXPECT_EQ(driver->writeRegister(0x4100, 0x12345678), port::kIoDriverOk);
    EXPECT_EQ(board->peek(0x4100), 0x12345678u);

    // Another device number is another board.
    EXPECT_EQ(port::openIoDriver(2, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);
}

TEST_F(IoDriverTest, WriteModesDecideWhatAWriteDoes) {
    struct Case {
        IoRegisterWriteMode mode;
        u32 before;
        u32 written;
        u32 after;
    };
    const Case cases[] = {
        {IoRegisterWriteMode::Store, 7, 0x80000001, 0x80000001},
        {IoRegisterWriteMode::AddCount, 5, static_cast<u32>(-2), 3},
        {IoRegisterWriteMode::AddCount, 5, 0x10, 0x15},
        {IoRegisterWriteMode::AddCount, 0x80000005, static_cast<u32>(-1), 0x80000004}, // condition bit stays
        {IoRegisterWriteMode::AddCount, 1, static_cast<u32>(-5), 0},                   // never below 0
        {IoRegisterWriteMode::AddCount, 0xFFFFFFFF, 1, 0xFFFFFFFF},                    // nor past bit 30
        {IoRegisterWriteMode::ReadOnly, 0x1234, 0, 0x1234},
    };
    auto board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    u32 error = 0;
    auto driver = port::openIoDriver(1, error);
    ASSERT_NE(driver, nullptr);
    for (const Case& c : cases) {
        board->setWriteMode(0x4140, c.mode);
        board->poke(0x4140, c.before);
        EXPECT_EQ(driver->writeRegister(0x4140, c.written), port::kIoDriverOk);
        EXPECT_EQ(board->peek(0x4140), c.after) << std::hex << c.before << " + " << c.written;
    }
}

TEST_F(IoDriverTest, AccessesOutsideTheRegistersOrRefusedByTheBoardFail) {
    auto board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    u32 error = 0;
    auto driver = port::openIoDriver(1, error);
    ASSERT_NE(driver, nullptr);
    u32 value = 0x55;
    for (u32 offset : {0x4001u, 0x4002u, IoRegisterFile::kRegisterBytes, 0xFFFFFFFCu}) {
        EXPECT_EQ(driver->readRegister(offset, value), port::kIoDriverBadRegister) << std::hex << offset;
        EXPECT_EQ(driver->writeRegister(offset, 1), port::kIoDriverBadRegister) << std::hex << offset;
    }
    EXPECT_EQ(driver->readRegister(IoRegisterFile::kRegisterBytes - 4, value), port::kIoDriverOk);

    board->poke(0x4000, 0x030101);
    board->setFailAccesses(true);
    value = 0x55;
    EXPECT_EQ(driver->readRegister(0x4000, value), port::kIoDriverAccessFault);
    EXPECT_EQ(value, 0x55u);
    EXPECT_EQ(driver->writeRegister(0x4000, 0), port::kIoDriverAccessFault);
    EXPECT_EQ(board->peek(0x4000), 0x030101u);
    board->setFailAccesses(false);
    EXPECT_EQ(driver->readRegister(0x4000, value), port::kIoDriverOk);
    EXPECT_EQ(value, 0x030101u);
}

TEST_F(IoDriverTest, ABoardThatGoesAwayTakesItsDriversOffline) {
    auto board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    std::string path = board->path();
    u32 error = 0;
    auto driver = port::openIoDriver(1, error);
    ASSERT_NE(driver, nullptr);
    board.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    u32 value = 0;
    EXPECT_EQ(driver->readRegister(0x4000, value), port::kIoDriverOffline);
    EXPECT_EQ(driver->writeRegister(0x4000, 0), port::kIoDriverOffline);
    EXPECT_EQ(port::openIoDriver(1, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);
}

TEST_F(IoDriverTest, OneLiveOwnerABoardButAFileLeftBehindIsReplaced) {
    auto board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(IoRegisterFile::create(1), nullptr);
    EXPECT_TRUE(mLog.contains("is held by a running board"));
    std::string path = board->path();
    board.reset();

    // A short, unfinished file, as a crash could leave it: drivers refuse it, a new owner replaces it.
    std::ofstream(path, std::ios::binary) << "IOREG";
    u32 error = 0;
    EXPECT_EQ(port::openIoDriver(1, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);
    EXPECT_TRUE(mLog.contains("iodriver: the register file " + path + " cannot be mapped"));
    board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->peek(0), 0u);
    EXPECT_NE(port::openIoDriver(1, error), nullptr);
}

TEST_F(IoDriverTest, ARuntimeFolderThatIsNotAFolderGivesNoBoard) {
    std::string file = mRuntime.path() + "/plain-file";
    std::ofstream(file) << "x";
    ScopedEnv setting("PLATFORM_RUNTIME_DIR", file);
    EXPECT_EQ(IoRegisterFile::create(1), nullptr);
    u32 error = 0;
    EXPECT_EQ(port::openIoDriver(1, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);
    EXPECT_TRUE(mLog.contains("is not a folder of this user"));
}

} // namespace
