#pragma once

// The vibration system: plays the patterns of vibration resources as motor levels for two pads and
// as camera shake for eight viewports. Up to 8 requests run at once; each frame they advance on the
// main system's clock, are weakened with the distance between their source and the listener, and
// are combined into one output per pad and per viewport. Only the highest priority among the
// running requests reaches the outputs, per part. The pad system raises its motors to the pad
// outputs and the camera system shakes a viewport's view while its output is active. Nothing
// creates the system by default: every user tests the global pointer first.

#include "engine/app/shell/system.h"
#include "engine/core/math/math_types.h"

class cResource;
class cUnit;
class rVibration;
class uCamera;

class sVibration : public cSystem {
    DV_DECLARE_CLASS(sVibration)
public:
    static constexpr u32 kRequestNum = 8;
    static constexpr u32 kPadNum = 2;
    static constexpr u32 kViewportNum = 8;

    // Running parts of a request.
    static constexpr u8 kPartPad = 0x1, kPartCamera = 0x2;
    // Listener modes (bits 0-3 of the position modes) and source modes (bits 4-7).
    static constexpr u8 kListenerNone = 0, kListenerCameras = 1;
    static constexpr u8 kSourceNone = 0, kSourcePosition = 2, kSourceUnit = 3;
    // States of the left ramp, right ramp and shake (4 bits each from bit 0, 4, 8) and the
    // finishing flag (bits 12-15).
    static constexpr u32 kStepRunning = 1, kStepEnded = 2;
    static constexpr u32 kLeftShift = 0, kRightShift = 4, kShakeShift = 8, kFinishShift = 12;

    struct PadVibrationOutput {
        bool mActive = false;
        f32 mLeft = 0.0f; // 1.0 = full, not clamped
        f32 mRight = 0.0f;
    };
    struct CameraVibrationOutput {
        bool mActive = false;
        Vector3 mPositionOffset{}; // in camera axes
        Vector3 mTargetOffset{};
    };

    // One request slot; free while mRunning is 0.
    class VibrationRequest {
    public:
        VibrationRequest() = default;
        // Drops the resource reference.
        virtual ~VibrationRequest();
        VibrationRequest(const VibrationRequest&) = delete;
        VibrationRequest& operator=(const VibrationRequest&) = delete;

        // Drops the resource reference and frees the slot.
        void end();
        u32 step(u32 shift) const { return (mState >> shift) & 0xFu; }
        void setStep(u32 shift, u32 value) {
            mState = (mState & ~(0xFu << shift)) | ((value & 0xFu) << shift);
        }
        bool isFinishing() const { return step(kFinishShift) != 0; }
        u8 listenerMode() const { return mPositionModes & 0xFu; }
        u8 sourceMode() const { return mPositionModes >> 4; }

        rVibration* mpResource = nullptr; // a counted reference while running
        u32 mListNo = 0;
        u32 mPriority = 0;
        s32 mId = 0;
        u8 mPadMask = 0;      // bit i: pad i
        u8 mViewportMask = 0; // bit i: viewport i
        u8 mRunning = 0;      // kPartPad, kPartCamera
        u8 mPositionModes = 0;
        u32 mElapsed = 0; // pattern time since the start
        u16 mFinishLength = 0;
        u16 mFinishElapsed = 0;
        u32 mState = 0;
        f32 mPadWeight[kPadNum] = {1.0f, 1.0f};
        f32 mViewportWeight[kViewportNum] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        f32 mLeftLevel = 0.0f;
        f32 mRightLevel = 0.0f;
        f32 mTargetShare = 0.0f;
        Vector3 mShake{}; // camera offset in camera axes
        Vector3 mSourcePos{};
        cUnit* mpSourceUnit = nullptr;
        s32 mSourceJoint = -1;
    };

    // Sets the global pointer, then resets.
    sVibration();
    // Clears the global pointer and drops every resource reference.
    ~sVibration() override;

    void registerProperties(DvPropertyList* list) override;
    // Drops mpVibration and every request; ids start at 0 again and the outputs are cleared.
    void reset() override;
    // Advances the requests and rebuilds the outputs. Game main thread, once a frame.
    void move() override;

    // The camera's view with viewport `viewport`'s output applied: eye and target moved along the
    // camera's axes, looked at again with the camera's up vector.
    virtual void getCameraViewMatrix(Matrix44& out, u32 viewport, uCamera* camera);
    virtual u32 getDefaultPadMask();
    virtual u32 getDefaultCameraMask();
    // The clock that drives the system: the main system's timer in ms (0 without one).
    virtual u64 getTime();

    // Each returns the new request's id, or -1. `targetMasks`: pad mask in bits 0-7, viewport mask
    // in bits 16-23. A null resource takes mpVibration. Any thread (under the system's lock).
    s32 request(u32 listNo, u32 priority, u32 targetMasks, rVibration* resource = nullptr);
    // A request fixed at a world position, weakened with the distance to the listener.
    s32 requestAtPosition(u32 listNo, u32 priority, const Vector3& position, u32 targetMasks,
                          rVibration* resource = nullptr);
    // A request that follows joint `joint` of `unit`. A null or dead unit gives -1, and its id is
    // used up all the same.
    s32 requestOnUnit(u32 listNo, u32 priority, cUnit* unit, s32 joint, u32 targetMasks,
                      rVibration* resource = nullptr);
    // Ends the running request with that id at once; a negative id does nothing.
    void stop(s32 id);
    void stopAll();
    // Every running request that is not finishing yet fades out over `seconds` (at most 65535
    // pattern time units); 0.001 s or less changes nothing.
    void finishAll(f32 seconds);

    // mPadVibrationEnable and pad output `pad` active.
    bool isPadActive(u32 pad) const;
    // The larger of `level` and the pad output's level x 65535 (truncated; a negative level adds
    // nothing).
    u32 getPadLevelLeft(u32 pad, u32 level) const;
    u32 getPadLevelRight(u32 pad, u32 level) const;
    // mCameraVibrationEnable and camera output `viewport` active.
    bool isCameraActive(u32 viewport) const;

    // Releases the previous resource and keeps `resource` with a reference of its own.
    void setVibration(rVibration* resource);
    rVibration* getVibration() const { return mpVibration; }
    // A value below 8 is stored; a larger one (a tool stepping past either end) wraps within 0-7.
    void setPadViewportNo(u32 value, u32 index);
    u32 getPadViewportNo(u32 index) const { return index < kPadNum ? mPadViewportNo[index] : 0; }
    // Requests whose pad (camera) part runs.
    u32 getPadVibrationNum() const;
    u32 getCameraVibrationNum() const;

    const PadVibrationOutput& getPadOutput(u32 pad) const { return mPadOutput[pad < kPadNum ? pad : 0]; }
    const CameraVibrationOutput& getCameraOutput(u32 viewport) const {
        return mCameraOutput[viewport < kViewportNum ? viewport : 0];
    }
    const VibrationRequest& getRequest(u32 slot) const { return mRequest[slot < kRequestNum ? slot : 0]; }

    u32 mPadViewportNo[kPadNum] = {0, 0}; // the viewport whose camera listens for pad i
    u32 mVibReqType = 0;                  // of the "Request" event: 0 plain, 1 at mVibPos, 2 on mpVibUnit
    u32 mVibPad = 0;
    u32 mVibCamera = 0;
    u32 mVibListNo = 0;
    u32 mVibPriority = 0;
    Vector3 mVibPos{};
    DvObject* mpVibUnit = nullptr;
    s32 mVibUnitParentNo = -1;
    f32 mVibFinishTime = 1.0f; // seconds of the "Finish" event
    bool mPadVibrationEnable = true;
    bool mCameraVibrationEnable = true;
    rVibration* mpVibration = nullptr;
    u32 mVibrationId = 0; // the next request's id, modulo 2^31
    u64 mLastTime = 0;    // clock at the previous move; 0: none yet
    u32 mDeltaTime = 0;   // ms of the current move, scaled
    f32 mDeltaTimeScale = 1.0f;

    static sVibration* spInstance;

private:
    // Takes a free slot for the entry and fills it; null (and nothing changed) when the request
    // cannot start. Under the system's lock.
    VibrationRequest* startRequest(u32 listNo, u32 priority, u32 targetMasks, rVibration* resource);
    // False once the request has ended.
    bool updateRequest(VibrationRequest& request, u32 step);
    void updatePosition(VibrationRequest& request);
    void runPadRamps(VibrationRequest& request, f32 fade);
    void runCameraShake(VibrationRequest& request, f32 fade);
    void clearOutputs();

    // The "resource" property's value: mpVibration in the scratch slot.
    cResource** vibrationRef(cResource** scratch) const;
    void setVibrationRef(cResource* const& resource);
    void onRequestEvent();
    void onFinishEvent() { finishAll(mVibFinishTime); }
    u32 padViewportCount() const { return kPadNum; }

    VibrationRequest mRequest[kRequestNum];
    PadVibrationOutput mPadOutput[kPadNum];
    CameraVibrationOutput mCameraOutput[kViewportNum];
};
