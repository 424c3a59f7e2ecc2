#pragma once

// Lets dynamic static bodies read their owner models; the unit classes' registration installs it.
void installDynamicSbcOwnerAccess();
