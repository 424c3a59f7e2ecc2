// The evaluation pass: from the root backwards through the edges, each component computing the value
// it writes into the edge of its output port.
#include "engine/effect/graph/graph_components.h"

namespace nGraphComponent {

void Filter::evaluate(f32 elapsed) {
    if (!mEnable)
        return;
    evaluateInput(mInputColor, elapsed);
    evaluateInput(mFunction, elapsed);
}

void Color::evaluate(f32 elapsed) {
    if (!mEnable)
        return;
    u32 colour = mColor;
    const GraphPort* channels[4] = {&mInputR, &mInputG, &mInputB, &mInputA};
    for (u32 i = 0; i < 4; ++i) {
        if (const Edge* edge = evaluateInput(*channels[i], elapsed)) {
            const u32 shift = 8 * i;
            colour = (colour & ~(0xFFu << shift)) | ((edge->mValue.toInteger() & 0xFFu) << shift);
        }
    }
    writeOutput(mOutput, VariableValue::ofU32(colour));
}

void Variable::evaluate(f32) {
    if (mEnable)
        writeOutput(mOutput, mValue);
}

void Arithmetic::evaluate(f32 elapsed) {
    if (!mEnable)
        return;
    VariableValue left = VariableValue::ofF32(0.0f);
    VariableValue right = VariableValue::ofF32(mRightDefault);
    if (const Edge* edge = evaluateInput(mInputA, elapsed))
        left = edge->mValue;
    if (const Edge* edge = evaluateInput(mInputB, elapsed))
        right = edge->mValue;
    mValue = mOperation(left, right);
    writeOutput(mOutput, mValue);
}

void Oscillator::evaluate(f32 elapsed) {
    if (!mEnable)
        return;
    ::Oscillator& o = mOscillator;
    if (o.mEnable != 0 && !(o.mTriggerMode != 0 && o.mFinished != 0))
        o.update(elapsed);
    // The envelope scales the offset by where it stands in its own cycle of period x factor frames;
    // the layout keeps the factor in mEnvTime and the envelope's time in mResetValue.
    if (o.mEnvMode != 0) {
        const f32 period = o.mUnitsPerSecond;
        const f32 factor = o.mEnvTime;
        o.mResetValue += elapsed;
        f32 q = o.mResetValue / period / factor;
        if (q >= 1.0f)
            q -= 1.0f;
        o.mResetValue = period * q * factor;
        o.mOffset *= q;
        o.mValue = o.mBaseValue + o.mOffset;
    }
    writeOutput(mOutput, VariableValue::ofF32(o.mEnable != 0 ? o.mValue : o.mBaseValue));
}

void BaseMap::evaluate(f32 elapsed) {
    if (mEnable)
        evaluateInput(mInFunc, elapsed);
}

} // namespace nGraphComponent
