#pragma once

#include "port/sys/types.h"

#include <memory>

class QelKivraConfigGenerator;

// What the program shell asks of the network-service manager: start it once, poll it every pass,
// hand it the network time window, delete it at exit.
class TestModeServiceManager {
public:
    struct OpenHours {
        u16 startHour = 0, startMinute = 0, endHour = 0, endMinute = 0, warningMinutes = 0;
    };
    virtual ~TestModeServiceManager() = default;
    virtual void start() = 0;
    virtual void poll() = 0;
    virtual void setOpenHours(u16 startHour, u16 startMinute, u16 endHour, u16 endMinute, u16 warningMinutes) = 0;
};

// A neutral manager that talks to no service: it keeps the open hours it was given and counts its
// polls, so the shell's use of it can be seen.
class NeutralServiceManager final : public TestModeServiceManager {
public:
    explicit NeutralServiceManager(QelKivraConfigGenerator* generator) : mpGenerator(generator) {}
    void start() override { mStarted = true; }
    void poll() override { ++mPolls; }
    void setOpenHours(u16 startHour, u16 startMinute, u16 endHour, u16 endMinute, u16 warningMinutes) override {
        mHours = {startHour, startMinute, endHour, endMinute, warningMinutes};
        mHoursSet = true;
    }

    bool started() const { return mStarted; }
    u64 polls() const { return mPolls; }
    bool hoursSet() const { return mHoursSet; }
    const OpenHours& hours() const { return mHours; }
    QelKivraConfigGenerator* generator() const { return mpGenerator; }

private:
    QelKivraConfigGenerator* mpGenerator;
    bool mStarted = false;
    bool mHoursSet = false;
    u64 mPolls = 0;
    OpenHours mHours;
};
