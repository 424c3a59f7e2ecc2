#include "engine/model/chain/coprocessor_job.h"

DV_DEFINE_ABSTRACT_CLASS(CoprocessorObject)


CoprocessorObject::CoprocessorObject() {
}

void CoprocessorObject::registerProperties(DvPropertyList* list) {
    (void)list;
}

void* CoprocessorObject::getInputBuffer(u32 index) const {
    (void)index;
    return nullptr;
}

void* CoprocessorObject::getInOutBuffer(u32 index) const {
    (void)index;
    return nullptr;
}

void CoprocessorObject::setInputBuffer(u32 index, void* address) {
    (void)index;
    (void)address;
}

void CoprocessorObject::setInOutBuffer(u32 index, void* address) {
    (void)index;
    (void)address;
}

void cChainJob::clearWork() {
}

void cChainJob::run() {
}

void cChainJob::releaseWork() {
}

Matrix44* cChainJob::readJointMatrix(Matrix44* out, u32 jointNo) const {
    (void)jointNo;
    return out;
}

void cChainJob::writeJointMatrix(u32 jointNo, const Matrix44& matrix) {
    (void)jointNo;
    (void)matrix;
}

void cChainJob::bindInputs() {
}

void cChainJob::fetchColGeometry() {
}

void cChainJob::freeColGeometry() {
}

ChainKernelContext cChainJob::context() {
    return {};
}

void cChainJob::simulate() {
}
