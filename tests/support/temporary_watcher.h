// A process lying in wait for the temporaries of saves: it watches a folder and opens each new
// temporary the moment it appears, as a user who wants its bytes would. Where it may (root), it
// runs at real-time priority on the very processor of the saving thread, so the creation of a
// temporary wakes it at once and it acts before the writer takes its next step: the window
// between a temporary's creation and what the writer does next is then always hit, not now
// and then. It reads (counting the temporaries it could open) or takes a shared lock on the
// first one and holds it for a while (as a user would to stall a save).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/unprivileged.h"

class TemporaryWatcher {
public:
    enum class Act { Open, HoldSharedLock };
    struct Result {
        int seen = 0;       // temporaries that appeared
        int opened = 0;     // of those, opened for reading
        int locked = 0;     // 1 once the lock was taken
        int heldToEnd = 0;  // 1 when the lock was still held at Stop (not let go for its time)
    };

    /// Watches `folder`; as the user "nobody" when `unprivileged` (and the test runs as root).
    /// The lock is held for at most `holdMs`.
    TemporaryWatcher(const std::string& folder, Act act, bool unprivileged, int holdMs = 5000)
    {
        int control[2], report[2];
        if (::pipe(control) != 0)
            return;
        if (::pipe(report) != 0) {
            ::close(control[0]);
            ::close(control[1]);
            return;
        }
        // Both on one processor: the watcher, once woken, runs before the writer goes on.
        const bool root = ::geteuid() == 0;
        if (root && ::sched_getaffinity(0, sizeof m_affinity, &m_affinity) == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(::sched_getcpu(), &one);
            m_pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
        }
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(control[1]);
            ::close(report[0]);
            sched_param rt{};
            rt.sched_priority = 10;
            const char preempts = m_pinned && ::sched_setscheduler(0, SCHED_FIFO, &rt) == 0 ? 'P' : 'N';
            if (unprivileged && root &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0))
                ::_exit(2);
            ::_exit(Watch(folder, act, holdMs, control[0], report[1], preempts));
        }
        ::close(control[0]);
        ::close(report[1]);
        m_control = control[1];
        m_report = report[0];
        char c = 0;
        if (m_pid > 0 && ReadFor(&c, 1, 5000)) {
            m_ready = c == 'P' || c == 'N';
            m_preempts = c == 'P';
        }
    }
    ~TemporaryWatcher() { Stop(); }
    TemporaryWatcher(const TemporaryWatcher&) = delete;
    TemporaryWatcher& operator=(const TemporaryWatcher&) = delete;

    bool Ready() const { return m_ready; }
    /// Whether it runs ahead of the writer (real-time priority on the writer's processor).
    bool Preempts() const { return m_preempts; }

    Result Stop()
    {
        if (m_pid > 0) {
            const char c = 's';
            if (::write(m_control, &c, 1) != 1 || !ReadFor(&m_result, sizeof m_result, 10000))
                ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
            ::close(m_control);
            ::close(m_report);
            if (m_pinned)
                ::sched_setaffinity(0, sizeof m_affinity, &m_affinity);
            m_pinned = false;
        }
        return m_result;
    }

private:
    static bool IsTemporary(const char* name) { return std::strstr(name, ".pelloran-tmp-") != nullptr; }

    static int Watch(const std::string& folder, Act act, int holdMs, int control, int report, char preempts)
    {
        const int in = ::inotify_init1(IN_CLOEXEC);
        if (in < 0 || ::inotify_add_watch(in, folder.c_str(), IN_CREATE) < 0)
            return 3;
        if (::write(report, &preempts, 1) != 1)
            return 3;
        Result r;
        int held = -1;
        auto heldSince = std::chrono::steady_clock::now();
        for (;;) {
            int timeout = -1;
            if (held >= 0) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      heldSince)
                                    .count();
                timeout = ms >= holdMs ? 0 : static_cast<int>(holdMs - ms);
                if (timeout == 0) {
                    ::close(held);   // its time is up: let the save go on
                    held = -2;
                    timeout = -1;
                }
            }
            pollfd fds[2] = {{in, POLLIN, 0}, {control, POLLIN, 0}};
            if (::poll(fds, 2, timeout) < 0)
                continue;
            if (fds[1].revents)
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            alignas(inotify_event) char buffer[8192];
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0 || !IsTemporary(e->name))
                    continue;
                ++r.seen;
                const int fd = ::openat(AT_FDCWD, (folder + "/" + e->name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    continue;
                ++r.opened;
                if (act == Act::HoldSharedLock && held == -1 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                    r.locked = 1;
                    held = fd;
                    heldSince = std::chrono::steady_clock::now();
                } else {
                    ::close(fd);
                }
            }
        }
        r.heldToEnd = held >= 0;
        return ::write(report, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 3;
    }

    bool ReadFor(void* dest, size_t size, int ms)
    {
        auto* p = static_cast<char*>(dest);
        size_t done = 0;
        while (done < size) {
            pollfd fd{m_report, POLLIN, 0};
            if (::poll(&fd, 1, ms) <= 0)
                return false;
            const ssize_t n = ::read(m_report, p + done, size - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    pid_t m_pid = 0;
    int m_control = -1, m_report = -1;
    bool m_ready = false, m_preempts = false, m_pinned = false;
    cpu_set_t m_affinity{};
    Result m_result;
};
