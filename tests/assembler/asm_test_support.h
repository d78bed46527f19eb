// A headless build environment for assembler tests: an in-memory file system, a recording
// output pane and a fixed clock, plus helpers that assemble a source and return what it did.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assembler/asm_internal.h"
#include "assembler/assembler.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

// GCC 12 reports string concatenations with a literal on the left as overlapping copies
// (a known false positive of -Wrestrict).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace asmtest {

// A map from path to contents stands in for the disk. Paths are matched as exact strings, and what
// is written through OpenWrite lands in the same map, so a test can plant inputs and read outputs
// back in one place.
class MemoryFiles final : public AsmFileSystem {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> removed;
    std::string directory = "/work";
    std::string tempFolder = "/private-tmp";
    bool failTempWrites = false;

    std::string CurrentDirectory() override { return directory; }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        contents = it->second;
        return true;
    }
    // Recorded before any check, so refused and missing files leave an entry too. Entries pile up
    // over several builds until a test clears them.
    std::vector<uint64_t> limits;  // the limit of every ReadFileUpTo
    // A lookup that finds no file also uses up one read.
    size_t readsLeft = SIZE_MAX;    // after these, every ReadFileUpTo fails
    bool ReadFileUpTo(const std::string& path, std::string& contents, uint64_t limit, bool& tooLarge) override
    {
        limits.push_back(limit);
        tooLarge = false;
        contents.clear();
        if (readsLeft == 0)
            return false;
        --readsLeft;
        auto it = files.find(path);
        if (it == files.end())
            return false;
        // A size equal to the limit passes: with limit 10, 10 bytes are read and 11 are refused.
        // tooLarge is what tells this refusal from a missing file, since both return false with
        // empty contents.
        if (it->second.size() > limit) {
            tooLarge = true;
            return false;
        }
        contents = it->second;
        return true;
    }
    std::unique_ptr<AsmOutputFile> OpenWrite(const std::string& path) override
    {
        // rfind from position 0 can match only at the start, so this is a prefix test:
        // "/private-tmp/a" fails to open, "/work/a" does not.
        if (failTempWrites && path.rfind(tempFolder, 0) == 0)
            return nullptr;
        files[path].clear();
        // The writer keeps a reference into the map. Adding other files leaves it valid, but
        // erasing this entry ends it, so a writer must not be used after its file is removed.
        return std::make_unique<Writer>(files[path]);
    }
    void RemoveFile(const std::string& path) override
    {
        removed.push_back(path);
        files.erase(path);
    }
    std::string PrivateTempFolder() override { return tempFolder; }
    // Two spellings of one path count as two different files.
    std::string FileIdentity(const std::string& path) override { return path; }

private:
    class Writer final : public AsmOutputFile {
    public:
        explicit Writer(std::string& target) : m_target(target) {}
        void Write(std::string_view bytes) override { m_target.append(bytes); }

    private:
        std::string& m_target;
    };
};

class RecordingPane final : public AsmOutputPane {
public:
    std::string text;
    int clears = 0;
    void Clear() override
    {
        text.clear();
        ++clears;
    }
    void AddText(std::string_view t) override { text.append(t); }
};

/// Ticks advance by a fixed step per reading; the local time is fixed.
class FixedClock final : public AsmClock {
public:
    uint64_t ticks = 5000;
    // With 0 the clock stands still. A reading returns the value before the step: ticks 5000 and
    // step 10 give 5000, then 5010.
    uint64_t step = 0;
    AsmLocalTime time{2026, 1, 5, 1, 14, 3, 7};  // Monday 5 January 2026 14:03:07
    std::vector<uint32_t> sleeps;
    uint64_t TickCount64() override
    {
        uint64_t t = ticks;
        ticks += step;
        return t;
    }
    AsmLocalTime LocalTime() override { return time; }
    // Returns at once and leaves ticks alone; only the requested time is kept.
    void Sleep(uint32_t ms) override { sleeps.push_back(ms); }
};

class TestEditor final : public AsmEditorView {
public:
    bool hasTab = true;
    std::string name = "prog.asm";
    std::string document;
    std::string path;
    bool HasCurrentTab() override { return hasTab; }
    std::string CurrentTabName() override { return name; }
    std::string CurrentDocument() override { return document; }
    std::string CurrentTabPath() override { return path; }
};

struct ErrorRecord {
    int code;
    int origin;
    int line;
    bool operator==(const ErrorRecord& o) const { return code == o.code && origin == o.origin && line == o.line; }
};

// Lets GoogleTest print a failed comparison as readable fields.
inline std::ostream& operator<<(std::ostream& os, const ErrorRecord& e)
{
    return os << "{code " << e.code << ", pass " << e.origin << ", line " << e.line << "}";
}

inline constexpr uint8_t kFill = 0xA5;  // what memory holds before a build

// The assembler works on globals, so SetUp puts them into a known state for each test. Several
// builds in one test share memory: refill it with kFill before checking that a later build wrote
// nothing.
class AsmTest : public ::testing::Test {
protected:
    MemoryFiles files;
    RecordingPane pane;
    FixedClock clock;
    TestEditor editor;

    void SetUp() override
    {
        ResetMemoryMap();
        std::memset(g_memoryImage, kFill, 0x10000);
        g_ramTop = 0xFFFF;
        g_listingEnabled = 0;
        g_cartScrambleCode = 0;
        g_cartridgeLoaded = 0;
        SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &files});
    }
    void TearDown() override
    {
        // The environment points at this fixture's members, so it is detached before they are
        // destroyed.
        SetAsmEnvironment(AsmEnvironment{});
        ResetMemoryMap();
    }

    /// Assembles a document (lines joined by the editor's CR LF line ends unless given).
    void Build(const std::string& document)
    {
        editor.document = document;
        AssembleSource();
    }

    static std::string Lines(std::initializer_list<std::string> lines, const char* end = "\r\n")
    {
        std::string out;
        for (const std::string& l : lines)
            out += l + end;
        return out;
    }

    std::vector<ErrorRecord> Errors() const
    {
        std::vector<ErrorRecord> out;
        // Without a build state the result is empty, just as after a build without errors.
        if (g_asmState)
            for (AsmErrorNode* e = g_asmState->firstError; e; e = e->next)
                out.push_back({e->code, e->origin, e->line});
        return out;
    }

    std::vector<uint8_t> Memory(uint32_t address, size_t count) const
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < count; ++i) {
            uint32_t a = address + static_cast<uint32_t>(i);
            // Bits 13-15 choose one of eight 8 KB pages and the low 13 bits the offset: 0xE012 is
            // page 7, offset 0x0012.
            out.push_back(g_memPages[(a >> 13) & 7][a & 0x1FFF]);
        }
        return out;
    }

    /// The bytes a successful build wrote, in address order.
    std::vector<uint8_t> Written() const
    {
        uint32_t low, high;
        if (!LastBuildRange(low, high))
            return {};
        // high is inclusive: 0x4000 to 0x4002 gives three bytes.
        return Memory(low, high - low + 1);
    }

    // Scans the flat image, not the mapped pages. A written byte equal to kFill would go
    // unnoticed.
    bool MemoryUntouched() const
    {
        for (uint32_t a = 0; a < 0x10000; ++a)
            if (g_memoryImage[a] != kFill)
                return false;
        return true;
    }

    std::string Listing() const
    {
        auto it = files.files.find(g_listingPath);
        return it == files.files.end() ? std::string() : it->second;
    }
};

/// The outcome of one line assembled at 0x4000 (after ORG, before END).
struct LineResult {
    std::vector<uint8_t> bytes;
    std::vector<ErrorRecord> errors;
};

}  // namespace asmtest
