// A FIFO for the tests of "never blocks on a FIFO", with a watchdog: should the code under test
// wait on the FIFO after all, the watchdog opens the other end after a few seconds so that the
// test goes on, and reports that it had to. A blocked open or read then fails the test instead
// of hanging it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoGuard {
public:
    explicit FifoGuard(std::string path, std::chrono::milliseconds patience = std::chrono::seconds(3))
        : path_(std::move(path))
    {
        ::signal(SIGPIPE, SIG_IGN);   // a writer let go by the watchdog may find no reader left
        ::unlink(path_.c_str());
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        watchdog_ = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (cv_.wait_for(lock, patience, [this] { return done_; }))
                return;
            // Both ends once, non-blocking: a waiting reader sees the end of the file, a waiting
            // writer can go on (its bytes are drained and dropped).
            blocked_ = true;
            lock.unlock();
            for (int round = 0; round < 50 && !Done(); ++round) {
                const int w = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (w >= 0)
                    ::close(w);
                const int r = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
                if (r >= 0) {
                    char buf[4096];
                    while (::read(r, buf, sizeof buf) > 0) {
                    }
                    ::close(r);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        watchdog_.join();
        ::unlink(path_.c_str());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool Made() const { return made_; }
    /// True when the code under test waited on the FIFO until the watchdog let it go.
    bool Blocked() const { return blocked_; }
    const std::string& Path() const { return path_; }

private:
    bool Done()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

    std::string path_;
    bool made_ = false;
    std::atomic<bool> blocked_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};
