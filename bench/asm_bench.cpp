// Times our assembler's command-line driver against pasmo on the same generated source of
// 100,000 lines (instructions of every family, labels, constants, expressions and data), in
// the same run, and prints both times and their ratio. Both outputs are compared as well.
//
//   asm_bench [runs]      (default 5 runs each; the median counts)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/assembler/asm_tools.h"

// GCC 12 reports string concatenations with a literal on the left as overlapping copies
// (a known false positive of -Wrestrict).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// Size the generated source aims at; it also sizes the buffer reserved in Generate() and is
// printed at the start of the report.
constexpr int kLines = 100000;

/// The generator knows the size of every line it writes, so relative jumps stay in range and
/// the program never leaves the RAM.
class SourceGenerator {
public:
    // Works once per object: the counters and m_out carry on from where they stand, so a second
    // call would append to the first source. The first StartBlock() must come before any Line(),
    // because it sets the address and defines START, which AnyLabel() falls back on.
    std::string Generate()
    {
        m_out.reserve(kLines * 20);
        StartBlock();
        while (m_lines < kLines - 1) {
            // Tested before a line is written, so a block may pass 0xE00 by one line. The longest
            // line takes 9 bytes, so a block ends at most 0xE09 past its start, inside the 0x1000
            // that StartBlock() gives it.
            if (m_pc - m_blockStart > 0xE00)
                StartBlock();
            Line();
        }
        Emit("\tEND");
        return m_out;
    }

private:
    // The fixed seed makes each run of the same build time the same source, so figures from
    // separate runs can be compared.
    std::mt19937 m_rng{12345};
    std::string m_out;
    int m_lines = 0;
    // Address of the next byte, kept in step by StartBlock() and Instruction(). Blank lines,
    // comments and EQU lines leave it alone.
    uint32_t m_pc = 0;
    uint32_t m_blockStart = 0;
    int m_block = 0;
    int m_labelCount = 0;
    int m_constCount = 0;
    // Address of m_lastLabel, meaningful only while that is not -1.
    uint32_t m_lastLabelPc = 0;
    // Newest label of the current block, -1 when it has none yet; the only target a relative jump
    // may take.
    int m_lastLabel = -1;

    // Gives 0 to n-1. n must be above zero, which is why AnyLabel() and PickConst() test their
    // counts first.
    int Rand(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    void Emit(const std::string& line)
    {
        m_out += line;
        m_out += '\n';
        ++m_lines;
    }
    // Pads with zeros to the given digits, so Hex(10, 2) gives "#0A" and Hex(0x4000, 4) gives
    // "#4000".
    std::string Hex(int v, int digits)
    {
        char b[16];
        std::snprintf(b, sizeof b, "#%0*X", digits, v);
        return b;
    }
    std::string Reg() { static const char* r[] = {"B", "C", "D", "E", "H", "L", "A"}; return r[Rand(7)]; }
    std::string Label(int i) { return "LBL" + std::to_string(i); }
    // Picks from labels already numbered, in whatever block, so every reference points backwards
    // or to the line's own label.
    std::string AnyLabel() { return m_labelCount ? Label(Rand(m_labelCount)) : std::string("START"); }
    std::vector<int> m_constValues;  // all below 128, so that twice a constant is still a byte
    // Index into m_constValues, which is also the number in the K name; -1 while no constant
    // exists.
    int PickConst() { return m_constCount ? Rand(m_constCount) : -1; }
    std::string Const()
    {
        int k = PickConst();
        return k < 0 ? std::string("1") : "K" + std::to_string(k);
    }

    void StartBlock()
    {
        // Blocks start at 0x4000, 0x5000 and so on up to 0xE000; the twelfth returns to 0x4000.
        // Later blocks therefore reuse addresses, while label numbers keep counting and names stay
        // unique.
        m_blockStart = 0x4000 + static_cast<uint32_t>(m_block % 11) * 0x1000;
        ++m_block;
        m_pc = m_blockStart;
        Emit("\tORG " + Hex(static_cast<int>(m_pc), 4));
        if (m_block == 1) {
            Emit("START:\tNOP");
            m_pc += 1;
        }
        // The new block may lie far from the old one, so its relative jumps must not reach back to
        // an earlier label.
        m_lastLabel = -1;
    }

    // size must be the exact number of bytes the text assembles to. A wrong figure would shift
    // m_pc and with it the jump distances and block limits worked out from it.
    void Instruction(const std::string& text, uint32_t size, const std::string& label = std::string())
    {
        Emit(label + "\t" + text);
        m_pc += size;
    }

    void Line()
    {
        std::string label;
        // Out of 100 lines about 4 are blank or comments, 3 define constants, 10 carry a label and
        // the rest are plain instructions or data.
        int kind = Rand(100);
        if (kind < 4) {
            Emit(Rand(2) ? "" : "; " + std::to_string(m_lines) + " a comment line");
            return;
        }
        if (kind < 7) {
            std::string name = "K" + std::to_string(m_constCount);
            int base = PickConst();
            int value;
            // A base below 120 plus at most 7 gives 126 at most, which keeps the limit of 128. The
            // base is picked before the new constant is counted, so a constant never refers to
            // itself.
            if (base >= 0 && m_constValues[static_cast<size_t>(base)] < 120 && Rand(3) == 0) {
                int add = Rand(8);
                value = m_constValues[static_cast<size_t>(base)] + add;
                Emit(name + "\tEQU K" + std::to_string(base) + "+" + std::to_string(add));
            } else {
                value = Rand(128);
                Emit(name + "\tEQU " + (Rand(2) ? std::to_string(value) : Hex(value, 2)));
            }
            m_constValues.push_back(value);
            ++m_constCount;
            return;
        }
        // The label is counted before the instruction is chosen, so that instruction may name it,
        // as in a jump to itself.
        if (kind < 17) {
            label = Label(m_labelCount) + ":";
            m_lastLabel = m_labelCount++;
            m_lastLabelPc = m_pc;
        }
        // Cases 0 to 37 and 38 take one value each, and default takes the remaining 39, so all
        // forms are equally likely.
        int form = Rand(40);
        switch (form) {
        case 0: Instruction("LD " + Reg() + "," + Reg(), 1, label); break;
        case 1: Instruction("LD " + Reg() + "," + std::to_string(Rand(256)), 2, label); break;
        case 2: Instruction("LD A," + Const(), 2, label); break;
        case 3: Instruction("LD HL," + AnyLabel(), 3, label); break;
        case 4: Instruction("LD DE," + Hex(Rand(65536), 4), 3, label); break;
        // The highest label lies below 0xEE09, so adding up to 15 still fits 16 bits.
        case 5: Instruction("LD BC," + AnyLabel() + "+" + std::to_string(Rand(16)), 3, label); break;
        case 6: Instruction("LD A,(" + AnyLabel() + ")", 3, label); break;
        case 7: Instruction("LD (" + AnyLabel() + "),HL", 3, label); break;
        // Offsets stop at 127 in both directions, inside the signed byte that holds them.
        case 8: Instruction("LD (IX+" + std::to_string(Rand(128)) + ")," + Reg(), 3, label); break;
        case 9: Instruction("LD (IY-" + std::to_string(Rand(128)) + ")," + std::to_string(Rand(256)), 4, label); break;
        case 10: Instruction("LD " + Reg() + ",(HL)", 1, label); break;
        case 11: Instruction("ADD A," + Reg(), 1, label); break;
        case 12: Instruction("ADC A," + std::to_string(Rand(256)), 2, label); break;
        case 13: Instruction("SUB " + Reg(), 1, label); break;
        case 14: Instruction("SBC HL,DE", 2, label); break;
        case 15: Instruction("ADD HL,BC", 1, label); break;
        case 16: Instruction("AND " + Hex(Rand(256), 2), 2, label); break;
        case 17: Instruction("OR " + Reg(), 1, label); break;
        case 18: Instruction("XOR (IX+" + std::to_string(Rand(128)) + ")", 3, label); break;
        case 19: Instruction("CP " + Const() + "*2", 2, label); break;
        case 20: Instruction("INC " + Reg(), 1, label); break;
        case 21: Instruction("DEC HL", 1, label); break;
        case 22: Instruction(Rand(2) ? "PUSH BC" : "POP AF", 1, label); break;
        case 23: Instruction("PUSH IX", 2, label); break;
        case 24: Instruction("JP NZ," + AnyLabel(), 3, label); break;
        case 25: Instruction("CALL " + AnyLabel(), 3, label); break;
        case 26:
            // A relative jump counts from the end of its 2 bytes. At 99 bytes past the label the
            // offset is -101, within the limit of -128. Without a near label a NOP takes its
            // place.
            if (m_lastLabel >= 0 && m_pc - m_lastLabelPc < 100)
                Instruction((Rand(2) ? "JR Z," : "DJNZ ") + Label(m_lastLabel), 2, label);
            else
                Instruction("NOP", 1, label);
            break;
        case 27: Instruction("BIT " + std::to_string(Rand(8)) + "," + Reg(), 2, label); break;
        case 28: Instruction("SET " + std::to_string(Rand(8)) + ",(HL)", 2, label); break;
        case 29: Instruction("RES " + std::to_string(Rand(8)) + ",(IY+" + std::to_string(Rand(128)) + ")", 4, label); break;
        case 30: Instruction("RLC " + Reg(), 2, label); break;
        case 31: Instruction("SRL A", 2, label); break;
        case 32: Instruction("EX DE,HL", 1, label); break;
        case 33: Instruction(Rand(2) ? "LDIR" : "NEG", 2, label); break;
        case 34: Instruction("IN A,(" + Hex(Rand(256), 2) + ")", 2, label); break;
        case 35: Instruction("OUT (C),A", 2, label); break;
        case 36: Instruction(Rand(2) ? "RET NC" : "RET", 1, label); break;
        case 37: {
            int n = 1 + Rand(8);
            std::string items;
            for (int i = 0; i < n; ++i)
                items += (i ? "," : "") + std::to_string(Rand(256));
            Instruction("DEFB " + items, static_cast<uint32_t>(n), label);
            break;
        }
        case 38: Instruction("DEFW " + AnyLabel() + "," + Hex(Rand(65536), 4), 4, label); break;
        // The number runs from 1000 to 1999, always four digits, so the text is 5 + 4 = 9 bytes.
        default: Instruction("DEFM \"Text " + std::to_string(Rand(1000) + 1000) + "\"", 9, label); break;
        }
    }
};

/// The wall time of a successful run in seconds, or -1 when it failed or ran past a minute.
double TimeRun(const std::vector<std::string>& args, const std::string& workDir)
{
    double seconds = 0;
    return asmtools::RunProgram(args, workDir, std::string(), 60, &seconds) == 0 ? seconds : -1;
}

// Takes a copy, so the caller's order survives the sort. v must not be empty. An even count gives
// the upper of the two middle values: of 4 times, the third smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string SelfDirectory()
{
    char buffer[4096];
    // readlink() writes no terminating zero, so the path is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so Median() has at least one time
    // to work on.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A writable array, because mkdtemp() puts the real folder name over the X's.
    char pattern[] = "/tmp/asm_bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "asm_bench: cannot make a work folder\n");
        return 1;
    }
    std::string dir = pattern;
    std::string source = dir + "/bench.asm";
    {
        // The inner scope closes the stream, so the whole source is written out before an
        // assembler opens it.
        std::ofstream out(source, std::ios::binary);
        out << SourceGenerator().Generate();
    }

    // The driver is built beside the assembler; older trees built it here.
    std::string ours = SelfDirectory() + "/../assembler/asm_cli";
    if (access(ours.c_str(), X_OK) != 0)
        ours = SelfDirectory() + "/asm_cli";
    std::string pasmo = asmtools::FindProgram("pasmo");
    std::printf("source: %d lines\n", kLines);

    std::vector<double> ourTimes, pasmoTimes;
    // Both assemblers run in turn within each round, so a slow spell of the machine tends to touch
    // both sets of times.
    for (int i = 0; i < runs; ++i) {
        double t = TimeRun({ours, "-q", source, dir + "/ours.bin"}, dir);
        if (t < 0) {
            std::fprintf(stderr, "asm_bench: our driver failed on the source\n");
            return 1;
        }
        ourTimes.push_back(t);
        if (!pasmo.empty()) {
            double p = TimeRun({pasmo, source, dir + "/pasmo.bin"}, dir);
            if (p < 0) {
                std::fprintf(stderr, "asm_bench: pasmo failed on the source\n");
                return 1;
            }
            pasmoTimes.push_back(p);
        }
    }
    double our = Median(ourTimes);
    std::printf("ours:  %.1f ms (median of %d)\n", our * 1000, runs);
    // Without pasmo its list of times is empty and must not reach Median().
    if (pasmo.empty()) {
        std::printf("pasmo not found: no ratio\n");
    } else {
        double theirs = Median(pasmoTimes);
        std::printf("pasmo: %.1f ms (median of %d)\n", theirs * 1000, runs);
        // Each round overwrites the same output files, so this compares those of the last round. A
        // difference is printed but leaves the exit status at 0.
        bool same = asmtools::ReadWholeFile(dir + "/ours.bin") == asmtools::ReadWholeFile(dir + "/pasmo.bin");
        std::printf("outputs %s\n", same ? "identical" : "DIFFER");
        // Below 1 means our driver was faster: 50 ms against 100 ms prints 0.500x.
        std::printf("ratio (ours/pasmo): %.3fx\n", our / theirs);
    }

    // One operand naming many labels: its cost must grow with the names, not their square.
    constexpr int kNames = 40000;
    std::string wide;
    for (int i = 0; i < kNames; ++i)
        wide += "L" + std::to_string(i) + "\tEQU 1\n";
    // A balanced sum, so that the evaluator's nesting limit is never near.
    std::function<std::string(int, int)> sum = [&](int lo, int hi) -> std::string {
        // The range is lo up to but not including hi and must hold at least one name. Halving
        // turns sum(0, 3) into (L0+(L1+L2)), and 40,000 names nest only 16 deep.
        if (hi - lo == 1)
            return "L" + std::to_string(lo);
        const int mid = (lo + hi) / 2;
        return "(" + sum(lo, mid) + "+" + sum(mid, hi) + ")";
    };
    // The leading 0+ keeps the operand from starting with a parenthesis, which Z80 syntax reads as
    // a load from memory. Each name is 1, so the sum is 40,000 and fits HL.
    wide += "\tORG #4000\n\tLD HL,0+" + sum(0, kNames) + "\n\tEND\n";
    {
        std::ofstream out(dir + "/wide.asm", std::ios::binary);
        out << wide;
    }
    std::vector<double> wideTimes;
    for (int i = 0; i < runs; ++i) {
        double t = TimeRun({ours, "-q", dir + "/wide.asm", dir + "/wide.bin"}, dir);
        if (t < 0) {
            std::fprintf(stderr, "asm_bench: our driver failed on the wide expression\n");
            return 1;
        }
        wideTimes.push_back(t);
    }
    std::printf("one operand naming %d labels: %.1f ms (median of %d)\n", kNames, Median(wideTimes) * 1000, runs);

    // rmdir() removes only an empty folder, so the files go first. Removing pasmo.bin simply fails
    // when pasmo was not run.
    for (const char* f : {"/bench.asm", "/ours.bin", "/pasmo.bin", "/wide.asm", "/wide.bin"})
        std::remove((dir + f).c_str());
    rmdir(dir.c_str());
    return 0;
}
