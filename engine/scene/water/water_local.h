#pragma once

// Helpers the water unit's files share.

namespace water_gpu {

// Drops the one reference held on a GPU object and clears the field.
template <class Object> void releaseObject(Object*& object) {
    if (object != nullptr)
        object->release();
    object = nullptr;
}

} // namespace water_gpu
