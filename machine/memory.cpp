#include "machine/memory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/host_files.h"
#include "base/message_table.h"
#include "machine/ay.h"
#include "machine/basic_start.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"

// The images live for the whole run, so a page pointer into them can never dangle.
static uint8_t s_memory[0x10000];
static uint8_t s_systemRom[kSystemRomBytes];
static uint8_t s_charRom[kCharRomBytes];
static uint8_t s_extRom[kExtRomBytes];

// LoadRoms reads into these first and installs them only when every file was good.
static uint8_t s_newSystemRom[kSystemRomBytes];
static uint8_t s_newCharRom[kCharRomBytes];
static uint8_t s_newExtRom[kExtRomBytes];

uint8_t* g_memoryImage = s_memory;
uint8_t* g_memPages[8] = {s_systemRom,       s_memory + 0x2000, s_memory + 0x4000, s_memory + 0x6000,
                          s_memory + 0x8000, s_memory + 0xA000, s_memory + 0xC000, s_memory + 0xE000};
uint8_t* g_systemRom = s_systemRom;
uint8_t* g_charRom = s_charRom;
uint8_t* g_extRom = s_extRom;
uint32_t g_ramTop = 0x3FFF;
uint32_t g_savedRamTop = 0x3FFF;
uint8_t g_savedModelType = 0;

void ResetMemoryMap()
{
    std::memset(g_memoryImage, 0, 0x10000);
    if (opt_model == 1)
        std::memcpy(g_memoryImage + rom::kExtRomAddress, g_extRom, kExtRomBytes);
    g_memPages[0] = g_systemRom;
    for (int i = 1; i < 8; ++i)
        g_memPages[i] = g_memoryImage + i * 0x2000;
}

namespace {

enum class RomRead { Ok, Missing, WrongLength };

// Read by the exact size from a regular file only: a FIFO or device named as a ROM must never
// block start-up, and a folder is no ROM either.
RomRead ReadRomFile(const std::string& path, uint8_t* dest, uint32_t size)
{
    switch (ReadRegularFileExact(path, dest, size)) {
    case HostFileError::None:
        return RomRead::Ok;
    case HostFileError::CannotOpen:
    case HostFileError::NotRegular:
        return RomRead::Missing;
    default:
        return RomRead::WrongLength;
    }
}

// The box names no file, so a first start without ROMs would not say where they go: the
// console gets the file that was missing and what the ROM folder must hold for this model.
void ReportMissingRomFile(const std::string& path)
{
    // The Aquarius II reads its own system ROM from the folder whatever file was chosen.
    std::string names;
    if (opt_model == 1)
        names = rom::kSystemRomS2;
    else if (!g_optBasicRomFromDisk)
        names = aquarius_rom;
    if (!g_optCharRomFromDisk)
        names += (names.empty() ? "" : ", ") + std::string(rom::kCharRom);
    if (opt_model == 1)
        names += std::string(", ") + rom::kExtBasicRom;
    std::fprintf(stderr, "Pelloran: ROM file missing: %s\n", path.c_str());
    if (!names.empty())
        std::fprintf(stderr, "Pelloran: the ROM folder %s must hold %s\n", opt_current_rom_dir.c_str(), names.c_str());
}

/// Reads one ROM file; on failure shows its error box and returns false.
bool LoadRomFile(const std::string& path, uint8_t* dest, uint32_t size, int missingCode)
{
    switch (ReadRomFile(path, dest, size)) {
    case RomRead::Ok:
        return true;
    case RomRead::Missing:
        ReportMissingRomFile(path);
        ShowErrorBox(0, missingCode);
        return false;
    case RomRead::WrongLength:
        ShowErrorBox(0, 0x03);
        return false;
    }
    return false;
}

bool LoadAllRomFiles()
{
    const std::string systemPath =
        g_optBasicRomFromDisk ? std::string(g_basicRomPath) : opt_current_rom_dir + aquarius_rom;
    if (!LoadRomFile(systemPath, s_newSystemRom, kSystemRomBytes, 0x02))
        return false;
    const std::string charPath =
        g_optCharRomFromDisk ? std::string(g_charRomPath) : opt_current_rom_dir + rom::kCharRom;
    if (!LoadRomFile(charPath, s_newCharRom, kCharRomBytes, 0x0E))
        return false;
    std::memset(s_newExtRom, 0xFF, kExtRomBytes);
    if (opt_model == 1) {
        // The Aquarius II always runs its own system ROM, whatever file was chosen.
        if (!LoadRomFile(opt_current_rom_dir + rom::kSystemRomS2, s_newSystemRom, kSystemRomBytes, 0x02))
            return false;
        if (!LoadRomFile(opt_current_rom_dir + rom::kExtBasicRom, s_newExtRom, kExtRomBytes, 0x02))
            return false;
    }
    return true;
}

}  // namespace

static bool s_romImagesLoaded = false;

bool RomImagesLoaded() { return s_romImagesLoaded; }

uint8_t LoadRoms()
{
    s_romImagesLoaded = LoadAllRomFiles();
    if (!s_romImagesLoaded) {
        std::memset(s_systemRom, 0xFF, kSystemRomBytes);
        std::memset(s_charRom, 0xFF, kCharRomBytes);
        std::memset(s_extRom, 0xFF, kExtRomBytes);
        return 1;
    }
    std::memcpy(s_systemRom, s_newSystemRom, kSystemRomBytes);
    std::memcpy(s_charRom, s_newCharRom, kCharRomBytes);
    std::memcpy(s_extRom, s_newExtRom, kExtRomBytes);
    ResetMemoryMap();
    std::memcpy(g_systemRom + rom::kByteReadPatchAt, rom::kByteReadPatch, sizeof rom::kByteReadPatch);
    return 0;
}

void ResetMachine()
{
    BuildFlagTables();

    Z80Registers& r = g_z80Regs;
    r.PC = 0;
    r.SP = 0;
    r.IFF1 = r.IFF2 = 0;
    r.IM = 0;
    r.R7 = 0;
    r.halted = 0;
    r.eiFlag = 0;
    r.prefixOnly = 0;
    r.AF.w = r.BC.w = r.DE.w = 0;
    r.HL.w = 0xFFFF;
    r.IX.w = r.IY.w = 0;
    r.R = 0;
    r.I = 0;
    r.AF_.w = r.BC_.w = r.DE_.w = r.HL_.w = 0;

    ResetAy();

    g_tstate = 0;
    g_instrStartTstate = 0;
    g_sampleTstateAcc = 0;
    g_speakerLevel = 0;

    if (g_typingActive) {
        DiscardTypedText();
        g_typingActive = 0;
        g_turboMode = 0;
        opt_snd_sound = g_typingSavedSound;
    }

    ResetMemoryMap();
    ResetBasicStart();
}
