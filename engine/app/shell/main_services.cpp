#include "engine/app/shell/main_services.h"

#include <vector>

namespace {

// Runs each queued job on the caller, in queue order.
class SerialMainServices final : public MainServices {
public:
    f32 getDeltaTime() const override { return 1.0f; }
    bool isMoveStopped() const override { return false; }
    u32 getThreadCount() const override { return 1; }

    u32 addJob(void* object, JobFunction function) override {
        mJobs.push_back({object, function});
        return static_cast<u32>(mJobs.size() - 1);
    }

    void runJobs(u32 callForm) override {
        // A job may queue further jobs; they run in this same run.
        for (size_t i = 0; i < mJobs.size(); ++i) {
            // Copied out, since a job that queues another can make the vector reallocate.
            const Job job = mJobs[i];
            job.function(job.object, callForm == 1 ? mThreadArgument : nullptr);
        }
        mJobs.clear();
    }

    void setThreadArgument(u32 index, void* argument) override {
        // Jobs run on the caller alone, so arguments for other threads are dropped.
        if (index == 0)
            mThreadArgument = argument;
    }

private:
    struct Job {
        void* object;
        JobFunction function;
    };
    std::vector<Job> mJobs;
    void* mThreadArgument = nullptr;
};

SerialMainServices gSerialServices;
MainServices* gpServices = nullptr;

} // namespace

MainServices& mainServices() {
    return gpServices ? *gpServices : gSerialServices;
}

void setMainServices(MainServices* services) {
    gpServices = services;
}
