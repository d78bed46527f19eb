#include "assembler/asm_cli.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "assembler/asm_internal.h"
#include "base/host_files.h"
#include "machine/memory.h"

namespace {

/// A name equal for two paths exactly when writing one writes the other: an existing file's
/// device and inode (links followed); for a name with no file yet, the device and inode of the
/// folder it would be made in with its last name (a dangling link followed to where it points).
std::string WriteIdentity(const std::string& path)
{
    struct stat st {};
    if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0)
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat ls {};
        if (::lstat(p.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode))
            break;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
        if (n <= 0)
            break;
        const std::string to(target, static_cast<size_t>(n));
        const size_t slash = p.find_last_of('/');
        p = to[0] == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
    }
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (::stat(folder.c_str(), &st) == 0)
        return "name " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + name;
    return "path " + path;
}

/// The real file system, noting every file the build reads (or tries to: a name it could not
/// open still is one of its inputs) and holding the listing back until the driver has checked
/// that writing it overwrites none of them.
class CliFiles final : public AsmFileSystem {
public:
    struct Read {
        std::string name, identity;
    };
    std::vector<Read> reads;
    std::string listingPath;
    std::string listingBytes;

    bool ReadFile(const std::string& path, std::string& contents) override
    {
        Note(path);
        return AsmFileSystem::ReadFile(path, contents);
    }
    bool ReadFileUpTo(const std::string& path, std::string& contents, uint64_t limit, bool& tooLarge) override
    {
        Note(path);
        return AsmFileSystem::ReadFileUpTo(path, contents, limit, tooLarge);
    }
    std::unique_ptr<AsmOutputFile> OpenWrite(const std::string& path) override
    {
        if (!listingPath.empty() && path == listingPath)
            return std::make_unique<HeldListing>(listingBytes);
        return AsmFileSystem::OpenWrite(path);
    }

private:
    class HeldListing final : public AsmOutputFile {
    public:
        explicit HeldListing(std::string& bytes) : m_bytes(bytes) { m_bytes.clear(); }
        void Write(std::string_view bytes) override { m_bytes.append(bytes); }

    private:
        std::string& m_bytes;
    };

    void Note(const std::string& path)
    {
        // The build's own copy of the document, in the program's private folder.
        if (!g_tempSourcePath.empty() && path == g_tempSourcePath)
            return;
        reads.push_back(Read{path, WriteIdentity(path)});
    }
};

/// A file the driver is to write.
struct Target {
    const char* role;
    std::string path;
    std::string identity;
};

/// Refuses, naming both, a target that is the source, a file the build read, or an earlier
/// target; true when one is.
bool SameFileAsAnInput(const std::vector<Target>& targets, const std::string& source,
                       const std::string& sourceIdentity, const std::vector<CliFiles::Read>& reads)
{
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        std::string other;
        if (t.identity == sourceIdentity) {
            other = "the source " + source + ", which the build reads";
        } else {
            for (const CliFiles::Read& r : reads)
                if (t.identity == r.identity) {
                    other = r.name + ", which the build reads";
                    break;
                }
            for (size_t j = 0; other.empty() && j < i; ++j)
                if (t.identity == targets[j].identity)
                    other = std::string("the ") + targets[j].role + " " + targets[j].path;
        }
        if (!other.empty()) {
            std::fprintf(stderr, "asm_cli: the %s %s is the same file as %s; nothing is written\n", t.role,
                         t.path.c_str(), other.c_str());
            return true;
        }
    }
    return false;
}

class CliEditor final : public AsmEditorView {
public:
    std::string name, path, text, listing;
    bool HasCurrentTab() override { return true; }
    std::string CurrentTabName() override { return name; }
    std::string CurrentDocument() override { return text; }
    std::string CurrentTabPath() override { return path; }
    // The listing goes to the file the user named.
    std::string ListingPath(const std::string& directory) override
    {
        return listing.empty() ? AsmEditorView::ListingPath(directory) : listing;
    }
};

class CliPane final : public AsmOutputPane {
public:
    bool quiet = false;
    void Clear() override {}
    void AddText(std::string_view text) override
    {
        if (!quiet)
            std::fwrite(text.data(), 1, text.size(), stdout);
    }
};

/// The real clock without the editor's pause before a build.
class CliClock final : public AsmClock {
public:
    void Sleep(uint32_t) override {}
};

int Usage()
{
    std::fprintf(stderr, "usage: asm_cli [-r RAMTOP] [-l LISTING] [-i IMAGE] [-q] SOURCE OUTPUT\n");
    return 2;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::string reason;
    if (WriteRegularFile(path, data, size, &reason) == HostFileError::None)
        return true;
    std::fprintf(stderr, "asm_cli: cannot write %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

}  // namespace

int RunAssemblerCli(int argc, char** argv)
{
    uint32_t ramTop = 0xFFFF;
    std::string listing, image, source, output;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-r" || arg == "-l" || arg == "-i") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "-r") {
                char* end = nullptr;
                unsigned long top = std::strtoul(value.c_str(), &end, 0);
                if (!end || *end || top < 0x2000 || top > 0xFFFF)
                    return Usage();
                ramTop = static_cast<uint32_t>(top);
            } else if (arg == "-l") {
                listing = value;
            } else {
                image = value;
            }
        } else if (arg == "-q") {
            quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (source.empty()) {
            source = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return Usage();
        }
    }
    if (source.empty() || output.empty())
        return Usage();

    CliEditor editor;
    CliPane pane;
    CliClock clock;
    CliFiles files;
    // The editor's cap: a source larger than it opens is refused before it is read.
    bool tooLarge = false;
    if (!files.ReadFileUpTo(source, editor.text, kMaxSourceBytes, tooLarge)) {
        if (tooLarge)
            std::fprintf(stderr, "asm_cli: %s: larger than %llu MB, the most the assembler takes\n", source.c_str(),
                         static_cast<unsigned long long>(kMaxSourceBytes >> 20));
        else
            std::fprintf(stderr, "asm_cli: cannot read %s\n", source.c_str());
        return 2;
    }
    // A build of a blank document does nothing at all, so say why there is no output.
    const size_t bom = editor.text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (editor.text.find_first_not_of(" \t\r\n", bom) == std::string::npos) {
        std::fprintf(stderr, "asm_cli: %s: nothing to assemble\n", source.c_str());
        return 1;
    }
    // An output that is one of the build's inputs would destroy it: the source, a file it
    // INCLUDEs or INCBINs, by whatever name, or one output written over another. The source and
    // the outputs are known now; the files the build reads once it has run, before anything
    // is written.
    const std::string sourceIdentity = WriteIdentity(source);
    std::vector<Target> targets;
    for (auto [role, path] : {std::pair{"listing", &listing}, {"output", &output}, {"image", &image}})
        if (!path->empty())
            targets.push_back(Target{role, *path, WriteIdentity(*path)});
    if (SameFileAsAnInput(targets, source, sourceIdentity, {}))
        return 2;
    files.reads.clear();

    size_t slash = source.find_last_of('/');
    editor.name = slash == std::string::npos ? source : source.substr(slash + 1);
    editor.path = source;
    editor.listing = listing;
    files.listingPath = listing;
    pane.quiet = quiet;
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &files});

    ResetMemoryMap();
    g_ramTop = ramTop;
    g_listingEnabled = listing.empty() ? 0 : 1;
    AssembleSource();
    SetAsmEnvironment(AsmEnvironment{});

    // What kept the build from reading its source (the temporary folder, say) is no error of
    // the source: it is told even under -q.
    if (g_asmState)
        for (const AsmErrorNode* e = g_asmState->firstError; e; e = e->next)
            if (!e->detail.empty())
                std::fprintf(stderr, "asm_cli: %s\n", e->detail.c_str());
    if (SameFileAsAnInput(targets, source, sourceIdentity, files.reads))
        return 2;
    if (!listing.empty()) {
        std::string reason;
        if (WriteRegularFile(listing, files.listingBytes.data(), files.listingBytes.size(), &reason) !=
            HostFileError::None) {
            // As the build would have said it in its report.
            pane.AddText("Listing file not written: " + listing + " (" + reason + ")\n");
            std::fprintf(stderr, "asm_cli: cannot write %s: %s\n", listing.c_str(), reason.c_str());
            return 2;
        }
    }
    if (!g_asmState || g_asmState->errorCount != 0) {
        // A failed build replaces nothing: the output of the last good one stays.
        const unsigned errors = g_asmState ? g_asmState->errorCount : 0;
        for (const std::string& target : {output, image}) {
            if (target.empty())
                continue;
            struct stat st {};
            const bool kept = ::stat(target.c_str(), &st) == 0;
            std::fprintf(stderr, "asm_cli: %u error/s in %s: %s not written%s\n", errors, source.c_str(),
                         target.c_str(), kept ? ", the old file is kept" : "");
        }
        return 1;
    }
    uint32_t low = 0, high = 0;
    std::string bytes;
    if (LastBuildRange(low, high)) {
        for (uint32_t a = low; a <= high; ++a)
            bytes.push_back(static_cast<char>(g_memPages[a >> 13][a & 0x1FFF]));
    }
    if (!WriteBytes(output, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return 2;
    if (!image.empty() && !WriteBytes(image, g_memoryImage, 0x10000))
        return 2;
    return 0;
}
