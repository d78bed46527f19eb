// Drives the debugger's run jobs from a timer: capped slices per tick, so the window answers
// input and Stop while a run lasts. The owner repaints on the status it is told.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

#include "debugger/run_control.h"

class RunDriver : public QObject {
public:
    explicit RunDriver(QObject* parent);
    /// Starts a job; a job already running is replaced.
    void Start(RunJobKind kind);
    /// Ends the running job (Esc).
    void Stop();
    bool Running() const { return RunActive(); }
    /// Runs one tick's slices now (tests, and the timer).
    void Tick();

    std::function<void(RunStatus)> onFinished;  // the job ended (not on Stop)
    std::function<void()> onProgress;            // a tick ran and the job goes on

    static constexpr int kSliceSteps = 20000;    // instructions between clock readings
    static constexpr int kTickMilliseconds = 12; // wall time a tick may run

private:
    QTimer m_timer;
};
