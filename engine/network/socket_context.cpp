/*
 * Carries out the start and stop tasks of the socket service and passes address, adapter and time
 * questions to the current local host. A successful start sets mIsStartSucceed, which makes update
 * treat a missing link as fatal until a stop clears it. The mode outlives a stop, so the next
 * start is compared with it.
 */
#include "engine/network/socket_context.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/system/dv_time.h"
#include "engine/network/local_host.h"
#include "engine/network/net_service_error.h"

namespace {

// The error collector's kind for a context that lost its link.
constexpr s32 kReportLinkLost = 3;

} // namespace

DvNetWinsockContext::DvNetWinsockContext(s32 param) : DvNetService(param) {}

// Shut down here, while virtual calls still reach this class's overrides; from the base destructor
// they no longer would.
DvNetWinsockContext::~DvNetWinsockContext() {
    shutdown();
}

void DvNetWinsockContext::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    registerNetObjectProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "DvNetWinsockContext", Transient));
    list->append(DvProperty(this, "mIsStartSucceed", PropertyType::Bool, Bookkeeping, &mIsStartSucceed));
    list->append(DvProperty(this, "mUniqueId", PropertyType::Class, Bookkeeping, &mUniqueId));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

void DvNetWinsockContext::update() {
    DvNetService::update();
    // A link that is down before a start or after a stop is no error. A missing local host counts
    // as a link that is down.
    if (!mIsStartSucceed || isLinkUp())
        return;
    const Fatal record{kNetErrorLinkDown, 0, kNetNoNativeError};
    setFatalFrom(&record);
    // Reported at every update while the link is down; the collector keeps the first.
    if (DvNetServiceError* errors = DvNetServiceError::current())
        errors->report(kReportLinkLost, &record, this);
}

void DvNetWinsockContext::getLocalUniqueId(DvNetUniqueId* out) {
    DvNetLocalHost* host = DvNetLocalHost::current();
    if (out == nullptr || host == nullptr)
        return;
    const u64 id = host->machineId();
    u8 bytes[8];
    // Highest byte first, whatever the machine's own byte order: 0x0102030405060708 gives 01 at
    // index 0 (shift 56) and 08 at index 7 (shift 0).
    for (u32 i = 0; i < 8; ++i)
        bytes[i] = static_cast<u8>(id >> (56 - 8 * i));
    NetObjectLock guard(*this);
    out->set(1, bytes, sizeof(bytes));
}

bool DvNetWinsockContext::hasAddress() {
    DvNetLocalHost* host = DvNetLocalHost::current();
    return host != nullptr && host->hasAddress();
}

bool DvNetWinsockContext::isLinkUp() {
    DvNetLocalHost* host = DvNetLocalHost::current();
    return host != nullptr && host->isLinkUp();
}

s32 DvNetWinsockContext::getAddressCount() {
    DvNetLocalHost* host = DvNetLocalHost::current();
    return host != nullptr ? host->addressCount() : 0;
}

void DvNetWinsockContext::getAddress(s32 index, u32* out) {
    if (DvNetLocalHost* host = DvNetLocalHost::current())
        host->getAddress(index, out);
}

s32 DvNetWinsockContext::getAdapterCount() {
    DvNetLocalHost* host = DvNetLocalHost::current();
    return host != nullptr ? host->adapterCount() : 0;
}

void DvNetWinsockContext::getMac(s32 index, u64* out) {
    if (DvNetLocalHost* host = DvNetLocalHost::current())
        host->getMac(index, out);
}

void DvNetWinsockContext::setSelectedAdapter(s32 index) {
    if (DvNetLocalHost* host = DvNetLocalHost::current())
        host->setSelectedAdapter(index);
}

s32 DvNetWinsockContext::getSelectedAdapter() {
    DvNetLocalHost* host = DvNetLocalHost::current();
    return host != nullptr ? host->selectedAdapter() : 0;
}

bool DvNetWinsockContext::getNetworkTime(u64* out) {
    if (DvNetLocalHost* host = DvNetLocalHost::current())
        return host->getNetworkTime(out);
    if (out != nullptr)
        *out = static_cast<u64>(DvTime::now().value());
    return false;
}

s32 DvNetWinsockContext::executeStart(DvNetTask* task) {
    const s32 mode = task->argument(0);
    // Mode and start flag stay untouched on this path, so a context already running in another
    // mode keeps running.
    if (mode == 0) {
        task->setFatal(kNetErrorStartModeZero, 0, kNetNoNativeError);
        Fatal record;
        task->getFatal(&record);
        notifyFailure(task, &record);
        return -1;
    }
    // The initial mode is 1, so a first start in mode 1 announces no change and one in mode 2
    // does. A link that is down only shows in the status; the start goes on.
    if (mode != mMode) {
        const Fatal status{isLinkUp() ? 0 : kNetStatusLinkDown, 0, 0};
        mMode = mode;
        notifyModeChanged(mode, &status);
    }
    notifyStarted(task, mMode);
    mIsStartSucceed = true;
    // Every start in this mode empties the list, even when the mode did not change.
    if (mode == kModeIdList) {
        mIdList.clear();
        notifyIdListChanged(&mIdList);
    }
    return 1;
}

s32 DvNetWinsockContext::executeStop(DvNetTask* task) {
    // Nothing is changed or announced until the phase reaches 0.
    if (task->mPhase != 0)
        return 0;
    mIsStartSucceed = false;
    notifyStopped(task);
    return 1;
}
