// An independent check: a source holding every documented instruction form with edge operands
// is assembled by us and by Debian's pasmo and z80asm and compared byte for byte; z80dasm's
// disassembly of our bytes must give back each form. A missing tool skips its part.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "asm_test_support.h"
#include "asm_tools.h"

namespace asmtest {
namespace {

// Generates one list of Z80 instruction forms and uses it both as a program to assemble and as the
// expected disassembly. AllForms makes the list, SourceOf turns it into a source, and the fixture
// writes files to a temporary folder, runs an outside tool there and builds the same source with
// our assembler. Two tests compare our bytes with those of another assembler; the third
// disassembles our bytes and compares the text form by form. That last check pairs entries by
// position, so each form must yield exactly one instruction, in list order.
struct Form {
    std::string source;   // our syntax, upper case, decimal numbers
    std::string disasm;   // what z80dasm prints for it, numbers in decimal
    bool z80asm = true;   // z80asm knows the form
};

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<Form> AllForms()
{
    std::vector<Form> forms;
    // The expected disassembly is the source in lower case; forms that z80dasm words differently
    // are changed or pushed separately further down.
    auto add = [&](const std::string& s) { forms.push_back({s, Lower(s), true}); };
    const char* regs[] = {"B", "C", "D", "E", "H", "L", "A"};
    const char* index[] = {"IX", "IY"};
    // The ends of the signed byte and zero. The sign is part of the string, and zero is written as
    // +0 because the disassembly is compared as text, for example (ix+0).
    const char* disp[] = {"-128", "+0", "+127"};
    const char* n8[] = {"0", "255"};
    const char* n16[] = {"0", "65535"};
    const char* conds[] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
    auto idx = [](const char* x, const char* d) { return std::string("(") + x + d + ")"; };

    // 7 x 7 register pairs. The (HL) forms are added separately because LD (HL),(HL) does not
    // exist; its place in the opcode table is HALT.
    for (const char* r : regs)
        for (const char* s : regs)
            add(std::string("LD ") + r + "," + s);
    for (const char* r : regs) {
        for (const char* n : n8)
            add(std::string("LD ") + r + "," + n);
        add(std::string("LD ") + r + ",(HL)");
        add(std::string("LD (HL),") + r);
        for (const char* x : index)
            for (const char* d : disp) {
                add(std::string("LD ") + r + "," + idx(x, d));
                add("LD " + idx(x, d) + "," + r);
            }
    }
    for (const char* n : n8) {
        add(std::string("LD (HL),") + n);
        for (const char* x : index)
            for (const char* d : disp)
                add("LD " + idx(x, d) + "," + n);
    }
    for (const char* s : {"LD A,(BC)", "LD A,(DE)", "LD (BC),A", "LD (DE),A", "LD A,I", "LD A,R", "LD I,A", "LD R,A",
                          "LD SP,HL", "LD SP,IX", "LD SP,IY"})
        add(s);
    for (const char* nn : n16) {
        add(std::string("LD A,(") + nn + ")");
        add(std::string("LD (") + nn + "),A");
        // The Z80 has two encodings for LD HL,(nn) and for LD (nn),HL, so the byte comparison also
        // checks that we pick the same one as the other assemblers.
        for (const char* p : {"BC", "DE", "HL", "SP", "IX", "IY"}) {
            add(std::string("LD ") + p + "," + nn);
            add(std::string("LD ") + p + ",(" + nn + ")");
            add(std::string("LD (") + nn + ")," + p);
        }
        add(std::string("JP ") + nn);
        add(std::string("CALL ") + nn);
        for (const char* c : conds) {
            add(std::string("JP ") + c + "," + nn);
            add(std::string("CALL ") + c + "," + nn);
        }
    }
    for (const char* p : {"BC", "DE", "HL", "AF", "IX", "IY"}) {
        add(std::string("PUSH ") + p);
        add(std::string("POP ") + p);
    }
    for (const char* s : {"EX DE,HL", "EX AF,AF'", "EXX", "EX (SP),HL", "EX (SP),IX", "EX (SP),IY", "LDI", "LDIR",
                          "LDD", "LDDR", "CPI", "CPIR", "CPD", "CPDR", "DAA", "CPL", "NEG", "CCF", "SCF", "NOP",
                          "HALT", "DI", "EI", "IM 0", "IM 1", "IM 2", "RLCA", "RLA", "RRCA", "RRA", "RLD", "RRD",
                          "JP (HL)", "JP (IX)", "JP (IY)", "RET", "RETI", "RETN", "INI", "INIR", "IND", "INDR",
                          "OUTI", "OTIR", "OUTD", "OTDR"})
        add(s);
    // The strings carry their own separator, since A is written out for ADD, ADC and SBC but not
    // for the other five.
    for (const char* op : {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "}) {
        for (const char* r : regs)
            add(std::string(op) + r);
        add(std::string(op) + "(HL)");
        for (const char* n : n8)
            add(std::string(op) + n);
        for (const char* x : index)
            for (const char* d : disp)
                add(op + idx(x, d));
    }
    for (const char* op : {"INC ", "DEC "}) {
        for (const char* r : regs)
            add(std::string(op) + r);
        add(std::string(op) + "(HL)");
        for (const char* x : index)
            for (const char* d : disp)
                add(op + idx(x, d));
        for (const char* p : {"BC", "DE", "HL", "SP", "IX", "IY"})
            add(std::string(op) + p);
    }
    for (const char* p : {"BC", "DE", "HL", "SP"}) {
        add(std::string("ADD HL,") + p);
        add(std::string("ADC HL,") + p);
        add(std::string("SBC HL,") + p);
    }
    // An index register can be added to itself but not to HL or to the other index register, so
    // the two doubled forms follow one by one.
    for (const char* x : index)
        for (const char* p : {"BC", "DE", "SP"}) {
            add(std::string("ADD ") + x + "," + p);
        }
    add("ADD IX,IX");
    add("ADD IY,IY");
    for (const char* op : {"RLC ", "RL ", "RRC ", "RR ", "SLA ", "SRA ", "SLL ", "SRL "}) {
        // Seven registers, (HL) and six indexed operands make 14 forms for each of the eight
        // shifts.
        std::vector<std::string> operands(std::begin(regs), std::end(regs));
        operands.push_back("(HL)");
        for (const char* x : index)
            for (const char* d : disp)
                operands.push_back(idx(x, d));
        for (const std::string& o : operands) {
            add(op + o);
            // Changes the form that add has just pushed, so nothing may be pushed between the two
            // steps.
            if (std::string(op) == "SLL ") {
                forms.back().z80asm = false;  // z80asm does not know the undocumented SLL
                forms.back().disasm = "sli " + Lower(o);
            }
        }
    }
    for (const char* op : {"BIT ", "SET ", "RES "})
        for (int b = 0; b < 8; ++b) {
            std::string prefix = op + std::to_string(b) + ",";
            for (const char* r : regs)
                add(prefix + r);
            add(prefix + "(HL)");
            for (const char* x : index)
                for (const char* d : disp)
                    add(prefix + idx(x, d));
        }
    for (const char* c : conds)
        add(std::string("RET ") + c);
    // The eight restart addresses are the multiples of 8 from 0 to 56.
    for (int p = 0; p <= 56; p += 8)
        add("RST " + std::to_string(p));
    for (const char* n : n8) {
        add(std::string("IN A,(") + n + ")");
        add(std::string("OUT (") + n + "),A");
    }
    for (const char* r : regs) {
        add(std::string("IN ") + r + ",(C)");
        add(std::string("OUT (C),") + r);
    }
    // Relative jumps to e = -128, 0 and 127, each from a label of its own.
    int label = 0;
    for (const char* jump : {"JR ", "JR NZ,", "JR Z,", "JR NC,", "JR C,", "DJNZ "}) {
        for (int e : {-128, 0, 127}) {
            // A counter keeps the names REL0 to REL17 distinct, because a repeated label is
            // refused.
            std::string name = "REL" + std::to_string(label++);
            // The jump byte e counts from the next instruction and these jumps are two bytes long,
            // so the target is label + e + 2: -126, +2 and +129 for the three values.
            int offset = e + 2;
            // Sign and size are joined separately, otherwise a negative offset would read as
            // REL0+-126.
            std::string target = name + (offset < 0 ? "-" : "+") + std::to_string(std::abs(offset));
            std::string dollar = std::string("$") + (offset < 0 ? "-" : "+") + std::to_string(std::abs(offset));
            // The source is REL0: JR REL0-126 while the expected text is jr $-126, as the
            // disassembly knows no label names.
            forms.push_back({name + ": " + jump + target, Lower(jump) + dollar, true});
        }
    }
    return forms;
}

// Puts one form on each line, starting at 16384, which is the 0x4000 later given to z80dasm. With
// forZ80asm set, forms that tool does not know are left out.
std::string SourceOf(const std::vector<Form>& forms, bool forZ80asm)
{
    std::string out = "\tORG 16384\n";
    for (const Form& f : forms) {
        if (forZ80asm && !f.z80asm)
            continue;
        // A form with a colon starts with its label in the first column. The others get a tab so
        // that the mnemonic is not read as a label.
        out += (f.source.find(':') == std::string::npos ? "\t" : "") + f.source + "\n";
    }
    return out + "\tEND\n";
}

/// The exit status of a tool with its standard output sent to a file; -1 when it could not
/// run or took longer than 30 seconds.
int RunTool(const std::vector<std::string>& args, const std::string& stdoutPath)
{
    return asmtools::RunProgram(args, std::string(), stdoutPath, 30);
}

void WriteAll(const std::string& path, const std::string& text)
{
    // The stream is closed when the statement ends, so a tool started next finds the whole file.
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a temporary folder of its own and the steps that build our bytes and compare
// them.
class Reference : public AsmTest {
protected:
    std::string dir;
    void SetUp() override
    {
        AsmTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/asm_reference-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so each file name used by a test must be in this
        // list. Removing one that was not written just fails, and the result is ignored.
        for (const char* f : {"/src.asm", "/ref.bin", "/ours.bin", "/out.txt"})
            std::remove((dir + f).c_str());
        rmdir(dir.c_str());
        AsmTest::TearDown();
    }
    std::string Ours(const std::string& source)
    {
        Build(source);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
        std::vector<uint8_t> bytes = Written();
        return std::string(bytes.begin(), bytes.end());
    }
    /// The byte offset of the first difference, with the form found there.
    static std::string FirstDifference(const std::string& a, const std::string& b)
    {
        size_t i = 0;
        // When one string is the start of the other, the count stops at the shorter length: sizes
        // 2 and 3 with equal beginnings report offset 2.
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        char text[96];
        std::snprintf(text, sizeof text, "sizes %zu and %zu, first difference at offset %zu", a.size(), b.size(), i);
        return text;
    }
    // Runs the tool and our assembler on the same text and compares the results. Skips and fatal
    // failures in here return only from this helper, so a test should call it as its last step.
    void CompareWith(const std::string& tool, const std::vector<std::string>& args, bool z80asmSyntax)
    {
        std::string path = asmtools::FindProgram(tool);
        if (path.empty())
            GTEST_SKIP() << tool << " is not installed: the comparison with it is skipped";
        std::string source = SourceOf(AllForms(), z80asmSyntax);
        WriteAll(dir + "/src.asm", source);
        std::vector<std::string> argv{path};
        // SRC and BIN stand for the two file paths, so each caller can give the argument order its
        // tool wants; other arguments pass through unchanged.
        for (const std::string& a : args)
            argv.push_back(a == "SRC" ? dir + "/src.asm" : a == "BIN" ? dir + "/ref.bin" : a);
        ASSERT_EQ(RunTool(argv, dir + "/out.txt"), 0) << tool << " refused the source: " << asmtools::ReadWholeFile(dir + "/out.txt");
        std::string theirs = asmtools::ReadWholeFile(dir + "/ref.bin");
        std::string ours = Ours(source);
        // Two empty results would count as equal, so our side must have produced something.
        ASSERT_FALSE(ours.empty());
        // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the failure message;
        // FirstDifference gives the place instead.
        EXPECT_TRUE(ours == theirs) << tool << ": " << FirstDifference(ours, theirs);
    }
};

TEST_F(Reference, SameBytesAsPasmo)
{
    CompareWith("pasmo", {"SRC", "BIN"}, false);
}

TEST_F(Reference, SameBytesAsZ80asm)
{
    // With true the SLL forms are left out of the source, and so out of our bytes too.
    CompareWith("z80asm", {"-o", "BIN", "SRC"}, true);
}

/// z80dasm's text with its hexadecimal numbers (0ffh, 38h) written in decimal.
std::string NormaliseDisassembly(const std::string& text)
{
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // A number starts at a digit that does not follow a letter or digit. Hex numbers beginning
        // with a letter are written with a leading 0, so register names such as a or de are not
        // mistaken for one.
        if (std::isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || !isWord(text[i - 1]))) {
            size_t j = i;
            while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])))
                ++j;
            // The run of hex digits counts only when a closing h ends the word: ld a,0ffh becomes
            // ld a,255, while the 7 in bit 7,b is copied as it stands.
            if (j < text.size() && text[j] == 'h' && (j + 1 == text.size() || !isWord(text[j + 1]))) {
                out += std::to_string(std::stoul(text.substr(i, j - i), nullptr, 16));
                i = j + 1;
                continue;
            }
        }
        // Copies one character. The later digits of a decimal number then follow a word character,
        // so they are not tried as the start of a hex number.
        out += text[i++];
    }
    // Padding before the comment would otherwise spoil the exact text comparison.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

TEST_F(Reference, DisassemblyGivesBackEveryForm)
{
    std::string tool = asmtools::FindProgram("z80dasm");
    if (tool.empty()) {
        GTEST_SKIP() << "z80dasm is not installed: the disassembly check is skipped";
    }
    std::vector<Form> forms = AllForms();
    std::string ours = Ours(SourceOf(forms, false));
    WriteAll(dir + "/ours.bin", ours);
    ASSERT_EQ(RunTool({tool, "-a", "-t", "-g", "0x4000", dir + "/ours.bin"}, dir + "/out.txt"), 0);
    std::stringstream lines(asmtools::ReadWholeFile(dir + "/out.txt"));
    std::vector<std::string> seen;
    std::string line;
    while (std::getline(lines, line)) {
        // Instruction lines start with a tab; blank lines and others are passed over.
        if (line.empty() || line[0] != '\t')
            continue;
        std::vector<std::string> parts;
        std::stringstream fields(line.substr(1));
        std::string part;
        while (std::getline(fields, part, ';'))
            parts.push_back(part);
        // The org line is no instruction and would shift the pairing by one.
        if (parts.empty() || parts[0].rfind("org", 0) == 0)
            continue;
        // A form z80dasm cannot name as an instruction comes as defb with the name as comment.
        std::string instruction = parts.size() >= 3 && parts[0].rfind("defb", 0) == 0 ? parts[1] : parts[0];
        seen.push_back(NormaliseDisassembly(instruction));
    }
    // Fatal, because the loop indexes both lists with the same i and one extra or lost instruction
    // would put the rest out of step.
    ASSERT_EQ(seen.size(), forms.size());
    int mismatches = 0;
    // Stops after ten mismatches so that one systematic difference does not flood the output.
    for (size_t i = 0; i < forms.size() && mismatches < 10; ++i) {
        if (seen[i] != forms[i].disasm) {
            ADD_FAILURE() << forms[i].source << ": z80dasm reads " << seen[i] << ", expected " << forms[i].disasm;
            ++mismatches;
        }
    }
}

}  // namespace
}  // namespace asmtest
