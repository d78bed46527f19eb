/*
 * Start runs the first tick at once and arms the timer only if the job outlasts it, so short jobs
 * finish inside Start.
 */
#include "debugger/ui/run_driver.h"

RunDriver::RunDriver(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

void RunDriver::Start(RunJobKind kind)
{
    StartRun(kind);
    Tick();
    if (RunActive())
        m_timer.start();
}

void RunDriver::Stop()
{
    StopRun();
    m_timer.stop();
}

void RunDriver::Tick()
{
    if (!RunActive()) {
        m_timer.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    RunStatus status;
    // At least one slice runs, however short the time limit.
    do {
        status = ContinueRun(kSliceSteps);
    } while (status == RunStatus::Running && clock.elapsed() < kTickMilliseconds);
    if (status == RunStatus::Running) {
        if (onProgress)
            onProgress();
        return;
    }
    // Stopped before the callback, so a Start made from onFinished keeps its timer.
    m_timer.stop();
    if (onFinished)
        onFinished(status);
}
