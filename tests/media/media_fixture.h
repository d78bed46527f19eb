// A machine without ROM files (system ROM all NOPs), factory options, and a host that records
// the boxes and command states the loaders ask for; files go to a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "machine/basic_start.h"
#include "machine/cartridge.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "media/load_file.h"
#include "support/recording_host.h"

namespace fs = std::filesystem;

class MediaFixture : public ::testing::Test {
protected:
    RecordingHost host;
    fs::path dir;

    void SetUp() override
    {
        ResetOptionsToDefaults();
        opt_snd_sound = 0;
        std::memset(g_systemRom, 0, kSystemRomBytes);
        ResetMachine();
        BasicAtItsPrompt();
        g_ramTop = RamTopForModelType(opt_model_type);
        CloseZipPicker();
        g_loadBuffer.clear();
        g_lastLoadedPath.clear();
        g_loadStatusText.clear();
        g_cartridgeLoaded = g_cassetteLoaded = g_tapeLoaded = g_textLoaded = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("pelloran_media_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        CloseZipPicker();
        fs::remove_all(dir);
        ResetOptionsToDefaults();
    }

    /// The machine as BASIC leaves it waiting at its prompt, where a loaded text goes in at once
    /// (the system ROM here runs nothing).
    static void BasicAtItsPrompt()
    {
        g_basicStart = BasicStart::Started;
        g_z80Regs.PC = rom::kOkMain;
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path p = dir / name;
        // Binary mode keeps line ends as given. The stream closes on return, so the caller finds
        // the file complete.
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string WriteText(const std::string& name, const std::string& text)
    {
        return WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    std::string LastBox() const { return host.messages.empty() ? std::string() : host.messages.back(); }
    int ZipPickers() const { return static_cast<int>(std::count(host.shown.begin(), host.shown.end(), ToolWindow::ZipPicker)); }
    // Little-endian, low byte first, as the Z80 stores words.
    static uint16_t Word(uint32_t address) { return static_cast<uint16_t>(g_memoryImage[address] | g_memoryImage[address + 1] << 8); }
    static std::vector<uint8_t> Memory(uint32_t from, size_t count)
    {
        // A copy, so it can serve as a snapshot to compare with later memory.
        return std::vector<uint8_t>(g_memoryImage + from, g_memoryImage + from + count);
    }

    // A session with the real firmware: frames run, text typed through the keyboard road.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            RunFrame();
    }
    /// Types `text` to its end, then lets the ROM run on for `settleFrames`.
    static void Type(const std::string& text, int settleFrames = 30)
    {
        StartTypedText(text, true);
        for (int guard = 0; g_typingActive && guard < 200000; ++guard)
            RunFrame();
        ASSERT_FALSE(g_typingActive);
        g_turboMode = 1;   // the end of the typing restores paced running
        Frames(settleFrames);
    }
    /// The stored program from TXTTAB along its links, the zero link included.
    static std::vector<uint8_t> StoredProgram()
    {
        const uint16_t start = Word(rom::kTxttab);
        uint32_t at = start;
        for (int lines = 0; Word(at) != 0 && Word(at) > at && lines < 1000; ++lines)
            at = Word(at);
        return Memory(start, at + 2 - start);
    }
};
