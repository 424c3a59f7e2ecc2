/*
 * Passes parameter blocks from any thread to the mixer thread through two buffers: setParameters
 * fills the pending one under the mutex, and beforeProcess copies it and calls onParameters.
 * Several sets between two quanta collapse into the last.
 */
#include "port/audio/effect.h"

#include <cstring>

namespace port::audio {

ParameterEffect::ParameterEffect(u32 parameterBytes, const void* initial)
    : mPending(parameterBytes, 0), mCurrent(parameterBytes, 0) {
    if (initial && parameterBytes > 0)
        std::memcpy(mPending.data(), initial, parameterBytes);
}

bool ParameterEffect::setParameters(const void* data, u32 bytes) {
    // The size is fixed at construction, so it is read without the lock.
    if (!data || bytes != mPending.size())
        return false;
    std::lock_guard<std::mutex> lock(mMutex);
    std::memcpy(mPending.data(), data, bytes);
    mChanged = true;
    return true;
}

bool ParameterEffect::getParameters(void* out, u32 bytes) const {
    if (!out || bytes != mPending.size())
        return false;
    std::lock_guard<std::mutex> lock(mMutex);
    std::memcpy(out, mPending.data(), bytes);
    return true;
}

void ParameterEffect::beforeProcess() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mChanged)
            return;
        mChanged = false;
        mCurrent = mPending;
    }
    // Runs after the lock is released, so a slow onParameters does not hold up setting threads.
    onParameters(mCurrent.data(), static_cast<u32>(mCurrent.size()));
}

} // namespace port::audio
