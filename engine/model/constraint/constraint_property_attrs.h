#pragma once

// The attribute words the constraint classes give the entries of their property lists.

#include "engine/core/reflection/property_list.h"

namespace ConstraintAttr {
inline constexpr u32 kGroupHead = 0x6;
inline constexpr u32 kGroupEnd = 0x2;
inline constexpr u32 kChainLinkRef = 0x13;
inline constexpr u32 kButton = 0xA;
inline constexpr u32 kCountAttr = 0x803;
inline constexpr u32 kIndexedRef = PropertyAttribute::Accessor | PropertyAttribute::Array;
} // namespace ConstraintAttr
