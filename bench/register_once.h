#pragma once

// A benchmark's class registrations, run once a process however many of its cases set up.
template <class... Registrations> void runRegistrationsOnce(Registrations... registrations) {
    static const bool registered = [&] {
        (registrations(), ...);
        return true;
    }();
    (void)registered;
}
