// While a conversion run goes, the system is told that the user is waiting
// for it. On macOS, App Nap slows down the timers and the processor time of
// a program whose windows are hidden or covered, which would draw a long
// run out; an activity of the user's own (NSProcessInfo) keeps it from
// napping, and the Mac from going to sleep idle, until the run ends
// (run_activity_mac.mm). Elsewhere it does nothing.
#pragma once

class RunActivity {
public:
    RunActivity();
    ~RunActivity();
    RunActivity(const RunActivity &) = delete;
    RunActivity &operator=(const RunActivity &) = delete;

private:
    void *token_ = nullptr;  // the activity's object (macOS)
};
