// Random sources through whole builds. A build must end, never crash, never write below 0x2000
// (the system ROM's page), and after any error leave every byte of memory as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "assembler/assembler.h"
#include "machine/memory.h"

namespace {

class Files final : public AsmFileSystem {
public:
    std::map<std::string, std::string> files{
        {"inc.asm", "\tLD A,1\r\nINNER\tDEFB 1,2\r\n\tEND\r\n"},
        {"self.asm", "\tNOP\r\n\tINCLUDE \"self.asm\"\r\n"},
        {"data.bin", std::string("\x01\x02\x03\x04", 4)},
    };
    std::string CurrentDirectory() override { return "/fuzz"; }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        contents = it->second;
        return true;
    }
    bool ReadFileUpTo(const std::string& path, std::string& contents, uint64_t limit, bool& tooLarge) override
    {
        tooLarge = false;
        if (!ReadFile(path, contents))
            return false;
        // A file of exactly limit bytes passes; one byte more sets tooLarge and empties contents.
        // A missing file also returns false, but with tooLarge still false, so the caller can tell
        // the two apart.
        tooLarge = contents.size() > limit;
        if (tooLarge)
            contents.clear();
        return !tooLarge;
    }
    std::unique_ptr<AsmOutputFile> OpenWrite(const std::string& path) override
    {
        files[path].clear();
        // The writer keeps a reference to the map's string. Adding other entries to a std::map
        // does not move it, so several outputs can be open at once.
        return std::make_unique<Writer>(files[path]);
    }
    void RemoveFile(const std::string& path) override { files.erase(path); }
    std::string PrivateTempFolder() override { return "/fuzz-tmp"; }
    std::string FileIdentity(const std::string& path) override { return path; }

private:
    class Writer final : public AsmOutputFile {
    public:
        explicit Writer(std::string& target) : m_target(target) {}
        void Write(std::string_view bytes) override
        {
            // Output is dropped once a file holds 4 MiB, which bounds memory use. The size is
            // tested before the append, so the last accepted write may go past that mark.
            if (m_target.size() < (1u << 22))
                m_target.append(bytes);
        }

    private:
        std::string& m_target;
    };
};

class Editor final : public AsmEditorView {
public:
    std::string text;
    bool HasCurrentTab() override { return true; }
    std::string CurrentTabName() override { return "fuzz.asm"; }
    std::string CurrentDocument() override { return text; }
};

class Pane final : public AsmOutputPane {
public:
    void Clear() override {}
    void AddText(std::string_view) override {}
};

class Clock final : public AsmClock {
public:
    // Time stands still, so a result cannot depend on when the input is run.
    uint64_t TickCount64() override { return 0; }
    AsmLocalTime LocalTime() override { return AsmLocalTime{}; }
    void Sleep(uint32_t) override {}
};

uint8_t s_before[0x10000];
uint8_t s_romBefore[0x2000];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The environment takes the addresses of these objects, so they are static and outlive the
    // call.
    static Files files;
    static Editor editor;
    static Pane pane;
    static Clock clock;
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &files});

    // The first byte picks the RAM top and the listing switch; the rest is the document.
    static const uint32_t kRamTops[] = {0x3FFF, 0x7FFF, 0xBFFF, 0xFFFF};
    // For example, 0x06 gives index 2, a RAM top of 0xBFFF, and turns the listing on through bit
    // 2.
    g_ramTop = kRamTops[data[0] & 3];
    g_listingEnabled = (data[0] >> 2) & 1;
    editor.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    ResetMemoryMap();
    // Neighbouring bytes differ (3, 10, 17 and so on), and the pattern repeats only after 256
    // addresses, so shifted or constant data stands out.
    for (uint32_t a = 0; a < 0x10000; ++a)
        g_memoryImage[a] = static_cast<uint8_t>(a * 7 + 3);
    std::memcpy(s_before, g_memoryImage, sizeof s_before);
    std::memcpy(s_romBefore, g_systemRom, sizeof s_romBefore);
    uint8_t* pagesBefore[8];
    std::memcpy(pagesBefore, g_memPages, sizeof pagesBefore);

    AssembleSource();

    // The pointer is compared too, since remapping page 0 would leave the ROM bytes themselves
    // unchanged.
    if (std::memcmp(s_romBefore, g_systemRom, sizeof s_romBefore) != 0 || g_memPages[0] != pagesBefore[0])
        std::abort();  // the system ROM was written
    if (std::memcmp(s_before, g_memoryImage, 0x2000) != 0)
        std::abort();  // a write below 0x2000
    // A build without errors may change memory from 0x2000 up, so the full comparison applies only
    // when errors were counted.
    if (g_asmState && g_asmState->errorCount != 0) {
        if (std::memcmp(s_before, g_memoryImage, sizeof s_before) != 0)
            std::abort();  // a failed build changed memory
        if (std::memcmp(pagesBefore, g_memPages, sizeof pagesBefore) != 0)
            std::abort();
    }
    files.files.erase("/fuzz/fuzz.lst");
    return 0;
}
