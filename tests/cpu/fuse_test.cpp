// The FUSE per-instruction vectors: registers, MEMPTR, memory, final T-states and the bus events.
//
// Our core follows some rules of its own, so the event lists are compared with these allowances:
//  - contention events (MC, PC) belong to another machine and are dropped;
//  - port events are logged by FUSE one T-state into the I/O cycle, ours when it ends (3 later);
//  - the displacement and final opcode of DD CB / FD CB come from the page table without a bus
//    cycle: our Peek events stand for FUSE's two reads;
//  - a relative jump not taken counts its displacement without reading it, and FUSE logs no read
//    either: our SkippedRead events are dropped;
//  - a lone DD/FD undoes the fetch of the byte after it, which is fetched again at the same time
//    and address as the next instruction: the undone fetch is dropped;
//  - a 16-bit operand or stack word is read high byte first, and EX (SP),IX/IY stores its low byte
//    first: two accesses of one kind at neighbouring addresses may come in either order, times in
//    place.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/z80_testbus.h"

namespace {

struct FuseEvent {
    uint32_t time;
    std::string type;
    uint16_t address;
    int value;  // -1 for contention lines
};

struct FuseState {
    uint16_t regs[13] = {};  // AF BC DE HL AF' BC' DE' HL' IX IY SP PC MEMPTR
    unsigned I = 0, R = 0, IFF1 = 0, IFF2 = 0, IM = 0, halted = 0;
    uint32_t tstates = 0;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> memory;
};

struct FuseCase {
    std::string name;
    FuseState in;
    FuseState out;
    std::vector<FuseEvent> events;
};

// Vectors that differ only because of this machine's own Z80 rules, and how they are taken.
// Vectors stopped in the middle of a repeating block instruction. They predate the finding that the
// chip rebuilds F when it goes round again (Y and X from PC, and for INIR/INDR/OTIR/OTDR also P/V
// and H), which our core does; everything but F is still compared. The rebuilt flags are covered by
// the edge-case table.
const std::set<std::string> kRepeatFlagsPredated = {"edb2_1", "edb3_1", "edb9_2", "edbb_1"};

// Vectors stopped while INIR, INDR, OTIR or OTDR repeats. They also predate the finding that the
// chip then leaves MEMPTR at the instruction's address + 1, as LDIR and CPIR do; MEMPTR is expected
// so (the final PC + 1), everything else as FUSE has it.
const std::set<std::string> kRepeatMemptrPredated = {"edb2_1", "edb3_1", "edba_1", "edbb_1"};

std::string DataDir()
{
    return PELLORAN_TESTDATA_DIR "/fuse/";
}

bool ReadRegisterLines(std::istream& in, FuseState& s)
{
    for (auto& reg : s.regs) {
        std::string word;
        if (!(in >> word))
            return false;
        reg = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
    }
    std::string i, r;
    if (!(in >> i >> r >> s.IFF1 >> s.IFF2 >> s.IM >> s.halted >> s.tstates))
        return false;
    s.I = std::stoul(i, nullptr, 16);
    s.R = std::stoul(r, nullptr, 16);
    return true;
}

/// Memory blocks "addr b1 b2 ... -1" until a line that is "-1" alone (input) or blank (expected).
void ReadMemoryLines(std::istream& in, FuseState& s, bool input)
{
    std::string line;
    std::getline(in, line);  // rest of the register line
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word)) {
            if (input)
                continue;
            return;
        }
        if (word == "-1")
            return;
        std::pair<uint16_t, std::vector<uint8_t>> block;
        block.first = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
        while (ls >> word && word != "-1")
            block.second.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        s.memory.push_back(block);
    }
}

struct FuseData {
    std::vector<FuseCase> cases;
    std::string missing;  // the file that could not be read
};

const FuseData& LoadFuse()
{
    static FuseData data = [] {
        FuseData d;
        std::ifstream in(DataDir() + "tests.in");
        std::ifstream exp(DataDir() + "tests.expected");
        if (!in) {
            d.missing = DataDir() + "tests.in";
            return d;
        }
        if (!exp) {
            d.missing = DataDir() + "tests.expected";
            return d;
        }
        std::map<std::string, size_t> index;
        std::string name;
        while (in >> name) {
            FuseCase c;
            c.name = name;
            if (!ReadRegisterLines(in, c.in))
                break;
            ReadMemoryLines(in, c.in, true);
            index[name] = d.cases.size();
            d.cases.push_back(std::move(c));
        }
        std::string line;
        while (std::getline(exp, line)) {
            if (line.empty())
                continue;
            auto it = index.find(line);
            if (it == index.end())
                continue;
            FuseCase& c = d.cases[it->second];
            // Event lines are indented; the register line is not.
            while (exp.peek() == ' ') {
                std::getline(exp, line);
                std::istringstream ls(line);
                FuseEvent e;
                std::string addr, value;
                ls >> e.time >> e.type >> addr;
                e.address = static_cast<uint16_t>(std::stoul(addr, nullptr, 16));
                e.value = (ls >> value) ? static_cast<int>(std::stoul(value, nullptr, 16)) : -1;
                c.events.push_back(e);
            }
            ReadRegisterLines(exp, c.out);
            ReadMemoryLines(exp, c.out, false);
        }
        return d;
    }();
    return data;
}

std::vector<std::string> CaseNames()
{
    const FuseData& d = LoadFuse();
    std::vector<std::string> names;
    for (const FuseCase& c : d.cases)
        names.push_back(c.name);
    if (names.empty())
        names.push_back("missing_data");
    return names;
}

const char* KindName(Z80BusEventKind k)
{
    switch (k) {
    case Z80BusEventKind::MemRead: return "MR";
    case Z80BusEventKind::MemWrite: return "MW";
    case Z80BusEventKind::PortRead: return "PR";
    case Z80BusEventKind::PortWrite: return "PW";
    case Z80BusEventKind::Peek: return "peek";
    case Z80BusEventKind::SkippedRead: return "skipped read";
    }
    return "?";
}

struct Access {
    uint32_t time;
    std::string type;
    uint16_t address;
    int value;  // -1: not compared
};

std::string Describe(const Access& a)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u %s %04X %02X", a.time, a.type.c_str(), a.address, a.value & 0xFF);
    return buf;
}

/// Our log in FUSE's terms, under the allowances described at the top of this file.
std::vector<Access> OurAccesses(const Z80BusLog& log)
{
    std::vector<Access> out;
    for (size_t i = 0; i < log.count; ++i) {
        const Z80BusEvent& e = log.events[i];
        Access a{e.tstate, KindName(e.kind), e.address, e.value};
        switch (e.kind) {
        case Z80BusEventKind::PortRead:
        case Z80BusEventKind::PortWrite:
            a.time -= 3;
            break;
        case Z80BusEventKind::Peek:
            a.type = "MR";
            break;
        case Z80BusEventKind::SkippedRead:
            continue;
        default:
            break;
        }
        const bool refetch = i + 1 < log.count && log.events[i + 1].kind == e.kind &&
                             log.events[i + 1].address == e.address && log.events[i + 1].tstate == e.tstate;
        if (!refetch)
            out.push_back(a);
    }
    return out;
}

bool Same(const Access& ours, const Access& theirs, uint32_t time)
{
    return ours.type == theirs.type && ours.address == theirs.address && ours.time == time &&
           (ours.value < 0 || ours.value == theirs.value);
}

class FuseVectors : public ::testing::TestWithParam<std::string> {};

TEST_P(FuseVectors, Matches)
{
    const FuseData& data = LoadFuse();
    if (!data.missing.empty())
        GTEST_SKIP() << "FUSE test data missing: " << data.missing;
    const FuseCase* found = nullptr;
    for (const FuseCase& c : data.cases)
        if (c.name == GetParam())
            found = &c;
    ASSERT_NE(found, nullptr);
    const FuseCase& c = *found;

    BuildFlagTables();
    static const uint8_t kFill[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    for (unsigned a = 0; a < 0x10000; ++a)
        g_testRam[a] = kFill[a & 3];
    for (const auto& [addr, bytes] : c.in.memory)
        for (size_t i = 0; i < bytes.size(); ++i)
            g_testRam[(addr + i) & 0xFFFF] = bytes[i];
    std::vector<uint8_t> expectedRam(g_testRam, g_testRam + 0x10000);
    for (const auto& [addr, bytes] : c.out.memory)
        for (size_t i = 0; i < bytes.size(); ++i)
            expectedRam[(addr + i) & 0xFFFF] = bytes[i];

    Z80Registers& r = g_z80Regs;
    r = Z80Registers{};
    Z80Pair* pairs[] = {&r.AF, &r.BC, &r.DE, &r.HL, &r.AF_, &r.BC_, &r.DE_, &r.HL_, &r.IX, &r.IY};
    for (int i = 0; i < 10; ++i)
        pairs[i]->w = c.in.regs[i];
    r.SP = c.in.regs[10];
    r.PC = c.in.regs[11];
    r.WZ.w = c.in.regs[12];
    r.I = static_cast<uint8_t>(c.in.I);
    r.R = r.R7 = static_cast<uint8_t>(c.in.R);
    r.IFF1 = static_cast<uint8_t>(c.in.IFF1);
    r.IFF2 = static_cast<uint8_t>(c.in.IFF2);
    r.IM = static_cast<uint8_t>(c.in.IM);
    r.halted = static_cast<uint8_t>(c.in.halted);

    static Z80BusLog log;
    log.count = log.dropped = 0;
    g_testBusLog = &log;
    g_testPortRead = nullptr;
    g_testPortWrite = nullptr;
    g_tstate = 0;
    for (int guard = 0; g_tstate < c.in.tstates && guard < 100000; ++guard)
        TestBusExecuteInstruction();
    g_testBusLog = nullptr;

    const uint16_t expectedPc = c.out.regs[11];
    const char* names[] = {"AF", "BC", "DE", "HL", "AF'", "BC'", "DE'", "HL'", "IX", "IY", "SP", "PC", "MEMPTR"};
    const uint16_t got[] = {r.AF.w,  r.BC.w,  r.DE.w, r.HL.w, r.AF_.w, r.BC_.w, r.DE_.w,
                            r.HL_.w, r.IX.w,  r.IY.w, r.SP,   r.PC,    r.WZ.w};
    for (int i = 0; i < 13; ++i) {
        if (i == 0 && kRepeatFlagsPredated.count(c.name))
            EXPECT_EQ(got[i] >> 8, c.out.regs[i] >> 8) << "A";
        else if (i == 11)
            EXPECT_EQ(got[i], expectedPc) << "PC";
        else if (i == 12 && kRepeatMemptrPredated.count(c.name))
            EXPECT_EQ(got[i], static_cast<uint16_t>(expectedPc + 1)) << "MEMPTR while repeating";
        else
            EXPECT_EQ(got[i], c.out.regs[i]) << names[i];
    }
    EXPECT_EQ(r.I, c.out.I) << "I";
    EXPECT_EQ((r.R & 0x7F) | (r.R7 & 0x80), static_cast<int>(c.out.R)) << "R";
    EXPECT_EQ(r.IFF1, c.out.IFF1) << "IFF1";
    EXPECT_EQ(r.IFF2, c.out.IFF2) << "IFF2";
    EXPECT_EQ(r.IM, c.out.IM) << "IM";
    EXPECT_EQ(r.halted, c.out.halted) << "halted";
    EXPECT_EQ(g_tstate, c.out.tstates) << "T-states";
    for (unsigned a = 0; a < 0x10000; ++a)
        if (g_testRam[a] != expectedRam[a]) {
            ADD_FAILURE() << "memory at " << std::hex << a << ": " << int(g_testRam[a]) << ", expected "
                          << int(expectedRam[a]);
            break;
        }

    std::vector<Access> theirs;
    for (const FuseEvent& e : c.events)
        if (e.type != "MC" && e.type != "PC")
            theirs.push_back({e.time, e.type, e.address, e.value});
    const std::vector<Access> ours = OurAccesses(log);
    ASSERT_EQ(log.dropped, 0u);
    size_t i = 0;
    while (i < ours.size() && i < theirs.size()) {
        if (Same(ours[i], theirs[i], theirs[i].time)) {
            ++i;
            continue;
        }
        // A 16-bit pair in the other byte order.
        if (i + 1 < ours.size() && i + 1 < theirs.size() && theirs[i].type == theirs[i + 1].type &&
            (theirs[i].type == "MR" || theirs[i].type == "MW") &&
            (static_cast<uint16_t>(theirs[i].address + 1) == theirs[i + 1].address ||
             static_cast<uint16_t>(theirs[i + 1].address + 1) == theirs[i].address) &&
            Same(ours[i], theirs[i + 1], theirs[i].time) && Same(ours[i + 1], theirs[i], theirs[i + 1].time)) {
            i += 2;
            continue;
        }
        break;
    }
    if (i < ours.size() || i < theirs.size()) {
        std::string msg = "bus events differ at " + std::to_string(i) + "\n ours:";
        for (const Access& a : ours)
            msg += "\n  " + Describe(a);
        msg += "\n FUSE:";
        for (const Access& a : theirs)
            msg += "\n  " + Describe(a);
        ADD_FAILURE() << msg;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuse, FuseVectors, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
