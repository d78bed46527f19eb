// A real window manager for window tests under a virtual X server: twm, started by the test
// binary itself and ended with it. Window tests only.
#pragma once

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

extern char** environ;

class TestWindowManager : public ::testing::Environment {
public:
    /// True while the window manager runs.
    static bool Running() { return s_pid > 0; }

    void SetUp() override
    {
        if (!OnPath("twm"))
            return;
        char name[] = "twm";
        char* argv[] = {name, nullptr};
        if (posix_spawnp(&s_pid, "twm", nullptr, nullptr, argv, environ) != 0) {
            s_pid = -1;
            return;
        }
        ::usleep(500 * 1000);   // the window manager takes the screen over
        // twm ends at once when its title font is missing; say so rather than test unframed.
        int status = 0;
        if (::waitpid(s_pid, &status, WNOHANG) == s_pid) {
            s_pid = -1;
            ADD_FAILURE() << "twm ended as it started (exit status "
                          << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                          << "); its title font comes with Debian's xfonts-75dpi";
        }
    }
    void TearDown() override
    {
        if (s_pid > 0) {
            ::kill(s_pid, SIGTERM);
            ::waitpid(s_pid, nullptr, 0);
            s_pid = -1;
        }
    }

    /// True once the window manager has framed top-level `w`.
    static bool Framed(const QWidget* w) { return w->windowHandle() && !w->windowHandle()->frameMargins().isNull(); }
    /// The frame as the window manager drew it (QWidget's own frame geometry lags).
    static QRect Frame(const QWidget* w) { return w->windowHandle() ? w->windowHandle()->frameGeometry() : w->frameGeometry(); }
    /// Waits until `w` is framed and has stayed where it is for a while (at most 5 s).
    static void Settle(QWidget* w)
    {
        QElapsedTimer t, still;
        t.start();
        still.start();
        QRect last = Frame(w);
        while (t.elapsed() < 5000 && (!Framed(w) || still.elapsed() < 400)) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            if (Frame(w) != last) {
                last = Frame(w);
                still.restart();
            }
        }
    }

private:
    static bool OnPath(const char* program)
    {
        const char* path = std::getenv("PATH");
        std::string rest = path ? path : "";
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string dir = rest.substr(0, colon);
            if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
                return true;
            rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        }
        return false;
    }

    static inline pid_t s_pid = -1;
};
