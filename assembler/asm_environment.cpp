#include "assembler/asm_environment.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/host_files.h"

uint64_t AsmClock::TickCount64()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

AsmLocalTime AsmClock::LocalTime()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    AsmLocalTime t;
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become year 2024 and month
    // 1; the weekday already has 0 for Sunday.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.dayOfWeek = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

void AsmClock::Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

class ReplacingOutputFile final : public AsmOutputFile {
public:
    explicit ReplacingOutputFile(const std::string& path) : m_file(path) {}
    void Write(std::string_view bytes) override { m_file.Write(bytes.data(), bytes.size()); }
    bool Close(std::string& reason) override
    {
        if (m_file.Commit())
            return true;
        reason = m_file.Reason();
        return false;
    }

private:
    ReplacementFile m_file;
};

/// A scratch file: the program's own, in its private folder, read back and removed by the
/// same build, so it is written as it comes, without the sync and rename of a save.
class ScratchOutputFile final : public AsmOutputFile {
public:
    explicit ScratchOutputFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)),
          m_errno(m_fd < 0 ? errno : 0)
    {
    }
    ~ScratchOutputFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void Write(std::string_view bytes) override
    {
        if (m_fd >= 0 && m_errno == 0 && !WriteFully(m_fd, bytes.data(), bytes.size()))
            m_errno = errno ? errno : EIO;
    }
    bool Close(std::string& reason) override
    {
        if (m_fd >= 0 && ::close(m_fd) != 0 && m_errno == 0)
            m_errno = errno;
        m_fd = -1;
        if (m_errno == 0)
            return true;
        reason = std::strerror(m_errno);
        return false;
    }

private:
    int m_fd;
    int m_errno;
};

/// The program's private folder for temporary files, made on first use (mode 0700) and
/// removed at exit.
class PrivateFolder {
public:
    const std::string& Path()
    {
        if (!m_tried) {
            m_tried = true;
            const char* base = std::getenv("TMPDIR");
            const std::string where = base && *base ? base : "/tmp";
            std::string pattern = where + "/pelloran-XXXXXX";
            if (mkdtemp(pattern.data()))
                m_path = pattern;
            else
                m_problem = "The temporary folder cannot be made in " + where + " (" + std::strerror(errno) + ")";
        }
        return m_path;
    }
    /// The folder once made, without making it.
    const std::string& Made() const { return m_path; }
    const std::string& Problem() const { return m_problem; }
    ~PrivateFolder()
    {
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }

private:
    bool m_tried = false;
    std::string m_path;
    std::string m_problem;
};

PrivateFolder s_privateFolder;

}  // namespace

std::string AsmFileSystem::CurrentDirectory()
{
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer))
        return buffer;
    return ".";
}

bool AsmFileSystem::ReadFileUpTo(const std::string& path, std::string& contents, uint64_t limit, bool& tooLarge)
{
    contents.clear();
    tooLarge = false;
    // A name with a NUL in it names no file: the system would take only the part before it.
    if (path.find('\0') != std::string::npos)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The size decides before a byte is read. The file is then read to its end whatever its
    // size said (one that grew meanwhile, or a kernel file whose size reads 0), no further than
    // one byte past the limit, which is enough to tell.
    if (static_cast<uint64_t>(st.st_size) > limit) {
        close(fd);
        tooLarge = true;
        return false;
    }
    const uint64_t cap = limit + 1;
    contents.resize(static_cast<size_t>(std::min<uint64_t>(cap, static_cast<uint64_t>(st.st_size) + 1)));
    size_t done = 0;
    bool ok = true;
    for (;;) {
        size_t n = 0;
        if (!ReadFully(fd, contents.data() + done, contents.size() - done, &n)) {
            ok = false;
            break;
        }
        done += n;
        if (done < contents.size() || contents.size() >= cap)
            break;
        contents.resize(static_cast<size_t>(std::min<uint64_t>(cap, uint64_t{contents.size()} * 2)));
    }
    close(fd);
    contents.resize(done);
    if (!ok) {
        contents.clear();
        return false;
    }
    if (done > limit) {
        contents.clear();
        tooLarge = true;
        return false;
    }
    return true;
}

bool AsmFileSystem::ReadFile(const std::string& path, std::string& contents)
{
    contents.clear();
    if (path.find('\0') != std::string::npos)
        return false;
    struct stat st {};
    // Only a regular file has an end: a folder cannot be read, and a device such as /dev/zero
    // or a pipe would keep the build reading for ever.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::unique_ptr<AsmOutputFile> AsmFileSystem::OpenWrite(const std::string& path)
{
    const std::string& scratch = s_privateFolder.Made();
    if (!scratch.empty() && path.size() > scratch.size() && path.compare(0, scratch.size(), scratch) == 0 &&
        path[scratch.size()] == '/')
        return std::make_unique<ScratchOutputFile>(path);
    return std::make_unique<ReplacingOutputFile>(path);
}

void AsmFileSystem::RemoveFile(const std::string& path)
{
    std::remove(path.c_str());
}

std::string AsmFileSystem::PrivateTempFolder()
{
    return s_privateFolder.Path();
}

std::string AsmFileSystem::TempFolderProblem()
{
    return s_privateFolder.Problem();
}

std::string AsmFileSystem::FileIdentity(const std::string& path)
{
    // Device and inode number together identify a file, so links and different spellings of a path
    // compare equal. A path that stat cannot resolve stands for itself.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return path;
}

namespace {

class NullPane final : public AsmOutputPane {
public:
    void Clear() override {}
    void AddText(std::string_view) override {}
};

NullPane s_nullPane;
AsmClock s_realClock;
AsmFileSystem s_realFiles;
AsmEnvironment s_environment{nullptr, &s_nullPane, &s_realClock, &s_realFiles};

}  // namespace

void SetAsmEnvironment(const AsmEnvironment& environment)
{
    // Only the pointers are stored, so the objects must stay alive until another call replaces
    // them.
    s_environment.editor = environment.editor;
    s_environment.pane = environment.pane ? environment.pane : &s_nullPane;
    s_environment.clock = environment.clock ? environment.clock : &s_realClock;
    s_environment.files = environment.files ? environment.files : &s_realFiles;
}

const AsmEnvironment& AsmEnv()
{
    return s_environment;
}
