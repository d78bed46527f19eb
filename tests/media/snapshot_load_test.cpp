// Snapshots loaded back: the RAM expansion from the file's length, the registers from its
// header, PC from its stack, and files of any other length refused with the machine untouched.
#include "media_fixture.h"

#include <zip.h>

#include <random>

#include "frontend/machine_commands.h"
#include "machine/keyboard.h"
#include "media/snapshot.h"

namespace {

const std::string kWrongLength = "Pelloran Sound|0C - Snapshot Error: Incorrect snapshot length";
constexpr size_t kLengths[] = {8218, 16410, 24602, 40986, 57370};

std::vector<uint8_t> Noise(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

void SetExpansion(uint8_t type)
{
    opt_model_type = g_savedModelType = type;
    g_ramTop = g_savedRamTop = RamTopForModelType(type);
}

// Every register a snapshot holds, with IFF2 as the loader must leave it (equal to IFF1) and R
// as programs read it.
struct Registers {
    uint16_t pc, sp, af, bc, de, hl, ix, iy, af_, bc_, de_, hl_;
    uint8_t i, r, iff1, iff2, im;
    bool operator==(const Registers&) const = default;
};

Registers Current()
{
    const Z80Registers& r = g_z80Regs;
    return {r.PC, r.SP, r.AF.w, r.BC.w, r.DE.w, r.HL.w, r.IX.w, r.IY.w, r.AF_.w, r.BC_.w, r.DE_.w, r.HL_.w,
            r.I, static_cast<uint8_t>((r.R & 0x7F) | (r.R7 & 0x80)), r.IFF1, r.IFF2, r.IM};
}

std::ostream& operator<<(std::ostream& out, const Registers& r)
{
    return out << std::hex << "PC " << r.pc << " SP " << r.sp << " AF " << r.af << " BC " << r.bc << " DE " << r.de
               << " HL " << r.hl << " IX " << r.ix << " IY " << r.iy << " AF' " << r.af_ << " BC' " << r.bc_
               << " DE' " << r.de_ << " HL' " << r.hl_ << " I " << int(r.i) << " R " << int(r.r) << " IFF "
               << int(r.iff1) << int(r.iff2) << " IM " << int(r.im);
}

void SetRegisters(uint32_t seed, uint16_t sp)
{
    Z80Registers& r = g_z80Regs;
    const std::vector<uint8_t> n = Noise(32, seed);
    const auto w = [&n](int i) { return static_cast<uint16_t>(n[i] | n[i + 1] << 8); };
    r.PC = w(0); r.AF.w = w(2); r.BC.w = w(4); r.DE.w = w(6); r.HL.w = w(8); r.IX.w = w(10); r.IY.w = w(12);
    r.AF_.w = w(14); r.BC_.w = w(16); r.DE_.w = w(18); r.HL_.w = w(20);
    r.I = n[22];
    r.R = n[23];
    r.R7 = n[24];
    r.IFF1 = r.IFF2 = n[25] & 1;
    r.IM = n[26] % 3;
    r.SP = sp;
}

/// The whole state a refused load must leave as it was.
struct MachineState {
    std::vector<uint8_t> memory, pages;
    Z80Registers registers;
    OptionValues options;
    uint32_t ramTop, savedRamTop;
    uint8_t savedModelType;
    std::string status, lastPath;
    std::vector<uint32_t> flags;

    static MachineState Now()
    {
        MachineState s;
        s.memory.assign(g_memoryImage, g_memoryImage + 0x10000);
        for (uint8_t* page : g_memPages)
            s.pages.insert(s.pages.end(), page, page + 0x2000);
        s.registers = g_z80Regs;
        s.options = LiveOptionValues();
        s.ramTop = g_ramTop;
        s.savedRamTop = g_savedRamTop;
        s.savedModelType = g_savedModelType;
        s.status = g_loadStatusText;
        s.lastPath = g_lastLoadedPath;
        s.flags = {g_cartridgeLoaded, g_cassetteLoaded, g_snapshotLoaded, g_binaryLoaded, g_tapeLoaded, g_textLoaded};
        return s;
    }
    void ExpectSame(const MachineState& o) const
    {
        EXPECT_TRUE(memory == o.memory) << "memory image";
        EXPECT_TRUE(pages == o.pages) << "what the page table shows";
        EXPECT_EQ(std::memcmp(&registers, &o.registers, sizeof registers), 0) << "registers";
        for (int i = 0; i < g_optionTableSize; ++i) {
            const OptionId id = g_optionTable[i].id;
            EXPECT_EQ(options.Number(id), o.options.Number(id)) << g_optionTable[i].key;
            EXPECT_EQ(options.Text(id), o.options.Text(id)) << g_optionTable[i].key;
        }
        EXPECT_EQ(ramTop, o.ramTop);
        EXPECT_EQ(savedRamTop, o.savedRamTop);
        EXPECT_EQ(savedModelType, o.savedModelType);
        EXPECT_EQ(status, o.status);
        EXPECT_EQ(lastPath, o.lastPath);
        EXPECT_EQ(flags, o.flags);
    }
};

class SnapshotLoad : public MediaFixture {
protected:
    void TearDown() override
    {
        StopTypedText();
        MediaFixture::TearDown();
    }
    /// A machine with the expansion, its RAM and registers filled from `seed`, saved to `name`.
    std::string SaveMachine(uint8_t type, uint32_t seed, const std::string& name, uint16_t sp = 0x3F00)
    {
        SetExpansion(type);
        const std::vector<uint8_t> ram = Noise(0xE000, seed);
        std::memcpy(g_memoryImage + 0x2000, ram.data(), ram.size());
        SetRegisters(seed, sp);
        const std::string path = (dir / name).string();
        EXPECT_EQ(WriteSnapshotFile(path), 0);
        return path;
    }
    /// A different machine: another expansion, other RAM and registers.
    static void Scramble(uint8_t type, uint32_t seed)
    {
        ResetMachine();
        SetExpansion(type);
        const std::vector<uint8_t> ram = Noise(0xE000, seed);
        std::memcpy(g_memoryImage + 0x2000, ram.data(), ram.size());
        SetRegisters(seed, 0x3800);
    }
    std::string MakeZip(const std::string& name, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members)
    {
        const std::string path = (dir / name).string();
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (const auto& [member, bytes] : members)
            EXPECT_GE(zip_file_add(z, member.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), 0), 0);
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
};

}  // namespace

// Each expansion's file comes back whole: the machine takes its expansion, its registers and
// its RAM (the two bytes below SP hold the PC it was pushed as), and saving it again gives the
// same file byte for byte.
TEST_F(SnapshotLoad, EveryExpansionRoundTrips)
{
    const struct {
        uint8_t saved, expected;
        uint16_t sp;
        const char* name;
    } cases[] = {
        {0, 0, 0x3F00, "none.sna"}, {1, 1, 0x5FF0, "four.SNA"}, {2, 2, 0x7FFE, "sixteen.sna"},
        {3, 3, 0xBFFF, "thirtytwo.sna"}, {4, 4, 0xFFFF, "sixtyfour.sna"}, {5, 4, 0x0001, "enhanced.sna"},
        {2, 2, 0x2001, "low.stack.sna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SaveMachine(c.saved, 17 + c.saved, c.name, c.sp);
        const std::vector<uint8_t> file = ReadFile(path);
        ASSERT_EQ(file.size(), kLengths[c.expected]);
        const std::vector<uint8_t> ram(file.begin() + 26, file.end());
        const Registers saved = Current();

        Scramble(c.expected == 0 ? 3 : 0, 99);
        host.messages.clear();
        ASSERT_EQ(LoadFile(path), 0);
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        EXPECT_EQ(opt_model_type, c.expected);
        EXPECT_EQ(g_ramTop, RamTopForModelType(c.expected));
        EXPECT_EQ(g_savedModelType, c.expected) << "the expansion the settings keep";
        EXPECT_EQ(g_savedRamTop, RamTopForModelType(c.expected));
        EXPECT_EQ(g_snapshotLoaded, 1u);
        EXPECT_EQ(g_loadStatusText, std::string("SNAPSHOT: ") + c.name);
        EXPECT_EQ(g_lastLoadedPath, path);

        // PC comes back as a POP finds it: where the push fell on the ROM, the ROM's byte.
        Registers expected = saved;
        const auto pushed = [&](uint16_t at, uint8_t value) {
            return at >= 0x2000 && at <= g_ramTop ? value : PeekMemoryByte(at);
        };
        expected.pc = static_cast<uint16_t>(pushed(static_cast<uint16_t>(c.sp - 2), static_cast<uint8_t>(saved.pc)) |
                                            pushed(static_cast<uint16_t>(c.sp - 1), static_cast<uint8_t>(saved.pc >> 8)) << 8);
        EXPECT_EQ(Current(), expected);
        EXPECT_TRUE(Memory(0x2000, ram.size()) == ram) << "RAM";
        EXPECT_EQ(BuildSnapshot(), file) << "saved again, the same file";
    }
}

// The header's fields as the format gives them: IFF1 and IFF2 both from bit 2 of byte 19, R
// with its bit 7 from byte 20, the interrupt mode from the low two bits of byte 25; PC popped.
TEST_F(SnapshotLoad, HeaderFieldsAndThePoppedPc)
{
    const struct {
        uint8_t iff, r, im;
        uint16_t sp;
        uint8_t iff1, r7, mode;
        uint16_t pc, spAfter;
        const char* what;
    } cases[] = {
        {0x04, 0xC5, 0x01, 0x3EFE, 1, 0x80, 1, 0x1234, 0x3F00, "IFF on, R bit 7 set, IM 1"},
        {0xFB, 0x45, 0xFE, 0x3EFE, 0, 0x00, 2, 0x1234, 0x3F00, "every other bit of 19 set; IM from the low bits"},
        {0xFF, 0x80, 0x00, 0x3FFE, 1, 0x80, 0, 0x5678, 0x4000, "stack at the RAM top"},
        {0x00, 0x7F, 0x03, 0x3FFF, 0, 0x00, 3, 0x0056, 0x4001, "PC's high byte above the RAM top reads 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file(8218, 0);
        file[19] = c.iff;
        file[20] = c.r;
        file[25] = c.im;
        file[23] = static_cast<uint8_t>(c.sp);
        file[24] = static_cast<uint8_t>(c.sp >> 8);
        file[26 + 0x1EFE] = 0x34;
        file[26 + 0x1EFF] = 0x12;
        file[26 + 0x1FFE] = 0x78;
        file[26 + 0x1FFF] = 0x56;
        ResetMachine();
        g_z80Regs.halted = 1;
        g_z80Regs.IFF1 = g_z80Regs.IFF2 = static_cast<uint8_t>(1 - c.iff1);
        ASSERT_EQ(LoadFile(WriteFile("h.sna", file)), 0);
        const Z80Registers& r = g_z80Regs;
        EXPECT_EQ(r.IFF1, c.iff1);
        EXPECT_EQ(r.IFF2, c.iff1);
        EXPECT_EQ(r.R, c.r);
        EXPECT_EQ(r.R7 & 0x80, c.r7);
        EXPECT_EQ(r.IM, c.mode);
        EXPECT_EQ(r.PC, c.pc);
        EXPECT_EQ(r.SP, c.spAfter);
        EXPECT_EQ(r.halted, 0) << "a halt is not carried over: PC names the instruction to run";
        EXPECT_EQ(r.HL.w, 0);
    }
}

// Any other length is refused with the message, and nothing of the machine, its options or
// the load state changes: not the RAM expansion, not the memory, not one register.
TEST_F(SnapshotLoad, WrongLengthIsRefusedAndChangesNothing)
{
    std::vector<size_t> lengths = {0, 1, 25, 26, 27, 8192, 8217, 8219, 16409, 16411, 24601, 24603,
                                   40985, 40987, 57369, 57371, 65536, 65562, 1 << 20};
    const std::string good = SaveMachine(2, 5, "good.sna");
    ASSERT_EQ(LoadFile(good), 0);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        Scramble(1, static_cast<uint32_t>(length));
        const MachineState before = MachineState::Now();
        host.messages.clear();
        const std::string path = WriteFile("bad.sna", Noise(length, 3));
        EXPECT_EQ(LoadFile(path), 1);
        EXPECT_EQ(LastBox(), kWrongLength);
        EXPECT_EQ(host.messages.size(), 1u);
        MachineState::Now().ExpectSame(before);
    }
    // F3 after a refusal reloads the last snapshot that loaded, not the refused file.
    Scramble(0, 8);
    ASSERT_TRUE(ReloadLastFile());
    EXPECT_EQ(opt_model_type, 2);
    EXPECT_EQ(g_loadStatusText, "SNAPSHOT: good.sna");
}

// The file's every length, from empty to past the largest snapshot: only the five snapshot
// lengths load, and nothing is read or written outside the memory image (the sanitizer build
// checks the bounds).
TEST_F(SnapshotLoad, EveryLengthIsRefusedButTheFive)
{
    const std::vector<uint8_t> noise = Noise(57370 + 64, 11);
    std::memset(g_systemRom, 0x5A, kSystemRomBytes);
    for (size_t length = 0; length <= noise.size(); ++length) {
        const int type = SnapshotModelType(length);
        const bool snapshot = std::find(std::begin(kLengths), std::end(kLengths), length) != std::end(kLengths);
        ASSERT_EQ(type >= 0, snapshot) << length;
        if (snapshot) {
            EXPECT_EQ(kLengths[type], length);
        }
        const int result = LoadSnapshot(noise.data(), length);
        ASSERT_EQ(result, snapshot ? 0 : 1) << length;
    }
    EXPECT_EQ(std::count(g_systemRom, g_systemRom + kSystemRomBytes, 0x5A), static_cast<long>(kSystemRomBytes))
        << "the ROM is never written";
}

// A snapshot in a ZIP goes the road of its type too, with the member's name in the status.
TEST_F(SnapshotLoad, ZipMemberLoadsAndAWrongLengthIsRefused)
{
    const std::string sna = SaveMachine(1, 21, "inner.sna");
    const std::vector<uint8_t> file = ReadFile(sna);
    const Registers saved = Current();
    const std::string zip = MakeZip("snaps.zip", {{"game.sna", file}, {"short.SNA", std::vector<uint8_t>(100, 1)}});
    Scramble(3, 4);
    ASSERT_EQ(LoadFile(zip), 0);
    ASSERT_EQ(g_zipArchive.Members().size(), 2u);
    host.messages.clear();
    EXPECT_EQ(LoadZipMemberAt(g_zipArchive.Members()[0].index), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(opt_model_type, 1);
    EXPECT_EQ(g_snapshotLoaded, 1u);
    EXPECT_EQ(g_loadStatusText, "SNAPSHOT: game.sna");
    EXPECT_EQ(Current().sp, saved.sp);
    EXPECT_EQ(BuildSnapshot(), file);

    const MachineState before = MachineState::Now();
    EXPECT_EQ(LoadZipMemberAt(g_zipArchive.Members()[1].index), 1);
    EXPECT_EQ(LastBox(), kWrongLength);
    MachineState::Now().ExpectSame(before);
}

// What the snapshot does not hold stays: a cartridge beyond a 32K snapshot's RAM, the model.
// Keys still being typed from before belong to the machine that was replaced and are dropped.
TEST_F(SnapshotLoad, CartridgeAndModelStayTypedKeysAreDropped)
{
    const std::string path = SaveMachine(2, 31, "basic.sna");
    ResetMachine();
    SetExpansion(4);
    std::vector<uint8_t> cart(0x2000);
    for (size_t i = 0; i < cart.size(); ++i)
        cart[i] = static_cast<uint8_t>(i * 3);
    unsigned sum = 0x4E;
    for (int i = 3; i <= 14; ++i)
        sum += cart[i];
    cart[15] = static_cast<uint8_t>(sum);
    ASSERT_TRUE(InstallCartridgeImage(cart.data(), 0x2000));
    opt_model = 1;
    StartTypedText("cload\r\r", false);
    ASSERT_TRUE(g_typingActive);
    ASSERT_EQ(LoadFile(path), 0);
    EXPECT_EQ(Memory(0xE000, 0x2000), cart);
    EXPECT_EQ(opt_model, 1);
    EXPECT_EQ(opt_model_type, 2);
    EXPECT_FALSE(g_typingActive);
}

// The Micro Expander holds the machine at 32K with its USB BASIC in the cartridge pages: a 64K
// snapshot loads its RAM as far as the 32K reaches, and its expansion becomes the one the
// settings keep for when the Expander is off.
TEST_F(SnapshotLoad, MicroExpanderKeepsItsExpansionAndCartridge)
{
    const std::string path = SaveMachine(4, 41, "big.sna", 0x9000);
    const std::vector<uint8_t> file = ReadFile(path);
    ResetMachine();
    opt_aquariusMX = 1;
    opt_model_type = 3;
    g_ramTop = 0xBFFF;
    g_savedModelType = 0;
    g_savedRamTop = 0x3FFF;
    std::memset(g_memoryImage + 0xC000, 0xC3, 0x4000);
    ASSERT_EQ(LoadFile(path), 0);
    EXPECT_EQ(opt_model_type, 3);
    EXPECT_EQ(g_ramTop, 0xBFFFu);
    EXPECT_EQ(g_savedModelType, 4);
    EXPECT_EQ(g_savedRamTop, 0xFFFFu);
    EXPECT_TRUE(Memory(0x2000, 0xA000) == std::vector<uint8_t>(file.begin() + 26, file.begin() + 26 + 0xA000));
    EXPECT_TRUE(Memory(0xC000, 0x4000) == std::vector<uint8_t>(0x4000, 0xC3)) << "the USB BASIC stays";
    EXPECT_EQ(g_z80Regs.SP, 0x9000);
}
