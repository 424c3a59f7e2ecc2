#pragma once

#include "engine/network/net_buffer.h"
#include "engine/network/net_task.h"

class DvNetService;
class DvNetRankingListener;

// Ranking commands. 0x904 is not served.
inline constexpr s32 kNetCommandRankingA = 0x901;
inline constexpr s32 kNetCommandRankingB = 0x902;
inline constexpr s32 kNetCommandRankingC = 0x903;
inline constexpr s32 kNetCommandRankingD = 0x905;

// The ranking-board client of one online service. It has no server to talk to: every request is
// answered in its first step, with the score list as it stands or zero values. The owner's fatal
// error is adopted at each update; a fatal ranking refuses every later request. Main thread;
// listener calls run under the ranking's lock, handler calls under the queue's (queue, ranking,
// listener).
class DvNetRanking : public DvNetObject, private DvNetTaskHandler {
    DV_DECLARE_CLASS(DvNetRanking)
public:
    static constexpr u32 kScoreCount = 101;
    static constexpr u32 kOptionCount = 8;

    // One player's entry on a board.
    class Score : public DvNetObject {
        DV_DECLARE_CLASS(Score)
    public:
        struct Option {
            u8 mKind = 0;
            s64 mInt64 = 0;
        };

        Score() = default;

        void registerProperties(DvPropertyList* list) override;

        // The id cleared and every other field zeroed.
        void reset();

        DvNetUniqueId UniqueId;
        s32 Rank = 0;
        s64 ScoreValue = 0; // "Score" among the properties; the class has that name
        s32 OptionNum = 0;  // options in use
        Option mOption[kOptionCount];
    };

    // Four header words and the 101 scores a board answer fills.
    class ScoreList : public DvNetObject {
    public:
        ScoreList() { reset(); }

        // Lists nothing of its own.
        void registerProperties(DvPropertyList* list) override { (void)list; }
        void* query(u32 what) override {
            (void)what;
            return nullptr;
        }

        void reset();

        s32 mHeader[4] = {};
        Score mScores[kScoreCount];
    };

    // The factory's ranking: no owner, and no error source of the collector.
    DvNetRanking();
    // Registers with the error collector; a null owner makes the ranking fatal at its first update.
    explicit DvNetRanking(DvNetService* owner);
    // Drains the queue first (bounded), then tells the listener it is detached.
    ~DvNetRanking() override;

    void registerProperties(DvPropertyList* list) override;

    void setListener(DvNetRankingListener* listener);
    void clearListener();

    // Each posts its command with the need-answer flag: the sequence (also through `out`), 0 when
    // nothing was posted.
    u32 requestA(u32* out, s32 a, s32 b);
    u32 requestB(u32* out, s32 a, s32 b, s32 c);
    u32 requestC(u32* out, s32 a, s32 b, s32 c);
    u32 requestD(u32* out, s32 a, s32 b, s32 c, s32 d);

    // Once a frame.
    void update();

    // 0 normal, 1 fatal seen, 2 fatal reported, 3 closed.
    s32 fatalState() const { return mFatalState; }
    DvNetService* owner() const { return mpOwner; }
    DvNetRankingListener* listener() const { return mpListener; }
    DvNetTaskQueue& queue() { return mQueue; }
    ScoreList& scoreList() { return mScoreList; }

private:
    bool canStart(DvNetTask* task) override;
    s32 onPost(DvNetTask* task) override;
    s32 execute(DvNetTask* task) override;
    void onComplete(DvNetTask* task) override;
    void onFail(DvNetTask* task) override;

    // The listener's error answer that fits the task's command, with `record`.
    void answerError(DvNetTask* task, const Fatal* record);

    DvNetService* mpOwner = nullptr;
    DvNetTaskQueue mQueue;
    DvNetRankingListener* mpListener = nullptr;
    s32 mFatalState = 0;
    ScoreList mScoreList;
};

// What a ranking tells its user. Called under the ranking's lock.
class DvNetRankingListener {
public:
    using Fatal = DvNetObject::Fatal;

    virtual ~DvNetRankingListener() = default;
    // The ranking is going away; no call follows.
    virtual void detached() {}
    // The ranking went fatal and its queue has drained.
    virtual void closed() {}
    virtual void fatal(const Fatal* record) { (void)record; }
    virtual void requestDone(u32 sequence) { (void)sequence; }
    virtual void requestError(u32 sequence, const Fatal* record) { (void)sequence, (void)record; }
    virtual void scores(u32 sequence, DvNetRanking::ScoreList* list) { (void)sequence, (void)list; }
    virtual void scoresError(u32 sequence, const Fatal* record) { (void)sequence, (void)record; }
    // `values`: two words.
    virtual void values(u32 sequence, const s32* values) { (void)sequence, (void)values; }
    virtual void valuesError(u32 sequence, const Fatal* record) { (void)sequence, (void)record; }
};
