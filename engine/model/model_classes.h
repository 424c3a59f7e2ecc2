#pragma once

// Registers the model library's classes with the type registry, in their fixed order. Called after
// the filter classes. Start-up thread only; a second call does nothing.
void registerModelClasses();
