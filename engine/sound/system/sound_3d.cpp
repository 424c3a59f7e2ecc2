/*
 * Turns a voice's placement into gains for six speaker outputs and one send, plus a Doppler shift
 * in cents. updatePosition stores the distances to the listeners in the voice's mask; computeMix
 * then picks a mix by speaker set or channel count and reads those distances, so it should run
 * second. A panned mix goes, per listener, from direction and distance through curves, panning
 * weights, near-field spread, centre rule and volume correction, then folds the listeners
 * together. Directions count 4096 steps per turn, with 1024 straight ahead and 2048 to the right.
 */
#include "engine/app/shell/main_services.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/system/sound_voice.h"
#include "engine/sound/tables/sound_curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Slot order of the six-wide weight and output arrays. The LFE slot sits between the centre and
// the rear pair, so loops over the panned speakers list their slots instead of counting.
enum Speaker3d : u32 { kFL = 0, kFR = 1, kC = 2, kLFE = 3, kRL = 4, kRR = 5 };

// Summed weight of the five panned speakers for a source right at the listener: five times
// kSpreadNear, 5 * 0.295 = 1.475.
constexpr f32 kSpreadTotal = 1.4749999f;
constexpr f32 kSpreadNear = 0.295f;

// Entry i = 0.105 sin(i pi / 128) to six decimals; the last entry is 0.
const std::array<f32, 128>& correctionTable3d() {
    // Filled once, on the first call. The curve is 0 at both ends and peaks at 0.105 in entry 64,
    // so a speaker with weight 0 or 1 gets no lift and an even split between two speakers gets
    // about the most.
    static const std::array<f32, 128> table = [] {
        std::array<f32, 128> t{};
        for (u32 i = 0; i < 127; ++i)
            t[i] = static_cast<f32>(std::round(0.105 * std::sin(i * std::numbers::pi / 128.0) * 1e6) / 1e6);
        t[127] = 0.0f;
        return t;
    }();
    return table;
}

// A weight outside 0..1 (a centre mix above 100 makes one) reads the nearest end of the table.
u32 correctionIndex3d(f32 weight) {
    const f32 scaled = weight * 127.0f;
    // The negated test also sends a NaN weight to entry 0; converting NaN or a negative number to
    // u32 would be undefined. A weight of 0.5 gives 63.5 and reads entry 63.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 127.0f ? 127u : static_cast<u32>(scaled);
}

u32 listenerMask3d(const SoundVoice& voice) {
    // A voice mask of 0 means no choice of its own: the system default applies, or listener 0
    // alone without a system. Only four bits are kept because the mixes loop over listeners 0 to
    // 3.
    const u32 mask = voice.mListenerMask
                         ? voice.mListenerMask
                         : (sSound::mpInstance ? sSound::mpInstance->mDefaultListenerMask : 1u);
    return mask & 0xFu;
}

Vector4 transformPoint3d(const Matrix44& m, const Vector4& p) {
    // Row-vector convention: the axes are rows 0 to 2 and the translation is row 3. The
    // translation is added whatever p.w holds, so this suits points, not directions.
    return Vector4{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

s32 panOffset3d(f32 pan) {
    // One unit of pan is half a turn: 0.5 gives 1024 steps, a quarter turn to the right for a
    // source ahead. Truncation towards zero keeps equal left and right pans mirrored.
    return static_cast<s32>(std::trunc(pan * 2048.0f));
}

f32 directionalGain3d(const SoundVoice& voice, s32 d) {
    const cResource* set = sSound::mpInstance ? sSound::mpInstance->getDirectionalSet() : nullptr;
    if (!set || voice.mDirectional == -1 || !set->isKindOf(&rSoundDirectionalSet::sDTI))
        return 1.0f;
    // Angle away from straight ahead, with the left side folded onto the right. Hard left, d = 0,
    // gives 3072, folds to 1024 and is looked up at 0.5; directly behind is looked up at 1.0.
    s32 f = (d - 1024) & 4095;
    if (f > 2048)
        f = 4096 - f;
    return static_cast<const rSoundDirectionalSet*>(set)->evaluate(static_cast<u32>(voice.mDirectional),
                                                                   static_cast<f32>(f) / 2048.0f);
}

// Direct, send and LFE curve values for listener j, kept in mListenerCurve.
void curveValues3d(SoundVoice& voice, u32 j, s32 d, f32 out[3]) {
    const cResource* resource = sSound::mpInstance ? sSound::mpInstance->getCurveSet() : nullptr;
    const rSoundCurveSet* set = resource && resource->isKindOf(&rSoundCurveSet::sDTI)
                                    ? static_cast<const rSoundCurveSet*>(resource)
                                    : nullptr;
    const s32 numbers[3] = {voice.mVolumeCurve, voice.mSendCurve, voice.mLfeCurve};
    for (u32 k = 0; k < 3; ++k) {
        // No usable curve set, or curve number -1, gives 1.0, so the voice is then not attenuated
        // by distance.
        if (!set || numbers[k] == -1)
            out[k] = 1.0f;
        else if (k == 0)
            out[k] = set->evaluateDirect(numbers[k], voice.mDistance[j], d);
        else if (k == 1)
            out[k] = set->evaluateSend(numbers[k], voice.mDistance[j], d);
        else
            out[k] = set->evaluateLfe(numbers[k], voice.mDistance[j], d);
        voice.mListenerCurve[k][j] = out[k];
    }
}

// The mono and speaker-set mixes' direction for listener j.
s32 trackedDirection3d(SoundVoice& voice, u32 j, bool useAngle) {
    // Without tracking, the stored direction is returned as it is and the source keeps its last
    // angle. A fixed mAngle counts 256 steps per turn, hence the factor 16: mAngle 64 becomes
    // 1024, straight ahead.
    if (voice.mTrackAngle == 1 && sSound::mpInstance) {
        s32 d;
        if (useAngle && voice.mAngle != -1)
            d = voice.mAngle * 16;
        else
            d = sSound::angleFromListener(sSound::mpInstance->getListener(j).mInverse, voice.mPosition);
        if (useAngle)
            d += panOffset3d(voice.mEffectivePan);
        voice.mListenerAngle[j] = static_cast<u16>(d & 4095);
    }
    return voice.mListenerAngle[j];
}

void centreRule3d(f32 w[6], u32 centerMix) {
    const f32 k = static_cast<f32>(centerMix) * 0.01f;
    // What leaves the centre is split evenly over the front pair, so the sum of the weights is
    // unchanged: centre 1.0 at mix 50 leaves 0.5 and adds 0.25 to each side. It must be taken
    // before w[kC] is scaled below.
    const f32 moved = (w[kC] - w[kC] * k) * 0.5f;
    w[kFL] += moved;
    w[kFR] += moved;
    w[kC] *= k;
}

f32 outputSum3d(const f32 w[6]) {
    return w[kFL] + w[kFR] + w[kC] + w[kRL] + w[kRR];
}

u32 speakerChannels3d(const SoundVoice& voice) {
    return std::min<u32>(voice.mChannels, 6);
}

// The emitter's world matrix for a speaker setting; false for a joint without its unit.
bool speakerWorldMatrix3d(const SoundVoice& voice, Matrix44& w) {
    w = Matrix44{};
    for (u32 i = 0; i < 4; ++i)
        w.m[i][i] = 1.0f;
    if (voice.m3DMode == 1) {
        // Rotation rows from the quaternion, laid out for transformPoint3d's row vectors. The
        // formula needs a quaternion of unit length; another length would distort the axes.
        const f32 x = voice.mOrientation.x, y = voice.mOrientation.y, z = voice.mOrientation.z,
                  q = voice.mOrientation.w;
        const f32 rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * q), 2 * (x * z - y * q)},
                                {2 * (x * y - z * q), 1 - 2 * (x * x + z * z), 2 * (y * z + x * q)},
                                {2 * (x * z + y * q), 2 * (y * z - x * q), 1 - 2 * (x * x + y * y)}};
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k)
                w.m[r][k] = rows[r][k];
        w.m[3][0] = voice.mPosition.x;
        w.m[3][1] = voice.mPosition.y;
        w.m[3][2] = voice.mPosition.z;
    } else if (voice.m3DMode == 2) {
        auto* coord = voice.mpUnit ? dynamic_cast<uCoord*>(voice.mpUnit) : nullptr;
        const Matrix44* joint = coord ? coord->getJointMatrix(voice.mJoint) : nullptr;
        if (!joint)
            return false;
        w = *joint;
    }
    return true;
}

// The position step with a speaker setting: every channel's place and gain for every listener in
// the mask. Gives the mean change of the channels' distances.
f32 placeSpeakerChannels3d(SoundVoice& voice, sSound& sound, u32 mask) {
    Matrix44 world;
    // Leaving before the work arrays are cleared keeps the last placement and distances in use,
    // and a change of 0 means no Doppler shift.
    if (!speakerWorldMatrix3d(voice, world))
        return 0.0f;
    SoundVoice::SpeakerWork& work = voice.mSpeakerWork;
    for (auto& channel : work.mPosition)
        for (auto& listener : channel)
            std::fill(std::begin(listener), std::end(listener), 0.0f);
    const auto* tables = static_cast<const rSoundRequest::SpeakerTables*>(voice.mpSpeakerTables);
    const auto* set = static_cast<const rSoundRequest::SpeakerSet*>(voice.mpSpeakerSet);
    const u32 channels = speakerChannels3d(voice);
    f32 total = 0.0f;
    for (u32 i = 0; i < channels; ++i) {
        f32 sum = 0.0f;
        u32 listeners = 0;
        for (u32 j = 0; j < 4; ++j) {
            if ((mask & (1u << j)) == 0)
                continue;
            f32* out = work.mPosition[i][j];
            evaluateSpeaker(out, tables, set, i, sound.getListener(j).mInverse, world);
            // The old distance has to be read before it is overwritten. Changes are averaged over
            // the listeners and then over the channels, because the voice has a single Doppler
            // value.
            const f32 previous = work.mDistance[i][j];
            work.mPreviousDistance[i][j] = previous;
            work.mDistance[i][j] = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            sum += work.mDistance[i][j] - previous;
            ++listeners;
        }
        if (listeners)
            total += sum / static_cast<f32>(listeners);
    }
    return channels ? total / static_cast<f32>(channels) : 0.0f;
}

} // namespace

s32 sSound::angleFromListener(const Matrix44& worldToListener, const Vector4& point) {
    const Vector4 q = transformPoint3d(worldToListener, point);
    // A point at the listener, or exactly above or below it, has no horizontal direction and
    // counts as straight ahead.
    if (-q.x == 0.0f && -q.z == 0.0f)
        return 1024;
    const f64 angle = std::atan2(static_cast<f64>(-q.x), static_cast<f64>(-q.z));
    // 5120 is a full turn plus 1024: it keeps the value positive before the mask and puts straight
    // ahead at 1024. A point on +x has angle -pi/2, giving 5120 + 1024 = 6144, which masks to
    // 2048; a point behind gives 3072.
    return static_cast<s32>(std::trunc(5120.0 - angle * 2048.0 / std::numbers::pi)) & 4095;
}

// Linear crossfade between the two speakers on either side of d, whose weights sum to 1. Only
// those two slots are written, so callers must pass zeroed weights. The steps must run front left,
// 1024, front right, rear right, rear left in rising order. With front right at 1400, d = 1212
// gives 188 / 376 = 0.5 to both centre and front right.
void sSound::panWeights(f32 out[6], s32 d) const {
    const s32 lf = mSpeakerStep[0], rf = mSpeakerStep[1], lr = mSpeakerStep[2], rr = mSpeakerStep[3];
    auto fraction = [](s32 value, s32 from, s32 to) {
        return static_cast<f32>(value - from) / static_cast<f32>(to - from);
    };
    if (lf < d && d <= 1024) {
        const f32 f = fraction(d, lf, 1024);
        out[kC] = f;
        out[kFL] = 1.0f - f;
    } else if (1024 < d && d <= rf) {
        const f32 f = fraction(d, 1024, rf);
        out[kFR] = f;
        out[kC] = 1.0f - f;
    } else if (rf < d && d <= rr) {
        const f32 f = fraction(d, rf, rr);
        out[kRR] = f;
        out[kFR] = 1.0f - f;
    } else if (rr < d && d <= lr) {
        const f32 f = fraction(d, rr, lr);
        out[kRL] = f;
        out[kRR] = 1.0f - f;
    } else {
        // Across the left: measured from straight ahead so the sector does not wrap.
        auto shifted = [](s32 step) { return (step - 1024) & 4095; };
        // Numerator and denominator are both negative or zero here, so the fraction still runs
        // from 0 at front left to 1 at rear left. With front left at 600 and rear left at 3700, d
        // = 0 gives (3072 - 3672) / (2676 - 3672), about 0.6.
        const f32 f = fraction(shifted(d), shifted(lf), shifted(lr));
        out[kRL] = f;
        out[kFL] = 1.0f - f;
    }
}

// Widens a near source over all five speakers. x is distance over spread distance, 0 at the
// listener and 1 at the edge. It works on the output of panWeights for the same d: the speakers
// chosen there are kept but eased towards 0.295, and the others share what is left of the total by
// their closeness to the source.
void sSound::spreadWeights(f32 w[6], f32 x, s32 d) const {
    const s32 lf = mSpeakerStep[0], rf = mSpeakerStep[1], lr = mSpeakerStep[2], rr = mSpeakerStep[3];
    const f32 t = static_cast<f32>(d) * std::numbers::pi_v<f32> / 2048.0f;
    // The source on a circle of radius x. Ahead is +z in this plane, the reverse of listener
    // space: d = 1024 gives (0, x) and d = 2048 gives (x, 0).
    const f32 px = -std::cos(t) * x, pz = std::sin(t) * x;
    auto closeness = [&](const Vector4& s) {
        const f32 dx = px - s.x, dz = pz - s.z;
        return 2.0f - std::sqrt(dx * dx + s.y * s.y + dz * dz);
    };
    f32 near[6] = {};
    near[kFL] = closeness(mSpeakerDirection[0]);
    near[kFR] = closeness(mSpeakerDirection[1]);
    near[kRL] = closeness(mSpeakerDirection[2]);
    near[kRR] = closeness(mSpeakerDirection[3]);
    // The centre speaker is taken to stand at (0, 0, 1), straight ahead.
    near[kC] = 2.0f - std::sqrt(px * px + (1.0f - pz) * (1.0f - pz));
    f32 h = outputSum3d(w);
    // The total moves from the incoming sum at x = 1 to 1.475 at x = 0; a sum of 1 at x = 0.5
    // becomes 1.2375.
    h = (kSpreadTotal - h) * (1.0f - x) + h;
    auto pull = [x](f32 v) { return (v - kSpreadNear) * x + kSpreadNear; };
    auto place = [&](std::initializer_list<u32> kept, std::initializer_list<u32> shared) {
        // At x = 1 the kept weights come back unchanged and the rest is about 0, so the result
        // meets plain panning at the edge without a jump. At x = 0 two kept speakers take 0.295
        // each and leave 0.885 for the other three.
        f32 rest = h;
        for (u32 k : kept) {
            w[k] = pull(w[k]);
            rest -= w[k];
        }
        f32 sum = 0.0f;
        for (u32 k : shared)
            sum += near[k];
        for (u32 k : shared)
            w[k] = sum != 0.0f ? near[k] * rest / sum : 0.0f;
    };
    // The sectors and their borders match panWeights, except that d = 1024 is its own case: there
    // the centre alone carries the weight, and the other four share evenly by distance.
    if (d > lr || d <= lf)
        place({kFL, kRL}, {kFR, kC, kRR});
    else if (d < 1024)
        place({kFL, kC}, {kRL, kRR, kFR});
    else if (d == 1024)
        place({kC}, {kFL, kFR, kRL, kRR});
    else if (d <= rf)
        place({kFR, kC}, {kFL, kRL, kRR});
    else if (d <= rr)
        place({kFR, kRR}, {kFL, kC, kRL});
    else
        place({kRL, kRR}, {kFL, kFR, kC});
    // Balances front against rear as the source comes close. At x = 0, with 0.295 on each speaker,
    // three fronts times 0.83333 and two rears times 1.25 both sum to about 0.7375; at x = 1 both
    // factors are about 1.
    const f32 front = x * 0.16666f + 0.83333f, rear = x * -0.25f + 1.25f;
    w[kFL] *= front;
    w[kFR] *= front;
    w[kC] *= front;
    w[kRL] *= rear;
    w[kRR] *= rear;
}

f32 sSound::volumeCorrection(u32 index) {
    return correctionTable3d()[index & 127];
}

void sSound::correctVolume(f32 w[6], u32 centerPercent, f32 x) const {
    if (!mCorrectVolume)
        return;
    // Read before the loop, which changes w[kC]. With the centre in use the three front weights
    // are reduced, to 0.82 at 100 percent and 0.91 at 50; the rear pair is not.
    const f32 k = w[kC] == 0.0f ? 1.0f : (1.0f - static_cast<f32>(centerPercent) * 0.01f) * 0.18f + 0.82f;
    const auto& table = correctionTable3d();
    for (u32 i = 0; i < 6; ++i) {
        // Lifts split weights: two speakers at 0.5 with x = 1 become about 0.605 each. Scaling by
        // x fades the lift out for a spread source. The LFE weight is 0 in these mixes, reads
        // entry 0 and stays 0.
        w[i] += table[correctionIndex3d(w[i])] * x;
        if (i == kFL || i == kFR || i == kC)
            w[i] *= k;
    }
}

f32 sSound::categoryVolume(u32 category) const {
    return mpNative ? mpNative->getMasterVolume(category) : 1.0f;
}

void SoundVoice::updatePosition() {
    const u32 mask = listenerMask3d(*this);
    // Must come before the unit is used below. A voice that drops its unit stays at its last
    // position.
    if (mpUnit && mpUnit->getBeFlag() != cUnit::kBeCreated && mpUnit->getBeFlag() != cUnit::kBeAlive)
        mpUnit = nullptr;
    sSound* sound = sSound::mpInstance;
    if (!sound)
        return;
    f32 change = 0.0f;
    if (mpSpeakerSet) {
        change = placeSpeakerChannels3d(*this, *sound, mask);
    } else if (m3DMode == 2 && mpUnit) {
        auto* coord = dynamic_cast<uCoord*>(mpUnit);
        if (const Matrix44* joint = coord ? coord->getJointMatrix(mJoint) : nullptr) {
            if (mOffset.x == 0.0f && mOffset.y == 0.0f && mOffset.z == 0.0f)
                mPosition = Vector4{joint->m[3][0], joint->m[3][1], joint->m[3][2], 0.0f};
            else
                mPosition = transformPoint3d(*joint, mOffset);
        }
    }
    // Only listeners in the mask get a new distance. Mode 0 has no place in the world, so its
    // change stays 0.
    if (!mpSpeakerSet && m3DMode != 0) {
        f32 oldSum = 0.0f, newSum = 0.0f;
        u32 n = 0;
        for (u32 j = 0; j < 4; ++j) {
            if ((mask & (1u << j)) == 0)
                continue;
            const Matrix44& m = sound->getListener(j).mMatrix;
            const f32 dx = mPosition.x - m.m[3][0], dy = mPosition.y - m.m[3][1],
                      dz = mPosition.z - m.m[3][2];
            oldSum += mDistance[j];
            mDistance[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
            newSum += mDistance[j];
            ++n;
        }
        if (n) {
            mPreviousDistance = oldSum / static_cast<f32>(n);
            change = newSum / static_cast<f32>(n) - mPreviousDistance;
        }
    }
    if (mDoppler > 0.0f) {
        const f32 fps = sMain::spInstance ? sMain::spInstance->mFps : 60.0f;
        const f32 delta = mainServices().getDeltaTime();
        const f32 c = sound->mSonicSpeed;
        // Speed away from the listeners, positive when the source recedes. A zero delta counts as
        // no movement instead of dividing by zero.
        const f32 v = delta != 0.0f ? change * fps / delta : 0.0f;
        const f32 h = c + v;
        // With c = 340 and a source receding at 34, the ratio is 340 / 374, about -165 cents
        // before the two scalers. Fixing the ratio at 10 once h falls below a tenth of c keeps a
        // zero or negative h out of the division and the logarithm.
        const f64 ratio = 0.1f * c > h ? 10.0 : static_cast<f64>(c) / h;
        mDopplerCents =
            static_cast<s32>(std::trunc(1200.0 * std::log2(ratio) * mDoppler * sound->mDopplerMasterScaler));
    } else {
        mDopplerCents = 0;
    }
}

void SoundVoice::clampOutputs(f32 out[6], f32& send) {
    auto clampOne = [](f32& v) {
        if (v == 0.0f)
            return;
        // Tested before the upper limit, so an infinite gain becomes silence and not 2.0.
        if (!std::isfinite(v))
            v = 0.0f;
        else if (v > 2.0f)
            v = 2.0f;
    };
    for (u32 i = 0; i < 6; ++i)
        clampOne(out[i]);
    clampOne(send);
}

void SoundVoice::computeMix() {
    sSound* sound = sSound::mpInstance;
    const f32 m = sound ? sound->categoryVolume(mCategory) : 1.0f;
    // Direct, send and LFE levels are separate products that share only the category volume.
    const f32 a = mVolumeScale * mVolume * m;
    const f32 b = mSendVolume * mSendScale * m;
    const f32 c = mLfeScale * mLfeVolume * m;
    if (mpSpeakerSet) {
        // The mixes add to these rows or take maxima with them, so old values must go first. This
        // path leaves mOutput and mSendOut alone.
        for (auto& row : mSpeakerWork.mMatrix)
            std::fill(std::begin(row), std::end(row), 0.0f);
        std::fill(std::begin(mSpeakerWork.mSend), std::end(mSpeakerWork.mSend), 0.0f);
        mixSpeakerSet(a, b, c);
        return;
    }
    for (f32& gain : mOutput)
        gain = 0.0f;
    mSendOut = 0.0f;
    switch (mChannels) {
    case 1:
        mixMono(a, b, c);
        break;
    case 2:
        mixStereo(a, b, c);
        break;
    case 6:
        mixSixChannel(a, b, c);
        break;
    default:
        return; // no layout for the count: silent
    }
    clampOutputs(mOutput, mSendOut);
}

void SoundVoice::mixMono(f32 a, f32 b, f32 c) {
    sSound* sound = sSound::mpInstance;
    if (!sound)
        return;
    const u32 mask = listenerMask3d(*this);
    if (m3DMode == 0) {
        // An unplaced voice takes its direction from its own angle and pan. The gains of the
        // masked listeners are multiplied together, so one listener at 0 silences the direct, LFE
        // and send parts alike.
        const s32 d = (mAngle * 16 + panOffset3d(mEffectivePan)) & 4095;
        const f32 D = directionalGain3d(*this, d);
        f32 L = 1.0f;
        for (u32 j = 0; j < 4; ++j) {
            if (mask & (1u << j))
                L *= mListenerGain[j];
        }
        f32 w[6] = {};
        sound->panWeights(w, d);
        centreRule3d(w, mCenterMix);
        sound->correctVolume(w, mCenterMix, 1.0f);
        const f32 g = L * a * D * mChannelGain[0] * mDirectLevel;
        mDirectGain = g;
        for (u32 k : {kFL, kFR, kC, kRL, kRR})
            mOutput[k] = w[k] * g;
        mOutput[kLFE] = L * c * D * mChannelGain[0] * mLfeLevel;
        mSendOut = L * b * D * mSendLevel;
        return;
    }
    mDirectGain = 0.0f;
    f32 largest = 0.0f, total = 0.0f;
    u32 mixed = 0;
    for (u32 j = 0; j < 4; ++j) {
        if ((mask & (1u << j)) == 0)
            continue;
        const s32 d = trackedDirection3d(*this, j, true);
        const f32 D = directionalGain3d(*this, d);
        f32 curve[3];
        curveValues3d(*this, j, d, curve);
        f32 w[6] = {};
        sound->panWeights(w, d);
        f32 x = 1.0f;
        // The strict comparison also covers a spread distance of 0, which no distance is below, so
        // nothing divides by zero. A distance of 10 with a spread of 40 gives x = 0.25.
        if (mDistance[j] < mSpreadDistance) {
            x = mDistance[j] / mSpreadDistance;
            sound->spreadWeights(w, x, d);
        }
        centreRule3d(w, mCenterMix);
        sound->correctVolume(w, mCenterMix, x);
        const f32 g = curve[0] * a * mListenerGain[j] * D * mChannelGain[0] * mDirectLevel;
        mDirectGain += g;
        for (u32 k : {kFL, kFR, kC, kRL, kRR})
            mOutput[k] += w[k] * g;
        const f32 sum = g * outputSum3d(w);
        largest = std::max(largest, sum);
        total += sum;
        // LFE and send take the loudest listener by maximum, so they need no rescaling after the
        // loop.
        mOutput[kLFE] =
            std::max(mOutput[kLFE], curve[2] * c * mListenerGain[j] * D * mChannelGain[0] * mLfeLevel);
        mSendOut = std::max(mSendOut, b * curve[1] * mListenerGain[j] * D * mSendLevel);
        ++mixed;
    }
    if (mixed >= 2) {
        // Several listeners hear the louder one's panning, not the sum.
        if (total > 0.0f) {
            // Two listeners with sums 0.6 and 0.3 are scaled by 0.6 / 0.9: the blend of both
            // directions is no louder than the louder listener alone.
            for (u32 k : {kFL, kFR, kC, kRL, kRR})
                mOutput[k] *= largest / total;
        }
        mDirectGain /= static_cast<f32>(mixed);
    }
}

void SoundVoice::mixStereo(f32 a, f32 b, f32 c) {
    sSound* sound = sSound::mpInstance;
    const bool stereoLfe = sound && sound->mIsStereoLFE;
    // The two channels go straight to the front pair without panning, so this branch gives output
    // even without a sound system.
    if (m3DMode == 0) {
        mOutput[kFL] = mChannelGain[0] * mDirectLevel * a;
        mOutput[kFR] = mChannelGain[1] * mDirectLevel * a;
        mDirectGain = mDirectLevel * a;
        mSendOut = mSendLevel * b;
        if (stereoLfe)
            mOutput[kLFE] = mChannelGain[3] * c * mLfeLevel;
        return;
    }
    if (!sound)
        return;
    const u32 mask = listenerMask3d(*this);
    mDirectGain = 0.0f;
    f32 largest = 0.0f, total = 0.0f;
    u32 mixed = 0;
    for (u32 j = 0; j < 4; ++j) {
        if ((mask & (1u << j)) == 0)
            continue;
        // Passing false ignores the voice's own angle and pan. The direction serves only the curve
        // lookup here; it does not move the sound between speakers.
        const s32 d = trackedDirection3d(*this, j, false);
        f32 curve[3];
        curveValues3d(*this, j, d, curve);
        const f32 g = curve[0] * a * mDirectLevel;
        mOutput[kFL] += mChannelGain[0] * g;
        mOutput[kFR] += mChannelGain[1] * g;
        mDirectGain += g;
        const f32 sum = (mChannelGain[0] + mChannelGain[1]) * g;
        largest = std::max(largest, sum);
        total += sum;
        mSendOut = std::max(mSendOut, curve[1] * b * mSendLevel);
        if (stereoLfe)
            mOutput[kLFE] = std::max(mOutput[kLFE], curve[2] * c * mChannelGain[3] * mLfeLevel);
        ++mixed;
    }
    if (mixed >= 2) {
        if (total > 0.0f) {
            mOutput[kFL] *= largest / total;
            mOutput[kFR] *= largest / total;
        }
        mDirectGain /= static_cast<f32>(mixed);
    }
}

// Each source channel feeds the output slot of the same number, so the recorded layout is kept and
// distance changes only the level. The LFE channel, slot 3, is handled apart from the five others
// and does not depend on mIsStereoLFE.
void SoundVoice::mixSixChannel(f32 a, f32 b, f32 c) {
    static constexpr u32 kPanned[5] = {kFL, kFR, kC, kRL, kRR};
    if (m3DMode == 0) {
        for (u32 k : kPanned)
            mOutput[k] = mChannelGain[k] * mDirectLevel * a;
        mDirectGain = mDirectLevel * a;
        mSendOut = mSendLevel * b;
        mOutput[kLFE] = mChannelGain[3] * c * mLfeLevel;
        return;
    }
    sSound* sound = sSound::mpInstance;
    if (!sound)
        return;
    const u32 mask = listenerMask3d(*this);
    mDirectGain = 0.0f;
    f32 largest = 0.0f, total = 0.0f;
    u32 mixed = 0;
    for (u32 j = 0; j < 4; ++j) {
        if ((mask & (1u << j)) == 0)
            continue;
        const s32 d = trackedDirection3d(*this, j, false);
        f32 curve[3];
        curveValues3d(*this, j, d, curve);
        const f32 g = curve[0] * a * mDirectLevel;
        f32 sum = 0.0f;
        for (u32 k : kPanned) {
            mOutput[k] += mChannelGain[k] * g;
            sum += mChannelGain[k] * g;
        }
        mDirectGain += g;
        largest = std::max(largest, sum);
        total += sum;
        mSendOut = std::max(mSendOut, curve[1] * b * mSendLevel);
        mOutput[kLFE] = std::max(mOutput[kLFE], mChannelGain[3] * c * curve[2] * mLfeLevel);
        ++mixed;
    }
    if (mixed >= 2) {
        if (total > 0.0f) {
            for (u32 k : kPanned)
                mOutput[k] *= largest / total;
        }
        mDirectGain /= static_cast<f32>(mixed);
    }
}

// Treats each channel as a mono source of its own, with its own row of six outputs and its own
// send. Places and distances come from placeSpeakerChannels3d, so updatePosition has to have run
// with the speaker set in place.
void SoundVoice::mixSpeakerSet(f32 a, f32 b, f32 c) {
    sSound* sound = sSound::mpInstance;
    mDirectGain = 0.0f;
    if (!sound)
        return;
    const u32 mask = listenerMask3d(*this);
    const u32 channels = speakerChannels3d(*this);
    SpeakerWork& work = mSpeakerWork;
    // The stored places are already relative to the listener, so the direction is taken with an
    // identity matrix; the listener's inverse would be applied twice otherwise.
    Matrix44 identity{};
    for (u32 i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    const cResource* resource = sound->getCurveSet();
    const rSoundCurveSet* curves = resource && resource->isKindOf(&rSoundCurveSet::sDTI)
                                       ? static_cast<const rSoundCurveSet*>(resource)
                                       : nullptr;
    for (u32 i = 0; i < channels; ++i) {
        f32* row = work.mMatrix[i];
        f32& send = work.mSend[i];
        f32 largest = 0.0f, total = 0.0f, direct = 0.0f;
        u32 mixed = 0;
        for (u32 j = 0; j < 4; ++j) {
            if ((mask & (1u << j)) == 0)
                continue;
            const f32* place = work.mPosition[i][j];
            if (mTrackAngle == 1) {
                const s32 d =
                    sSound::angleFromListener(identity, Vector4{place[0], place[1], place[2], 0.0f}) +
                    panOffset3d(mEffectivePan);
                work.mAngle[i][j] = static_cast<u16>(d & 4095);
            }
            const s32 d = work.mAngle[i][j];
            // The fourth value of a place is the channel's gain for this listener, not a
            // coordinate.
            const f32 G = place[3] * directionalGain3d(*this, d);
            const f32 distance = work.mDistance[i][j];
            f32* curve = work.mCurve[i][j];
            curve[0] =
                curves && mVolumeCurve != -1 ? curves->evaluateDirect(mVolumeCurve, distance, d) : 1.0f;
            curve[1] = curves && mSendCurve != -1 ? curves->evaluateSend(mSendCurve, distance, d) : 1.0f;
            curve[2] = curves && mLfeCurve != -1 ? curves->evaluateLfe(mLfeCurve, distance, d) : 1.0f;
            f32 w[6] = {};
            sound->panWeights(w, d);
            f32 x = 1.0f;
            if (distance < mSpreadDistance) {
                x = distance / mSpreadDistance;
                sound->spreadWeights(w, x, d);
            }
            centreRule3d(w, mCenterMix);
            sound->correctVolume(w, mCenterMix, x);
            const f32 listenerGain = work.mListenerGain[i][j];
            const f32 Z = curve[0] * a * listenerGain * G * mChannelGain[i] * mDirectLevel;
            for (u32 k : {kFL, kFR, kC, kRL, kRR})
                row[k] += w[k] * Z;
            const f32 sum = Z * outputSum3d(w);
            largest = std::max(largest, sum);
            total += sum;
            direct += Z;
            row[kLFE] = std::max(row[kLFE], curve[2] * c * listenerGain * G * mChannelGain[i] * mLfeLevel);
            send = std::max(send, curve[1] * b * listenerGain * G * mSendLevel);
            ++mixed;
        }
        if (mixed >= 2 && total > 0.0f) {
            for (u32 k : {kFL, kFR, kC, kRL, kRR})
                row[k] *= largest / total;
        }
        // The direct gain is averaged over the listeners here and over the channels at the end, so
        // it does not grow with either count.
        if (mixed)
            mDirectGain += direct / static_cast<f32>(mixed);
        // Each row is clamped here because computeMix returns straight after this mix and skips
        // its own clamp.
        clampOutputs(row, send);
    }
    if (channels > 1)
        mDirectGain /= static_cast<f32>(channels);
}
