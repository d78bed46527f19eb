// The disassembler against independent references: our assembler (every text assembles back to
// the same bytes) and Debian's z80dasm (same lengths, same texts after mapping the syntax), and
// the label table against the real system ROM.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/asm_test_support.h"
#include "assembler/asm_tools.h"
#include "base/options.h"
#include "debugger/disasm_fixture.h"
#include "debugger/disassembler.h"
#include "debugger/labels.h"

namespace {

using dbgtest::PagedImage;

// Decodes a generated list of instruction forms and holds the texts and lengths against two
// outside judges, then checks label names over a whole ROM. AllForms lays the forms out back to
// back from an origin and keeps the bytes and text of each. The round trip feeds the texts to the
// assembler and compares the memory it fills; the z80dasm test writes the bytes to a file, parses
// the listing and compares it after both texts are brought to one spelling. Both rely on the forms
// being contiguous, because addresses are rebuilt by adding up byte counts.
struct Form {
    std::vector<uint8_t> bytes;  // the instruction, operands included
    std::string text;
};

// Judges by the text alone. The last test finds the rotate-and-copy forms: "LD    B,RLC (IX+#05)"
// has its " (I" at index 11, whereas in "LD    (IX-#01),#80" that blank is at index 5, before the
// search starts at 6, so the ordinary load is not caught.
bool Undocumented(const std::string& t)
{
    return t.find('*') != std::string::npos || t.find("IXH") != std::string::npos || t.find("IXL") != std::string::npos ||
           t.find("IYH") != std::string::npos || t.find("IYL") != std::string::npos || t.rfind("SLL", 0) == 0 ||
           t.find("DEFB") != std::string::npos || (t.rfind("LD    ", 0) == 0 && t.find(" (I", 6) != std::string::npos);
}

/// Every opcode of every table at consecutive addresses from `origin`, each followed by the
/// operand bytes it takes. `documentedOnly` leaves out the forms that only some tools name.
std::vector<Form> AllForms(uint32_t origin, bool documentedOnly)
{
    std::vector<std::vector<uint8_t>> heads;
    // The four prefix bytes are left out here because they open tables of their own, which the
    // loops below add.
    for (int op = 0; op < 256; ++op)
        if (op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD)
            heads.push_back({static_cast<uint8_t>(op)});
    for (int op = 0; op < 256; ++op)
        heads.push_back({0xCB, static_cast<uint8_t>(op)});
    for (int op = 0; op < 256; ++op)
        heads.push_back({0xED, static_cast<uint8_t>(op)});
    for (uint8_t prefix : {0xDD, 0xFD}) {
        for (int op = 0; op < 256; ++op)
            if (op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD)
                heads.push_back({prefix, static_cast<uint8_t>(op)});
        // In this table the displacement comes before the opcode, so the head is already the whole
        // instruction and gets no operand bytes below.
        for (int op = 0; op < 256; ++op)
            heads.push_back({prefix, 0xCB, 0x85, static_cast<uint8_t>(op)});
    }
    std::vector<Form> forms;
    uint32_t address = origin;
    PagedImage image;
    // A form that is skipped does not move the address, so the next head is written over it and
    // the kept forms stay without gaps. Each is decoded at its final address because the text of a
    // relative jump depends on it.
    for (const auto& head : heads) {
        std::vector<uint8_t> bytes = head;
        // Operands: a negative displacement, then an immediate, then a word's high byte.
        if (head.size() < 3)
            bytes.insert(bytes.end(), {0x85, 0x34, 0x12});
        // Three operand bytes are always enough to decode from; the decoded length then cuts off
        // the surplus. Opcode 01 is stored as 01 85 34 12, decodes as a three-byte load of #3485
        // and keeps 01 85 34.
        image.Put(address, bytes);
        const DecodedInstruction d = image.Decode(address);
        bytes.resize(d.length);
        // Zero for the other tables, which is harmless since the test below also asks for the ED
        // prefix.
        const uint8_t op = head[0] == 0xED ? head[1] : 0;
        // ED's duplicate rows and its HL-pair load forms are named by few tools.
        const bool edDuplicate =
            head[0] == 0xED && ((op & 0xC7) == 0x44 ? op != 0x44
                                : (op & 0xC7) == 0x45 ? op != 0x45 && op != 0x4D
                                : (op & 0xC7) == 0x46 ? op != 0x46 && op != 0x56 && op != 0x5E
                                : op == 0x63 || op == 0x6B || op == 0x70 || op == 0x71 || op == 0x77 || op == 0x7F);
        // A prefix that changes nothing is a lone prefix to other tools.
        const bool idlePrefix = (head[0] == 0xDD || head[0] == 0xFD) &&
                                std::string(d.text).find(head[0] == 0xDD ? "IX" : "IY") == std::string::npos;
        // Tested on the opcode because the text does not always show it: DD CB 05 78 reads "BIT
        // 7,(IX+#05)", with no register named, although its low three bits are 0 and not 6.
        const bool indexedBitCopy = head.size() == 4 && (head[3] & 7) != 6;
        if (documentedOnly && (Undocumented(d.text) || edDuplicate || idlePrefix || indexedBitCopy))
            continue;
        forms.push_back({bytes, d.text});
        address += d.length;
    }
    return forms;
}

// ---- Round trip through our assembler --------------------------------------------------------

class DisasmRoundTrip : public asmtest::AsmTest {};

TEST_F(DisasmRoundTrip, EveryDocumentedFormAssemblesToItsBytes)
{
    const uint32_t origin = 0x4000;
    const std::vector<Form> forms = AllForms(origin, true);
    std::vector<std::string> lines = {"  ORG #4000"};
    std::vector<uint8_t> expected;
    for (const Form& f : forms) {
        lines.push_back("  " + f.text);
        expected.insert(expected.end(), f.bytes.begin(), f.bytes.end());
    }
    lines.push_back("  END");
    std::string source;
    for (const std::string& l : lines)
        source += l + "\r\n";
    Build(source);
    for (const asmtest::ErrorRecord& e : Errors()) {
        const int index = e.line - 2;  // line 1 is the ORG
        ADD_FAILURE() << "line " << e.line << " \"" << (index >= 0 && index < int(forms.size()) ? forms[index].text : "?")
                      << "\": " << g_asmErrorMessages[e.code];
    }
    // Stops here on any error, since a line that produced no bytes would shift everything after it
    // and make the comparison below meaningless.
    ASSERT_TRUE(Errors().empty());
    const std::vector<uint8_t> written = Memory(origin, expected.size());
    size_t offset = 0;
    // Walks the memory form by form instead of comparing two blocks, so that a mismatch names the
    // instruction and the byte within it.
    for (const Form& f : forms) {
        for (size_t i = 0; i < f.bytes.size(); ++i)
            EXPECT_EQ(written[offset + i], f.bytes[i]) << f.text << " byte " << i;
        offset += f.bytes.size();
    }
}

// ---- Debian's z80dasm ------------------------------------------------------------------------

/// Turns "0123h", "38h" and plain decimals into one spelling; "$+n" becomes an absolute target.
std::string NormaliseNumbers(const std::string& text, uint32_t address)
{
    // Every operand number ends up as hex in angle brackets without leading zeros, so "#05", "05h"
    // and "5" all become "<5>". The sign of a displacement is an ordinary character and is copied
    // through.
    std::string out;
    size_t i = 0;
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < text.size()) {
        const char c = text[i];
        // The offset counts from the start of the instruction, and the mask wraps it to 16 bits:
        // "$+5" at 0x4002 becomes "<4007>".
        if (c == '$' && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
            size_t j = i + 2;
            int n = 0;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                n = n * 10 + (text[j++] - '0');
            const uint32_t target = (address + (text[i + 1] == '+' ? n : -n)) & 0xFFFF;
            char buf[16];
            std::snprintf(buf, sizeof buf, "<%X>", target);
            out += buf;
            i = j;
            continue;
        }
        if (c == '#') {
            size_t j = i + 1;
            uint32_t v = 0;
            while (j < text.size() && isHex(text[j]))
                v = v * 16 + std::stoi(std::string(1, text[j++]), nullptr, 16);
            char buf[16];
            std::snprintf(buf, sizeof buf, "<%X>", v);
            out += buf;
            i = j;
            continue;
        }
        // A digit right after a letter or digit belongs to a name and is copied as it stands.
        const bool startsToken = out.empty() || !std::isalnum(static_cast<unsigned char>(out.back()));
        if (startsToken && std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < text.size() && isHex(text[j]))
                ++j;
            uint32_t v;
            // The run of hex digits counts as hex only if an h follows: "38h" gives 0x38.
            // Otherwise the scan starts again from the first digit and takes decimal digits only,
            // so "10" gives "<A>".
            if (j < text.size() && (text[j] == 'h' || text[j] == 'H')) {
                v = static_cast<uint32_t>(std::stoul(text.substr(i, j - i), nullptr, 16));
                ++j;
            } else {
                j = i;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                    ++j;
                v = static_cast<uint32_t>(std::stoul(text.substr(i, j - i)));
            }
            // BIT, SET, RES and IM take a digit that is no number operand.
            if (j < text.size() && text[j] == ',' && out.size() >= 1 && out.back() == ' ' && v < 8 &&
                (out.rfind("BIT ", 0) == 0 || out.rfind("SET ", 0) == 0 || out.rfind("RES ", 0) == 0)) {
                // The bit number stays bare while the operand after it is still converted: "BIT
                // 7,(IX+#05)" becomes "BIT 7,(IX+<5>)".
                out += std::to_string(v);
            } else if (out.rfind("IM ", 0) == 0) {
                out += std::to_string(v);
            } else {
                char buf[16];
                std::snprintf(buf, sizeof buf, "<%X>", v);
                out += buf;
            }
            i = j;
            continue;
        }
        // Upper case goes into the output as it is built, which is what lets the mnemonic tests
        // above work on lower-case input.
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        ++i;
    }
    return out;
}

/// One blank between mnemonic and operands, upper case.
std::string NormaliseSpacing(const std::string& text)
{
    std::string out;
    // A blank is only remembered here and written when another character follows. Leading and
    // trailing blanks therefore vanish and a run shrinks to one: "LD    BC,#1234" becomes "LD
    // BC,#1234".
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

TEST(DisasmReference, DocumentedFormsMatchZ80dasm)
{
    const std::string z80dasm = asmtools::FindProgram("z80dasm");
    if (z80dasm.empty())
        GTEST_SKIP() << "z80dasm is not installed";
    const uint32_t origin = 0x4000;
    const std::vector<Form> forms = AllForms(origin, true);
    const std::string dir = testing::TempDir();
    const std::string bin = dir + "pell_forms.bin", out = dir + "pell_forms.txt";
    {
        // The inner scope closes the stream, so the file is complete on disk before z80dasm opens
        // it.
        std::ofstream f(bin, std::ios::binary);
        for (const Form& form : forms)
            f.write(reinterpret_cast<const char*>(form.bytes.data()), static_cast<std::streamsize>(form.bytes.size()));
    }
    // The origin given to z80dasm equals the one used for AllForms; the rows are matched by
    // address, and relative targets depend on it too.
    ASSERT_EQ(asmtools::RunProgram({z80dasm, "-a", "-t", "-g", "0x4000", bin}, "", out, 60), 0);

    // "\t<text>\t\t;AAAA\tbb bb ..."
    std::map<uint32_t, std::pair<std::string, int>> theirs;  // address -> text, byte count
    std::ifstream in(out);
    std::string line;
    // Takes the text, the four-digit address and the byte column. Lines without an address comment
    // and bytes do not match and are passed over.
    const std::regex row(R"(^\t(.*?)\t+;([0-9a-f]{4})\t((?:[0-9a-f]{2} )+))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, row))
            continue;
        const uint32_t a = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
        // Each byte takes two digits and a blank, so a column of 9 characters stands for 3 bytes.
        theirs[a] = {m[1], static_cast<int>(m[3].length() / 3)};
    }
    std::remove(bin.c_str());
    std::remove(out.c_str());

    uint32_t address = origin;
    int compared = 0;
    for (const Form& f : forms) {
        auto it = theirs.find(address);
        if (it == theirs.end()) {
            // Ends the loop because a row missing at this address means that the two listings have
            // lost step, and every later form would fail as well.
            ADD_FAILURE() << "z80dasm has no line at " << std::hex << address << " (" << f.text << ")";
            break;
        }
        const std::string& their = it->second.first;
        EXPECT_EQ(it->second.second, int(f.bytes.size())) << f.text << " / " << their;
        // A defb row means z80dasm took the bytes for data, so there would be no instruction to
        // compare with.
        EXPECT_EQ(their.rfind("defb", 0), std::string::npos) << f.text << " / " << their;
        EXPECT_EQ(NormaliseNumbers(NormaliseSpacing(f.text), address), NormaliseNumbers(NormaliseSpacing(their), address))
            << "at " << std::hex << address;
        address += static_cast<uint32_t>(f.bytes.size());
        ++compared;
    }
    EXPECT_GT(compared, 600);  // the set is not empty by mistake
}

// ---- The real system ROM ----------------------------------------------------------------------

std::vector<uint8_t> ReadRom(const std::string& name)
{
    std::ifstream in(std::string(PELLORAN_TESTDATA_DIR) + "/roms/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Disassembled with ROM labels, every CALL and JP into a labelled address shows the label's name.
TEST(DisasmRom, CallsIntoLabelledRoutinesShowTheirNames)
{
    const std::vector<uint8_t> rom = ReadRom("aquariusS2.rom");
    // ReadRom returns an empty vector for a file it cannot open, so a missing ROM ends in this
    // skip too.
    if (rom.size() != 8192)
        GTEST_SKIP() << "missing " << PELLORAN_TESTDATA_DIR << "/roms/aquariusS2.rom";
    PagedImage image;
    image.Put(0, rom);
    std::map<uint16_t, std::string> first;
    // Runs from the last row to the first so that, where rows share an address, the first one is
    // written last and wins.
    for (int i = kRomLabelCount - 1; i >= 0; --i)
        first[static_cast<uint16_t>(std::stoul(g_romLabels[i].address, nullptr, 16))] = g_romLabels[i].name;

    opt_dis_rom = 1;
    std::set<uint16_t> referenced;
    int named = 0;
    // A linear pass that also decodes tables as if they were code; it advances by the decoded
    // length.
    for (uint32_t a = 0; a < 0x2000;) {
        const DecodedInstruction d = image.Decode(a);
        const uint8_t op = static_cast<uint8_t>(d.bytes[0]);
        // The masks cover the conditional forms: 0xEC & 0xC7 is 0xC4, a CALL, and 0xDA & 0xC7 is
        // 0xC2, a JP. Prefixed instructions are excluded.
        const bool absolute = d.prefix < 0 && (op == 0xCD || op == 0xC3 || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC2);
        if (absolute) {
            // The low byte comes first: 34 12 in memory is 0x1234.
            const uint16_t target = static_cast<uint16_t>(d.bytes[2] << 8 | d.bytes[1]);
            auto it = first.find(target);
            if (it != first.end()) {
                EXPECT_NE(std::string(d.text).find(it->second), std::string::npos) << d.text;
                referenced.insert(target);
                ++named;
            }
        }
        a += d.length;
    }
    opt_dis_rom = 0;
    // Guards against a pass in which no target matched a label and nothing was checked.
    EXPECT_GT(named, 50);
    // Rows no CALL or JP of this linear pass reaches (tables, RST targets, fall-through entry
    // points, or addresses that disagree with the ROM); listed for the reader.
    std::string unreached;
    for (const auto& [address, name] : first)
        if (!referenced.count(address) && address >= 0x40 && address < 0x2000)
            unreached += name + " ";
    RecordProperty("unreached_rom_labels", unreached);
    std::cout << "ROM labels no CALL/JP reaches: " << unreached << "\n";
}

}  // namespace
