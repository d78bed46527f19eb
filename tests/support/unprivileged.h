// Tests of what file permissions refuse or allow: root, whom they do not bind, runs the body as
// the user "nobody" (uid and gid 65534, no supplementary groups) in a forked child; another user
// runs it as itself.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

constexpr uid_t kUnprivilegedId = 65534;

/// The user the body of RunUnprivileged runs as.
inline uid_t UnprivilegedUid()
{
    return ::geteuid() == 0 ? kUnprivilegedId : ::geteuid();
}

/// Whether files can be made that belong to a user other than UnprivilegedUid (only root can).
inline bool CanGiveFilesAway()
{
    return ::geteuid() == 0;
}

/// Runs `body` in a child process after `become` (which gives false where it failed); the child's
/// exit code (200 when `become` failed), or -1 when it did not end normally.
inline int RunInChild(const std::function<bool()>& become, const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(become() ? body() : 200);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/// Runs `body` as the user `uid` with the group `gid` and the further groups `groups` (only root
/// can), in a child process; the exit code as RunInChild gives it.
inline int RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body)
{
    return RunInChild([&] { return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0; },
                      body);
}

/// Runs `body` in a child process that file permissions bind; returns the child's exit code
/// (200 when it could not drop privileges), or -1 when it did not end normally.
inline int RunUnprivileged(const std::function<int()>& body)
{
    if (::geteuid() != 0)
        return RunInChild([] { return true; }, body);
    return RunAsUser(kUnprivilegedId, kUnprivilegedId, {}, body);
}
