#include "engine/model/chain/chain_kernels.h"


void chainIntegrate(const ChainKernelContext& c, f32 h) {
    (void)c;
    (void)h;
}

void chainDamp(const ChainKernelContext& c, f32 s) {
    (void)c;
    (void)s;
}

f32 chainRandomUnit(const ChainKernelContext& c) {
    (void)c;
    return 0.0f;
}
