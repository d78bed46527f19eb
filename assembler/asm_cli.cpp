#include "assembler/asm_cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "assembler/asm_internal.h"
#include "base/host_files.h"
#include "machine/memory.h"

namespace {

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
    AsmFileSystem files;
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
    size_t slash = source.find_last_of('/');
    editor.name = slash == std::string::npos ? source : source.substr(slash + 1);
    editor.path = source;
    editor.listing = listing;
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
    if (!listing.empty() && !g_listingError.empty()) {
        std::fprintf(stderr, "asm_cli: cannot write %s: %s\n", listing.c_str(), g_listingError.c_str());
        return 2;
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
