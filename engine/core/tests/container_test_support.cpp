/*
 * Registers CtElement under DvObject; the static local makes repeated calls harmless.
 */
#include "engine/core/tests/container_test_support.h"

DV_DEFINE_CLASS(CtElement)

std::vector<int> CtElement::sDestroyed;

void registerContainerTestClasses() {
    static const bool done = [] {
        registerClass<CtElement>("CtElement", &DvObject::sDTI);
        return true;
    }();
    (void)done;
}
