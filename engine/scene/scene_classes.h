#pragma once

// Registers the post-process filter classes with the type registry, in their fixed order. Called
// after the render library's registration. Start-up thread only; a second call does nothing.
void registerSceneClasses();
