/*
 * Checks a double-ended message queue whose front holds the newest message and whose back holds
 * the oldest. The usual path is pushFront() in, then peekBack() and takeBack() out; peeking leaves
 * the message in place, so it is read first and removed after. The tests fill the queue, drain it,
 * run it through many rounds and work it from both ends.
 */
#include "platform/arcade/message_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string peekNewest(MessageQueue& queue) {
    u32 size = 0;
    const u8* bytes = queue.peekFront(&size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : "<none>";
}

std::string peekOldest(MessageQueue& queue) {
    u32 size = 0;
    const u8* bytes = queue.peekBack(&size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : "<none>";
}

TEST(MessageQueue, HandsMessagesOutInTheOrderTheyCameAndHoldsSeven) {
    MessageQueue queue(8);
    const std::string words[] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg"};
    for (const std::string& w : words)
        ASSERT_TRUE(queue.pushFront(w.data(), static_cast<u32>(w.size())));
    EXPECT_EQ(queue.count(), 7u);
    // A queue made with 8 takes seven messages; the eighth push fails and must leave the count
    // alone.
    EXPECT_FALSE(queue.pushFront("h", 1));
    EXPECT_EQ(queue.count(), 7u);

    for (const std::string& w : words) {
        EXPECT_EQ(peekOldest(queue), w);
        EXPECT_TRUE(queue.takeBack());
    }
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(peekOldest(queue), "<none>");
    EXPECT_FALSE(queue.takeBack());
}

TEST(MessageQueue, KeepsWorkingAcrossTheRingsEnd) {
    MessageQueue queue(8);
    // Two in and two out for 20 rounds passes 40 messages through a queue made with 8, so its
    // positions have to wrap while it is never near full.
    for (int round = 0; round < 20; ++round) {
        std::string a = "m" + std::to_string(round), b = "n" + std::to_string(round);
        ASSERT_TRUE(queue.pushFront(a.data(), static_cast<u32>(a.size())));
        ASSERT_TRUE(queue.pushFront(b.data(), static_cast<u32>(b.size())));
        EXPECT_EQ(peekOldest(queue), a);
        queue.takeBack();
        EXPECT_EQ(peekOldest(queue), b);
        queue.takeBack();
    }
}

TEST(MessageQueue, CopiesEachMessageWithAZeroAfterIt) {
    MessageQueue queue(8);
    char text[] = {'x', 'y', 'z'};
    ASSERT_TRUE(queue.pushFront(text, 3));
    text[0] = 'q'; // the queue holds its own copy
    u32 size = 0;
    const u8* bytes = queue.peekBack(&size);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(bytes[0], 'x');
    // Reading one byte past the size is valid because of the zero stored there; size stays 3 and
    // does not count it.
    EXPECT_EQ(bytes[3], 0);
    EXPECT_FALSE(queue.pushFront(text, 0));
    EXPECT_FALSE(queue.pushFront(nullptr, 4));
}

TEST(MessageQueue, AFullQueueRefusesFromEitherSideAndKeepsItsMessages) {
    for (bool fromBack : {false, true}) {
        SCOPED_TRACE(fromBack ? "filled from the back" : "filled from the front");
        MessageQueue queue(8);
        const std::string words[] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg"};
        for (const std::string& w : words) {
            const u32 size = static_cast<u32>(w.size());
            ASSERT_TRUE(fromBack ? queue.pushBack(w.data(), size) : queue.pushFront(w.data(), size));
        }
        EXPECT_FALSE(queue.pushBack("h", 1));
        EXPECT_FALSE(queue.pushFront("h", 1));
        ASSERT_EQ(queue.count(), 7u);
        // Pushed at the back, the last word is the oldest; at the front, the first.
        for (size_t i = 0; i < 7; ++i) {
            // For i = 0 this expects "ggggggg" when filled from the back and "a" when filled from
            // the front.
            EXPECT_EQ(peekOldest(queue), words[fromBack ? 6 - i : i]);
            queue.takeBack();
        }
        EXPECT_EQ(queue.count(), 0u);
    }
}

TEST(MessageQueue, MirrorOperationsWorkFromTheOtherSide) {
    MessageQueue queue(8);
    queue.pushFront("new", 3);
    queue.pushBack("old", 3); // stored as the oldest
    EXPECT_EQ(peekNewest(queue), "new");
    EXPECT_EQ(peekOldest(queue), "old");
    EXPECT_TRUE(queue.takeFront());
    // A single message is left, so it is the newest and the oldest at once.
    EXPECT_EQ(peekOldest(queue), "old");
    EXPECT_EQ(peekNewest(queue), "old");
    EXPECT_TRUE(queue.takeFront());
    EXPECT_FALSE(queue.takeFront());
    EXPECT_EQ(peekNewest(queue), "<none>");
}

} // namespace
