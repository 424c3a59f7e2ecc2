/*
 * Turns result codes and call arguments into text, counts references to objects, and keeps a log
 * of calls, grouped into frames, that can also delay or fail a call. The Instrumentation methods
 * and traceCall share one State, and its mutex guards the frame log, the delay hook and the table
 * of faults. A traced call passes through traceCall, which runs the hook, logs the call and then
 * looks for a fault to report. The text helpers give the argument strings a fixed form, so equal
 * values always log alike.
 */
#include "port/gpu/gpu_internal.h"

#include <charconv>

namespace port::gpu {

// Gives null for a code outside the list, so a caller must test the pointer before printing it.
const char* resultName(s32 result) {
    switch (result) {
    case kOk:
        return "S_OK";
    case kFalse:
        return "S_FALSE";
    case kNoAutoGen:
        return "D3DOK_NOAUTOGEN";
    case kOutOfMemory:
        return "E_OUTOFMEMORY";
    case kOutOfVideoMemory:
        return "D3DERR_OUTOFVIDEOMEMORY";
    case kInvalidCall:
        return "D3DERR_INVALIDCALL";
    case kFail:
        return "E_FAIL";
    case kNoInterface:
        return "E_NOINTERFACE";
    case kNotImplemented:
        return "E_NOTIMPL";
    case kInvalidArg:
        return "E_INVALIDARG";
    case kWasStillDrawing:
        return "D3DERR_WASSTILLDRAWING";
    case kWrongTextureFormat:
        return "D3DERR_WRONGTEXTUREFORMAT";
    case kUnsupportedColorOperation:
        return "D3DERR_UNSUPPORTEDCOLOROPERATION";
    case kUnsupportedColorArg:
        return "D3DERR_UNSUPPORTEDCOLORARG";
    case kUnsupportedAlphaOperation:
        return "D3DERR_UNSUPPORTEDALPHAOPERATION";
    case kUnsupportedAlphaArg:
        return "D3DERR_UNSUPPORTEDALPHAARG";
    case kTooManyOperations:
        return "D3DERR_TOOMANYOPERATIONS";
    case kConflictingTextureFilter:
        return "D3DERR_CONFLICTINGTEXTUREFILTER";
    case kUnsupportedFactorValue:
        return "D3DERR_UNSUPPORTEDFACTORVALUE";
    case kConflictingRenderState:
        return "D3DERR_CONFLICTINGRENDERSTATE";
    case kUnsupportedTextureFilter:
        return "D3DERR_UNSUPPORTEDTEXTUREFILTER";
    case kConflictingTexturePalette:
        return "D3DERR_CONFLICTINGTEXTUREPALETTE";
    case kDriverInternalError:
        return "D3DERR_DRIVERINTERNALERROR";
    case kNotFound:
        return "D3DERR_NOTFOUND";
    case kMoreData:
        return "D3DERR_MOREDATA";
    case kDeviceLost:
        return "D3DERR_DEVICELOST";
    case kDeviceNotReset:
        return "D3DERR_DEVICENOTRESET";
    case kNotAvailable:
        return "D3DERR_NOTAVAILABLE";
    case kInvalidDevice:
        return "D3DERR_INVALIDDEVICE";
    case kDriverInvalidCall:
        return "D3DERR_DRIVERINVALIDCALL";
    default:
        return nullptr;
    }
}

u32 Object::addRef() {
    return ++mReferences;
}

u32 Object::release() {
    // The new count is kept in a local because the object, and mReferences with it, is gone once
    // the delete has run.
    const u32 left = --mReferences;
    if (left == 0)
        delete this;
    return left;
}

Instrumentation::Instrumentation() : mState(std::make_shared<State>()) {}

// The log is copied under the lock, so the caller can walk the result while other threads go on
// logging. Dropping an empty open frame touches the copy alone.
std::vector<std::vector<CallRecord>> Instrumentation::frames() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    std::vector<std::vector<CallRecord>> out = mState->frames;
    // The open frame is listed only once it holds a call.
    if (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

void Instrumentation::clearLog() {
    std::lock_guard<std::mutex> lock(mState->mutex);
    // One empty frame must remain: traceCall appends to frames.back(), which is undefined on an
    // empty vector.
    mState->frames.assign(1, {});
}

// An empty function turns the delay off, since traceCall tests the hook before running it.
void Instrumentation::setDelayHook(std::function<void(const char* call)> hook) {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->delayHook = std::move(hook);
}

// A count of 0 removes the call's fault, a positive count fails that many calls, and any negative
// count is stored as -1 and lasts until removed. A second injection for the same call replaces the
// first.
void Instrumentation::injectFault(const std::string& call, Result result, s32 count) {
    std::lock_guard<std::mutex> lock(mState->mutex);
    if (count == 0)
        mState->faults.erase(call);
    else
        mState->faults[call] = State::Fault{result, count < 0 ? -1 : count};
}

void Instrumentation::clearFaults() {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->faults.clear();
}

// Returns true when the call has a fault, with its result in `fault`; otherwise `fault` is left
// untouched. A faulted call is still logged and still closes its frame. A null state means no
// hook, no log and no faults.
bool traceCall(Instrumentation::State* state, const char* call, const std::string& arguments, Result& fault,
               bool closesFrame) {
    if (state == nullptr)
        return false;
    std::function<void(const char*)> hook;
    {
        // The lock covers just the copy. std::mutex is not recursive, so a hook that called back
        // into Instrumentation with it held would deadlock.
        std::lock_guard<std::mutex> lock(state->mutex);
        hook = state->delayHook;
    }
    // A copy runs, so the test may replace the hook from inside it or from another thread.
    if (hook)
        hook(call);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->frames.back().push_back(CallRecord{call, arguments});
    // The closing call is the last record of its own frame; the next call starts the new one.
    if (closesFrame)
        state->frames.emplace_back();
    auto it = state->faults.find(call);
    if (it == state->faults.end())
        return false;
    // Read before the erase below, which destroys the entry.
    fault = it->second.result;
    // With a count of 2, the first call leaves 1, the second reaches 0 and erases the entry, and
    // the third finds no fault. A count of -1 fails the first test and is never decremented.
    if (it->second.count > 0 && --it->second.count == 0)
        state->faults.erase(it);
    return true;
}

std::string argText(u32 value) {
    char text[16];
    // to_chars writes no terminator, so the string is built from the end pointer. The longest
    // value, 4294967295, takes 10 of the 16 characters.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Digits are lower case and unpadded: 255 gives "0xff" and 0 gives "0x0".
std::string hexText(u32 value) {
    char text[16];
    auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return "0x" + std::string(text, end);
}

namespace {

// Keeps the sign of rectangle edges: -1 passed to argText(u32) would print as 4294967295.
std::string signedText(s32 value) {
    char text[16];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

} // namespace

std::string argText(Format format) {
    switch (format) {
    case Format::Unknown:
        return "Unknown";
    case Format::A8R8G8B8:
        return "A8R8G8B8";
    case Format::X8R8G8B8:
        return "X8R8G8B8";
    case Format::A2B10G10R10:
        return "A2B10G10R10";
    case Format::A16B16G16R16F:
        return "A16B16G16R16F";
    case Format::R32F:
        return "R32F";
    case Format::A32B32G32R32F:
        return "A32B32G32R32F";
    case Format::L8:
        return "L8";
    case Format::D24S8:
        return "D24S8";
    case Format::Index16:
        return "Index16";
    case Format::R2VB:
        return "R2VB";
    case Format::A16B16G16R16:
        return "A16B16G16R16";
    case Format::Q16W16V16U16:
        return "Q16W16V16U16";
    case Format::G32R32F:
        return "G32R32F";
    case Format::A8B8G8R8:
        return "A8B8G8R8";
    case Format::Q8W8V8U8:
        return "Q8W8V8U8";
    case Format::A4R4G4B4:
        return "A4R4G4B4";
    case Format::G16R16F:
        return "G16R16F";
    case Format::G16R16:
        return "G16R16";
    case Format::V16U16:
        return "V16U16";
    case Format::R16F:
        return "R16F";
    case Format::L16:
        return "L16";
    case Format::A8:
        return "A8";
    case Format::DXT1:
        return "DXT1";
    case Format::DXT3:
        return "DXT3";
    case Format::DXT5:
        return "DXT5";
    case Format::R5G6B5:
        return "R5G6B5";
    case Format::A1R5G5B5:
        return "A1R5G5B5";
    }
    // Reached by values the switch does not list, so 999 would give "Format(999)". The cast picks
    // the u32 overload; without it the call would come back here without end.
    return "Format(" + argText(static_cast<u32>(format)) + ")";
}

std::string argText(Pool pool) {
    switch (pool) {
    case Pool::Default:
        return "Default";
    case Pool::Managed:
        return "Managed";
    case Pool::SystemMem:
        return "SystemMem";
    }
    return "Pool(" + argText(static_cast<u32>(pool)) + ")";
}

std::string argText(const Rect* rect) {
    if (rect == nullptr)
        return "null";
    return "(" + signedText(rect->left) + ", " + signedText(rect->top) + ", " + signedText(rect->right) +
           ", " + signedText(rect->bottom) + ")";
}

std::string floatText(f32 value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Shows only whether a pointer is set. An address would differ from run to run and make logs
// impossible to compare.
std::string argText(const void* pointer) {
    return pointer ? "object" : "null";
}

std::string argText(const PresentParameters* p) {
    if (p == nullptr)
        return "null";
    return "{" + argText(p->backBufferWidth) + "x" + argText(p->backBufferHeight) + " " +
           argText(p->backBufferFormat) + " x" + argText(p->backBufferCount) + ", samples " +
           argText(p->multiSampleType) + ", window " + argText(p->deviceWindow) +
           (p->windowed ? ", windowed" : ", full screen") + ", refresh " + argText(p->fullScreenRefreshRate) +
           ", interval " + hexText(p->presentationInterval) + "}";
}

} // namespace port::gpu
