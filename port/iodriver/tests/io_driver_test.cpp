/*
 * Exercises the register file that a board owner creates and a driver opens by device number,
 * checking both sides against each other. The owner pokes and peeks values directly, while the
 * driver's reads and writes return a status that each test compares. The tests then take the board
 * away in different ways, by destroying its owner, killing its process, or removing or replacing
 * its file, and expect open drivers to go offline. The captured log tells causes apart where the
 * status code is the same.
 */
#include "port/iodriver/io_driver.h"
#include "port/iodriver/register_file.h"
#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using port::IoRegisterFile;
using port::IoRegisterWriteMode;

// Failures are logged, not printed: the test keeps what the port said.
class IoDriverTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so every test can use board 1 without meeting a
    // file from another. Being declared before the log, the folder is set up first and torn down
    // last.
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
    // Starts at a value that is not success, so the check below proves that a successful open also
    // writes the error.
    u32 error = 99;
    auto driver = port::openIoDriver(1, error);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(error, port::kIoDriverOk);

    // One value travels in each direction, at different offsets, so neither check can pass on a
    // value the other left behind.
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
    // AddCount treats the written value as signed: 5 plus 0xFFFFFFFE gives 3. Only the low 31 bits
    // count, so 0x80000005 minus 1 gives 0x80000004 with the top bit kept, and 0xFFFFFFFF stays
    // put because its count is already 0x7FFFFFFF.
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
        // The mode is set before the poke on purpose of no one order: the owner's poke ignores it,
        // as the ReadOnly row shows by still storing 0x1234. The driver's write to that row
        // reports success although nothing changes.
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
    // The first two offsets are not multiples of 4, and the third is the first byte past the end.
    // The last is aligned, but adding 4 to it wraps to 0, so a bounds check written as offset + 4
    // would let it through.
    for (u32 offset : {0x4001u, 0x4002u, IoRegisterFile::kRegisterBytes, 0xFFFFFFFCu}) {
        EXPECT_EQ(driver->readRegister(offset, value), port::kIoDriverBadRegister) << std::hex << offset;
        EXPECT_EQ(driver->writeRegister(offset, 1), port::kIoDriverBadRegister) << std::hex << offset;
    }
    // The last whole register is still inside, which pins the limit from the other side.
    EXPECT_EQ(driver->readRegister(IoRegisterFile::kRegisterBytes - 4, value), port::kIoDriverOk);

    board->poke(0x4000, 0x030101);
    board->setFailAccesses(true);
    // A marker that differs from the register's content, so the check after the failed read shows
    // that the caller's variable was left untouched.
    value = 0x55;
    EXPECT_EQ(driver->readRegister(0x4000, value), port::kIoDriverAccessFault);
    EXPECT_EQ(value, 0x55u);
    EXPECT_EQ(driver->writeRegister(0x4000, 0), port::kIoDriverAccessFault);
    // The owner's peek still works while driver accesses fail, and it shows that the refused write
    // changed nothing.
    EXPECT_EQ(board->peek(0x4000), 0x030101u);
    // A refused access does not put the driver offline: the same driver works again once the board
    // stops refusing.
    board->setFailAccesses(false);
    EXPECT_EQ(driver->readRegister(0x4000, value), port::kIoDriverOk);
    EXPECT_EQ(value, 0x030101u);
}

TEST_F(IoDriverTest, ABoardThatGoesAwayTakesItsDriversOffline) {
    auto board = IoRegisterFile::create(1);
    ASSERT_NE(board, nullptr);
    // Copied now, because the board that knows the path is destroyed before the path is checked.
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
    // The refused second owner must not disturb the first, whose path is still used below.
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
    // Register 0 reads 0, so the new owner starts from fresh contents and not from the bytes left
    // in the file.
    EXPECT_EQ(board->peek(0), 0u);
    EXPECT_NE(port::openIoDriver(1, error), nullptr);
}

// A board owner in a child process of its own, which the test kills as a power cut or a crash
// would end it: nothing of the owner runs, so nothing clears the file's online flag.
class ChildBoard {
public:
    // The child reports through a pipe whether its board exists, so the parent does not try to
    // open a driver too early. If the pipe or the fork fails, mReady stays false and there is no
    // child to clean up.
    ChildBoard() {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            // Ends the child if the test process dies first, since the loop below would otherwise
            // keep it and its board alive.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            auto board = IoRegisterFile::create(1);
            char byte = board ? 1 : 0;
            [[maybe_unused]] ssize_t ignored = write(ready[1], &byte, 1);
            // The child must never leave this constructor, or it would go on running the rest of
            // the test as a second copy and destroy its board in the normal way.
            for (;;)
                pause();
        }
        // With the parent's write end closed, a child that dies before reporting makes the read
        // return 0 instead of blocking for ever.
        close(ready[1]);
        char byte = 0;
        mReady = mPid > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
    }
    // Killing comes first because reaping blocks until the child has ended.
    ~ChildBoard() {
        kill();
        reap();
    }
    bool ready() const { return mReady; }
    void kill() {
        // The guard matters: with -1 the system call would signal every process this user may
        // signal.
        if (mPid > 0)
            ::kill(mPid, SIGKILL);
    }
    void reap() {
        if (mPid > 0)
            waitpid(mPid, nullptr, 0);
        // Forgetting the id makes a later kill or reap do nothing, so the destructor cannot hit an
        // unrelated process that was given the same id.
        mPid = -1;
    }

private:
    pid_t mPid = -1;
    bool mReady = false;
};

TEST_F(IoDriverTest, AKilledBoardTakesItsDriversOfflineAndAnotherMayStartAtOnce) {
    ChildBoard child;
    ASSERT_TRUE(child.ready());
    u32 error = 0;
    auto driver = port::openIoDriver(1, error);
    ASSERT_NE(driver, nullptr);
    u32 value = 0;
    // Proves the driver was online before the kill, so the offline result below has to come from
    // the child's end.
    ASSERT_EQ(driver->readRegister(0x4000, value), port::kIoDriverOk);

    // Killed, and not yet reaped by its parent (a zombie still has its process id).
    child.kill();
    // The signal takes effect some time after it is sent, so the read is repeated until the driver
    // notices.
    ASSERT_TRUE(waitUntil([&] { return driver->readRegister(0x4000, value) == port::kIoDriverOffline; }));
    EXPECT_EQ(driver->writeRegister(0x4000, 0), port::kIoDriverOffline);
    // Many reads and a write may have met the dead board by now, yet the loss is logged once per
    // driver.
    EXPECT_EQ(mLog.count("iodriver: the I/O board 1 has gone: its process ended"), 1u);
    EXPECT_EQ(port::openIoDriver(1, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);

    // The next board takes the place at once; the old driver stays offline, a new one sees it.
    auto board = IoRegisterFile::create(1);
    // Created before the child is reaped, so a zombie's process id must not count as a running
    // owner.
    ASSERT_NE(board, nullptr);
    child.reap();
    board->poke(0x4120, 0x1234);
    EXPECT_EQ(driver->readRegister(0x4120, value), port::kIoDriverOffline);
    auto next = port::openIoDriver(1, error);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->readRegister(0x4120, value), port::kIoDriverOk);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(mLog.count("has gone"), 1u);
}

TEST_F(IoDriverTest, ADriverWhoseFileWasRemovedOrReplacedGoesOffline) {
    for (bool replaced : {false, true}) {
        auto board = IoRegisterFile::create(1);
        ASSERT_NE(board, nullptr);
        u32 error = 0;
        auto driver = port::openIoDriver(1, error);
        ASSERT_NE(driver, nullptr);
        std::filesystem::remove(board->path());
        // Declared outside the branch so that a second owner lives to the end of the round, past
        // the final check that its file still exists.
        std::unique_ptr<IoRegisterFile> other;
        if (replaced) {
            other = IoRegisterFile::create(1);
            ASSERT_NE(other, nullptr);
        }
        u32 value = 0;
        EXPECT_TRUE(waitUntil([&] { return driver->readRegister(0x4000, value) == port::kIoDriverOffline; }))
            << replaced;
        const std::string reason =
            replaced ? "its register file was replaced" : "its register file was removed";
        EXPECT_EQ(mLog.count("the I/O board 1 has gone: " + reason), 1u) << replaced;
        // The first owner leaves the second one's file alone.
        board.reset();
        // After a plain removal no file may be there; after a replacement the second owner's file
        // must survive the first owner's destruction.
        EXPECT_EQ(std::filesystem::exists(mRuntime.path() + "/mapping.iodriver-1"), replaced);
    }
}

TEST_F(IoDriverTest, ARuntimeFolderThatIsNotAFolderGivesNoBoard) {
    std::string file = mRuntime.path() + "/plain-file";
    std::ofstream(file) << "x";
    // Making the folder fails with EEXIST for a plain file too, which is tolerated, so it is the
    // later check of the file type that refuses this path.
    ScopedEnv setting("PLATFORM_RUNTIME_DIR", file);
    EXPECT_EQ(IoRegisterFile::create(1), nullptr);
    u32 error = 0;
    EXPECT_EQ(port::openIoDriver(1, error), nullptr);
    EXPECT_EQ(error, port::kIoDriverNoDevice);
    EXPECT_TRUE(mLog.contains("is not a folder of this user"));
}

} // namespace
