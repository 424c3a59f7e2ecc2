/*
 * Queues ranking requests as tasks and answers them from data the object already holds. A request
 * function posts a command to the task queue, update() polls that queue, and the queue calls back
 * into canStart(), execute() and onFail(), which pass the result to the one listener. A fatal
 * error, raised here or copied from the owner, turns later answers into error answers. It also
 * moves mFatalState from 0 up to 3, with the listener told first of the error and then of the
 * closing once the queue is empty.
 */
#include "engine/network/ranking_records.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_core.h"
#include "engine/network/net_service.h"
#include "engine/network/net_service_error.h"

DV_DEFINE_CLASS(DvNetRanking)
DV_DEFINE_CLASS(DvNetRanking::Score)

namespace {

// Row i names the two fields of mOption[i], and registration indexes both with the same i. Raising
// kOptionCount without adding rows here would leave null names.
constexpr const char* kOptionNames[DvNetRanking::kOptionCount][2] = {
    {"mOption[0].mKind", "mOption[0].mInt64"}, {"mOption[1].mKind", "mOption[1].mInt64"},
    {"mOption[2].mKind", "mOption[2].mInt64"}, {"mOption[3].mKind", "mOption[3].mInt64"},
    {"mOption[4].mKind", "mOption[4].mInt64"}, {"mOption[5].mKind", "mOption[5].mInt64"},
    {"mOption[6].mKind", "mOption[6].mInt64"}, {"mOption[7].mKind", "mOption[7].mInt64"},
};

// Tests the four ids one by one because they are not contiguous: a range test from 0x901 to 0x905
// would also accept 0x904.
bool isRankingCommand(s32 command) {
    return command == kNetCommandRankingA || command == kNetCommandRankingB ||
           command == kNetCommandRankingC || command == kNetCommandRankingD;
}

} // namespace

void DvNetRanking::Score::registerProperties(DvPropertyList* list) {
    registerNetObjectProperties(list);
    list->append(DvProperty(this, "UniqueId", PropertyType::Class, 0, &UniqueId));
    list->append(DvProperty(this, "Rank", PropertyType::S32, 0, &Rank));
    list->append(DvProperty(this, "Score", PropertyType::S64, 0, &ScoreValue));
    list->append(DvProperty(this, "OptionNum", PropertyType::S32, 0, &OptionNum));
    // Lists all eight slots whatever OptionNum says, so the set of properties is the same for each
    // score.
    for (u32 i = 0; i < kOptionCount; ++i) {
        list->append(DvProperty(this, kOptionNames[i][0], PropertyType::U8, 0, &mOption[i].mKind));
        list->append(DvProperty(this, kOptionNames[i][1], PropertyType::S64, 0, &mOption[i].mInt64));
    }
}

void DvNetRanking::Score::reset() {
    UniqueId.clear();
    Rank = 0;
    ScoreValue = 0;
    OptionNum = 0;
    for (Option& option : mOption)
        option = Option{};
}

void DvNetRanking::ScoreList::reset() {
    for (s32& word : mHeader)
        word = 0;
    for (Score& score : mScores)
        score.reset();
}

DvNetRanking::DvNetRanking() {
    mQueue.setHandler(this);
}

DvNetRanking::DvNetRanking(DvNetService* owner) : mpOwner(owner) {
    mQueue.setHandler(this);
    if (DvNetServiceError* errors = DvNetServiceError::current())
        errors->addSource(this);
}

DvNetRanking::~DvNetRanking() {
    if (mQueue.hasTasks()) {
        // Marked fatal before draining, so that a task still waiting is answered by execute() with
        // an error instead of a result.
        setFatal(kNetErrorRankingDestroyedBusy, 0, kNetNoNativeError);
        mQueue.drain(
            [this] {
                if (DvNetCore* core = DvNetCore::current())
                    core->update();
                // Polls the queue, and on its first pass also delivers the fatal error. The
                // listener is still attached here, so it hears these answers before detached().
                update();
            },
            kNetErrorRankingDestroyedBusy, "a ranking");
    }
    // Also runs for a ranking that was not added as a source, or that update() already removed
    // when it reported its fatal error.
    if (DvNetServiceError* errors = DvNetServiceError::current())
        errors->removeSource(this);
    NetObjectLock guard(*this);
    if (mpListener != nullptr)
        mpListener->detached();
}

void DvNetRanking::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty(this, "mScoreList", PropertyType::Class, PropertyAttribute::Tool0004, &mScoreList));
    registerNetObjectProperties(list);
}

void DvNetRanking::setListener(DvNetRankingListener* listener) {
    NetObjectLock guard(*this);
    mpListener = listener;
}

void DvNetRanking::clearListener() {
    NetObjectLock guard(*this);
    mpListener = nullptr;
}

u32 DvNetRanking::requestA(u32* out, s32 a, s32 b) {
    // The parameters travel with the task, but execute() reads only its id, flag and sequence, so
    // they do not change the answer.
    return mQueue.post(out, kNetCommandRankingA, kNetTaskNeedAnswer, {a, b});
}

u32 DvNetRanking::requestB(u32* out, s32 a, s32 b, s32 c) {
    return mQueue.post(out, kNetCommandRankingB, kNetTaskNeedAnswer, {a, b, c});
}

u32 DvNetRanking::requestC(u32* out, s32 a, s32 b, s32 c) {
    return mQueue.post(out, kNetCommandRankingC, kNetTaskNeedAnswer, {a, b, c});
}

u32 DvNetRanking::requestD(u32* out, s32 a, s32 b, s32 c, s32 d) {
    return mQueue.post(out, kNetCommandRankingD, kNetTaskNeedAnswer, {a, b, c, d});
}

void DvNetRanking::update() {
    // Done before the poll, so that tasks run in this update already see an error the owner has
    // just raised.
    if (mpOwner != nullptr)
        copyNetFatal(*mpOwner, *this);
    else if (!hasFatal())
        setFatal(kNetErrorRankingNoOwner, 0, kNetNoNativeError);
    // State 1 is passed through within one update: this sets it, and the next block reports the
    // error and moves on to 2. The error is therefore reported once.
    if (hasFatal() && mFatalState == 0)
        mFatalState = 1;
    if (mFatalState == 1) {
        Fatal record;
        getFatal(&record);
        if (DvNetServiceError* errors = DvNetServiceError::current()) {
            errors->report(2, &record, this);
            errors->removeSource(this);
        }
        NetObjectLock guard(*this);
        if (mpListener != nullptr)
            mpListener->fatal(&record);
        mFatalState = 2;
    }
    // Polled after the fatal report, so the listener learns of the error before the pending
    // requests are answered with it.
    mQueue.poll();
    // May follow the report in the same update if nothing is queued. State 3 matches none of the
    // tests above, so closed() is not repeated and later updates only poll.
    if (mFatalState == 2 && !mQueue.hasTasks()) {
        NetObjectLock guard(*this);
        if (mpListener != nullptr)
            mpListener->closed();
        mFatalState = 3;
    }
}

bool DvNetRanking::canStart(DvNetTask* task) {
    // The two board reads share the score list: one at a time.
    if (task->mId == kNetCommandRankingB)
        return !mQueue.isRunning(kNetCommandRankingC);
    if (task->mId == kNetCommandRankingC)
        return !mQueue.isRunning(kNetCommandRankingB);
    return true;
}

s32 DvNetRanking::onPost(DvNetTask* task) {
    // Catches a request posted before the first update() of a ranking without an owner.
    if (mpOwner == nullptr && !hasFatal())
        setFatal(kNetErrorRankingNoOwner, 0, kNetNoNativeError);
    if (!hasFatal())
        return 0;
    Fatal own;
    getFatal(&own);
    // The task takes a copy of the ranking's error before a ranking command is refused with -1;
    // other commands still get 0.
    task->setFatalFrom(&own);
    return isRankingCommand(task->mId) ? -1 : 0;
}

// Returns 0 for a command that is not a ranking one and 1 once the task is finished, which
// includes a task nobody is listening for.
s32 DvNetRanking::execute(DvNetTask* task) {
    if (!isRankingCommand(task->mId))
        return 0;
    if (!task->needsAnswer())
        return 1;
    NetObjectLock guard(*this);
    if (mpListener == nullptr)
        return 1;
    // Reached by tasks posted before the ranking went fatal, since onPost() refuses those that
    // come after.
    if (hasFatal()) {
        Fatal own;
        getFatal(&own);
        answerError(task, &own);
        return 1;
    }
    switch (task->mId) {
    case kNetCommandRankingA:
        mpListener->requestDone(task->mSequence);
        break;
    case kNetCommandRankingB:
    case kNetCommandRankingC:
        // Hands out the ranking's own list, not a copy; canStart() keeps commands B and C from
        // using it together.
        mpListener->scores(task->mSequence, &mScoreList);
        break;
    // Only command D gets here, as the test at the top has turned away other ids.
    default: {
        const s32 values[2] = {0, 0};
        mpListener->values(task->mSequence, values);
        break;
    }
    }
    return 1;
}

void DvNetRanking::onComplete(DvNetTask*) {}

void DvNetRanking::onFail(DvNetTask* task) {
    Fatal record;
    task->getFatal(&record);
    if (DvNetServiceError* errors = DvNetServiceError::current())
        errors->report(1, &record, this);
    if (!task->needsAnswer())
        return;
    NetObjectLock guard(*this);
    if (mpListener == nullptr)
        return;
    // The ranking's own fatal error takes precedence over the task's record, which is sent only
    // while the ranking is still sound.
    Fatal own;
    if (hasFatal()) {
        getFatal(&own);
        answerError(task, &own);
    } else {
        answerError(task, &record);
    }
}

// The caller must hold the lock and have checked that mpListener is not null; neither is tested
// here.
void DvNetRanking::answerError(DvNetTask* task, const Fatal* record) {
    switch (task->mId) {
    case kNetCommandRankingA:
        mpListener->requestError(task->mSequence, record);
        break;
    case kNetCommandRankingB:
    case kNetCommandRankingC:
        mpListener->scoresError(task->mSequence, record);
        break;
    case kNetCommandRankingD:
        mpListener->valuesError(task->mSequence, record);
        break;
    default:
        break;
    }
}
