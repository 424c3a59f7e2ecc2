#pragma once

// Registers the waypoint graph classes with the type registry, in their fixed order. Start-up
// thread only; a second call does nothing.
void registerNavigationClasses();
