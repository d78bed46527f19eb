// Every form of every instruction family against its bytes, and every refusal with its code and
// the pass that finds it.
#include "asm_test_support.h"

namespace asmtest {
namespace {

// Assembles one instruction per case and compares either the exact bytes it produces or the exact
// error it is refused with. The case tables feed two parameterised suites: Encoding puts helper
// labels before the line and LATER after it, then reads memory through Written(), while Refusal
// puts the line second in the source and compares the whole error list. Both use the origin
// 0x4000, on which the expected relative jump distances depend. Two fixed tests at the end check
// that the passes agree on sizes and when jump errors are recorded.
struct EncodingCase {
    const char* line;
    std::vector<uint8_t> bytes;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const EncodingCase& c)
{
    return os << c.line;
}

// Labels the cases may name: FAR at 0x1234, NEAR5 = 5, BIGV = 0x10000, and LATER (= 5)
// defined after the line, so that pass 1 sees it as unknown.
const char* const kLabels = "FAR\tEQU #1234\r\nNEAR5\tEQU 5\r\n";
const char* const kLater = "LATER\tEQU 5\r\n";

class Encoding : public AsmTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encoding, Bytes)
{
    const EncodingCase& c = GetParam();
    // The EQU lines emit nothing and ORG comes right before the case, so the instruction starts at
    // exactly 0x4000 and memory holds its bytes alone.
    Build(std::string(kLabels) + "\tORG #4000\r\n\t" + c.line + "\r\n" + kLater + "\tEND\r\n");
    ASSERT_TRUE(Errors().empty()) << c.line << ": " << ::testing::PrintToString(Errors());
    EXPECT_EQ(Written(), c.bytes) << c.line;
}

// clang-format off
const EncodingCase kOperandless[] = {
    {"NOP", {0x00}}, {"CCF", {0x3F}}, {"CPL", {0x2F}}, {"DAA", {0x27}}, {"DI", {0xF3}},
    {"EI", {0xFB}}, {"HALT", {0x76}}, {"SCF", {0x37}}, {"NEG", {0xED, 0x44}},
    {"IND", {0xED, 0xAA}}, {"INDR", {0xED, 0xBA}}, {"INI", {0xED, 0xA2}}, {"INIR", {0xED, 0xB2}},
    {"OTDR", {0xED, 0xBB}}, {"OTIR", {0xED, 0xB3}}, {"OUTD", {0xED, 0xAB}}, {"OUTI", {0xED, 0xA3}},
    {"RETI", {0xED, 0x4D}}, {"RETN", {0xED, 0x45}},
    {"IM 0", {0xED, 0x46}}, {"IM 1", {0xED, 0x56}}, {"IM 2", {0xED, 0x5E}},
    {"RST 0", {0xC7}}, {"RST 8", {0xCF}}, {"RST #10", {0xD7}}, {"RST #18", {0xDF}},
    {"RST #20", {0xE7}}, {"RST #28", {0xEF}}, {"RST #30", {0xF7}}, {"RST #38", {0xFF}},
    {"nop ; lower case and a comment", {0x00}},
};

// JR and DJNZ distances count from the address after the two-byte instruction, 0x4002 here. JR
// #4081 gives 0x4081 - 0x4002 = 0x7F, the furthest forward, and JR #3F82 gives -128, stored as
// 0x80, the furthest back. $ is the address of the instruction itself, so $+2 gives distance 0.
// CALL (5) is accepted as CALL 5, while JP (5) is among the refusals.
const EncodingCase kJumps[] = {
    {"RET", {0xC9}}, {"RET NZ", {0xC0}}, {"RET Z", {0xC8}}, {"RET NC", {0xD0}}, {"RET C", {0xD8}},
    {"RET PO", {0xE0}}, {"RET PE", {0xE8}}, {"RET P", {0xF0}}, {"RET M", {0xF8}},
    {"JP #1234", {0xC3, 0x34, 0x12}}, {"JP FAR", {0xC3, 0x34, 0x12}}, {"JP 0", {0xC3, 0x00, 0x00}},
    {"JP 65535", {0xC3, 0xFF, 0xFF}}, {"JP NZ,#1234", {0xC2, 0x34, 0x12}}, {"JP Z,FAR", {0xCA, 0x34, 0x12}},
    {"JP NC,FAR", {0xD2, 0x34, 0x12}}, {"JP C,FAR", {0xDA, 0x34, 0x12}}, {"JP PO,FAR", {0xE2, 0x34, 0x12}},
    {"JP PE,FAR", {0xEA, 0x34, 0x12}}, {"JP P,FAR", {0xF2, 0x34, 0x12}}, {"JP M,FAR", {0xFA, 0x34, 0x12}},
    {"JP (HL)", {0xE9}}, {"JP (IX)", {0xDD, 0xE9}}, {"JP (IY)", {0xFD, 0xE9}},
    {"JP LATER", {0xC3, 0x05, 0x00}},
    {"CALL FAR", {0xCD, 0x34, 0x12}}, {"CALL (5)", {0xCD, 0x05, 0x00}}, {"CALL NZ,FAR", {0xC4, 0x34, 0x12}},
    {"CALL Z,FAR", {0xCC, 0x34, 0x12}}, {"CALL M,65535", {0xFC, 0xFF, 0xFF}},
    {"JR #4002", {0x18, 0x00}}, {"JR #4001", {0x18, 0xFF}}, {"JR #3F82", {0x18, 0x80}},
    {"JR #4081", {0x18, 0x7F}}, {"JR $+2", {0x18, 0x00}}, {"JR NZ,#4002", {0x20, 0x00}},
    {"JR Z,#4002", {0x28, 0x00}}, {"JR NC,#4002", {0x30, 0x00}}, {"JR C,#4000", {0x38, 0xFE}},
    {"DJNZ #4000", {0x10, 0xFE}}, {"DJNZ #4081", {0x10, 0x7F}},
};

// IX and IY forms put DD or FD before the opcode, and the signed displacement follows it as two's
// complement: (IY-5) stores 256 - 5 = 0xFB. In LD (IX+5),#12 the displacement comes before the
// immediate value. Lower case survives in LD A,'x', which gives 0x78, while CP 'x' in the next
// table gives 0x58.
const EncodingCase kLoads[] = {
    {"LD A,B", {0x78}}, {"LD B,C", {0x41}}, {"LD H,L", {0x65}}, {"LD A,A", {0x7F}}, {"LD E,D", {0x5A}},
    {"LD A,5", {0x3E, 0x05}}, {"LD L,255", {0x2E, 0xFF}}, {"LD A,'x'", {0x3E, 0x78}},
    {"LD A,' '", {0x3E, 0x20}}, {"LD B,NEAR5", {0x06, 0x05}}, {"LD A,LATER", {0x3E, 0x05}},
    {"LD A,(HL)", {0x7E}}, {"LD B,(HL)", {0x46}}, {"LD (HL),A", {0x77}}, {"LD (HL),E", {0x73}},
    {"LD (HL),#12", {0x36, 0x12}},
    {"LD H,(IX+5)", {0xDD, 0x66, 0x05}}, {"LD A,(IY-1)", {0xFD, 0x7E, 0xFF}},
    {"LD A,(IX+127)", {0xDD, 0x7E, 0x7F}}, {"LD A,(IX-128)", {0xDD, 0x7E, 0x80}},
    {"LD A,(IX-0)", {0xDD, 0x7E, 0x00}}, {"LD A,(IX + 5)", {0xDD, 0x7E, 0x05}},
    {"LD (IY-5),L", {0xFD, 0x75, 0xFB}}, {"LD (IX+NEAR5),A", {0xDD, 0x77, 0x05}},
    {"LD (IX+5),#12", {0xDD, 0x36, 0x05, 0x12}}, {"LD (IX-128),0", {0xDD, 0x36, 0x80, 0x00}},
    {"LD A,(BC)", {0x0A}}, {"LD A,(DE)", {0x1A}}, {"LD (BC),A", {0x02}}, {"LD (DE),A", {0x12}},
    {"LD A,(#1234)", {0x3A, 0x34, 0x12}}, {"LD (FAR),A", {0x32, 0x34, 0x12}},
    {"LD A,I", {0xED, 0x57}}, {"LD A,R", {0xED, 0x5F}}, {"LD I,A", {0xED, 0x47}}, {"LD R,A", {0xED, 0x4F}},
    {"LD BC,65535", {0x01, 0xFF, 0xFF}}, {"LD DE,0", {0x11, 0x00, 0x00}}, {"LD HL,FAR", {0x21, 0x34, 0x12}},
    {"LD SP,#FFFF", {0x31, 0xFF, 0xFF}}, {"LD IX,FAR", {0xDD, 0x21, 0x34, 0x12}},
    {"LD IY,1", {0xFD, 0x21, 0x01, 0x00}},
    {"LD HL,(#1234)", {0x2A, 0x34, 0x12}}, {"LD BC,(FAR)", {0xED, 0x4B, 0x34, 0x12}},
    {"LD DE,(#1234)", {0xED, 0x5B, 0x34, 0x12}}, {"LD SP,(FAR)", {0xED, 0x7B, 0x34, 0x12}},
    {"LD IX,(FAR)", {0xDD, 0x2A, 0x34, 0x12}}, {"LD IY,(FAR)", {0xFD, 0x2A, 0x34, 0x12}},
    {"LD (FAR),HL", {0x22, 0x34, 0x12}}, {"LD (FAR),BC", {0xED, 0x43, 0x34, 0x12}},
    {"LD (FAR),DE", {0xED, 0x53, 0x34, 0x12}}, {"LD (#1234),SP", {0xED, 0x73, 0x34, 0x12}},
    {"LD (FAR),IX", {0xDD, 0x22, 0x34, 0x12}}, {"LD (#1234),IY", {0xFD, 0x22, 0x34, 0x12}},
    {"LD SP,HL", {0xF9}}, {"LD SP,IX", {0xDD, 0xF9}}, {"LD SP,IY", {0xFD, 0xF9}},
    {"LD A, B", {0x78}}, {"ld a, b", {0x78}},
};

// The accumulator may be left out, so ADD B and ADD A,B both give 0x80. ADD IX,IX reuses the ADD
// HL,HL opcode 0x29 behind the DD prefix, so HL itself cannot be named there and ADD IX,HL is
// among the refusals.
const EncodingCase kArithmetic[] = {
    {"ADD A,B", {0x80}}, {"ADD B", {0x80}}, {"ADD A,(HL)", {0x86}}, {"ADD (HL)", {0x86}},
    {"ADD A,(IX+5)", {0xDD, 0x86, 0x05}}, {"ADD (IY-1)", {0xFD, 0x86, 0xFF}}, {"ADD A,5", {0xC6, 0x05}},
    {"ADD A, B", {0x80}}, {"ADD 255", {0xC6, 0xFF}},
    {"ADC A,C", {0x89}}, {"ADC A,(HL)", {0x8E}}, {"ADC A,(IX+1)", {0xDD, 0x8E, 0x01}}, {"ADC A,1", {0xCE, 0x01}},
    {"SUB D", {0x92}}, {"SUB A,5", {0xD6, 0x05}}, {"SUB (HL)", {0x96}}, {"SUB (IY+2)", {0xFD, 0x96, 0x02}},
    {"SBC A,E", {0x9B}}, {"SBC A,(HL)", {0x9E}}, {"SBC A,255", {0xDE, 0xFF}}, {"SBC (IX-2)", {0xDD, 0x9E, 0xFE}},
    {"ADD HL,BC", {0x09}}, {"ADD HL,DE", {0x19}}, {"ADD HL,HL", {0x29}}, {"ADD HL,SP", {0x39}},
    {"ADD IX,BC", {0xDD, 0x09}}, {"ADD IX,DE", {0xDD, 0x19}}, {"ADD IX,IX", {0xDD, 0x29}},
    {"ADD IX,SP", {0xDD, 0x39}}, {"ADD IY,DE", {0xFD, 0x19}}, {"ADD IY,IY", {0xFD, 0x29}},
    {"ADC HL,BC", {0xED, 0x4A}}, {"ADC HL,HL", {0xED, 0x6A}}, {"ADC HL,SP", {0xED, 0x7A}},
    {"SBC HL,DE", {0xED, 0x52}}, {"SBC HL,SP", {0xED, 0x72}},
    {"AND B", {0xA0}}, {"AND (HL)", {0xA6}}, {"AND (IX+5)", {0xDD, 0xA6, 0x05}}, {"AND #0F", {0xE6, 0x0F}},
    {"AND 7", {0xE6, 0x07}}, {"AND 10", {0xE6, 0x0A}},
    {"XOR A", {0xAF}}, {"XOR (HL)", {0xAE}}, {"XOR 255", {0xEE, 0xFF}}, {"XOR (IY+0)", {0xFD, 0xAE, 0x00}},
    {"OR C", {0xB1}}, {"OR (HL)", {0xB6}}, {"OR 0", {0xF6, 0x00}}, {"OR (IX-128)", {0xDD, 0xB6, 0x80}},
    {"CP L", {0xBD}}, {"CP (HL)", {0xBE}}, {"CP (IY-1)", {0xFD, 0xBE, 0xFF}}, {"CP 'x'", {0xFE, 0x58}},
    {"CP NEAR5", {0xFE, 0x05}},
    {"INC A", {0x3C}}, {"INC B", {0x04}}, {"INC (HL)", {0x34}}, {"INC (IX+5)", {0xDD, 0x34, 0x05}},
    {"INC BC", {0x03}}, {"INC DE", {0x13}}, {"INC HL", {0x23}}, {"INC SP", {0x33}},
    {"INC IX", {0xDD, 0x23}}, {"INC IY", {0xFD, 0x23}},
    {"DEC C", {0x0D}}, {"DEC (HL)", {0x35}}, {"DEC (IY-3)", {0xFD, 0x35, 0xFD}}, {"DEC BC", {0x0B}},
    {"DEC SP", {0x3B}}, {"DEC IX", {0xDD, 0x2B}}, {"DEC IY", {0xFD, 0x2B}},
};

// Bit opcodes are a base plus eight times the bit number plus the register code, with 6 for (HL):
// BIT 3,(HL) is 0x40 + 3 * 8 + 6 = 0x5E. Indexed forms place the displacement between CB and the
// opcode, so SET 7,(IY-1) is FD CB FF FE. RRD takes an optional (HL), but RLD (HL) is refused.
const EncodingCase kStackRotateBit[] = {
    {"PUSH BC", {0xC5}}, {"PUSH DE", {0xD5}}, {"PUSH HL", {0xE5}}, {"PUSH AF", {0xF5}},
    {"PUSH IX", {0xDD, 0xE5}}, {"PUSH IY", {0xFD, 0xE5}},
    {"POP BC", {0xC1}}, {"POP DE", {0xD1}}, {"POP HL", {0xE1}}, {"POP AF", {0xF1}},
    {"POP IX", {0xDD, 0xE1}}, {"POP IY", {0xFD, 0xE1}},
    {"RLCA", {0x07}}, {"RRCA", {0x0F}}, {"RLA", {0x17}}, {"RRA", {0x1F}},
    {"RLD", {0xED, 0x6F}}, {"RRD", {0xED, 0x67}}, {"RRD (HL)", {0xED, 0x67}},
    {"RLC B", {0xCB, 0x00}}, {"RRC C", {0xCB, 0x09}}, {"RL D", {0xCB, 0x12}}, {"RR E", {0xCB, 0x1B}},
    {"SLA H", {0xCB, 0x24}}, {"SRA L", {0xCB, 0x2D}}, {"SLL A", {0xCB, 0x37}}, {"SRL A", {0xCB, 0x3F}},
    {"RLC (HL)", {0xCB, 0x06}}, {"SRL (HL)", {0xCB, 0x3E}},
    {"RL (IX+5)", {0xDD, 0xCB, 0x05, 0x16}}, {"RR (IY-128)", {0xFD, 0xCB, 0x80, 0x1E}},
    {"SRA (IX+127)", {0xDD, 0xCB, 0x7F, 0x2E}},
    {"BIT 0,A", {0xCB, 0x47}}, {"BIT 0 ,A", {0xCB, 0x47}}, {"BIT 7,B", {0xCB, 0x78}},
    {"BIT 3,(HL)", {0xCB, 0x5E}}, {"BIT 7,(IX+5)", {0xDD, 0xCB, 0x05, 0x7E}},
    {"SET 3,(HL)", {0xCB, 0xDE}}, {"SET 0,C", {0xCB, 0xC1}}, {"SET 7,(IY-1)", {0xFD, 0xCB, 0xFF, 0xFE}},
    {"RES 1,D", {0xCB, 0x8A}}, {"RES 6,(HL)", {0xCB, 0xB6}}, {"RES 5,(IX+0)", {0xDD, 0xCB, 0x00, 0xAE}},
};

// The apostrophe of AF' must not open a character constant, or the comment after it would no
// longer be recognised. IN with (C) is 0x40 plus eight times the register code: E is 3, which
// gives 0x58.
const EncodingCase kExchangeIo[] = {
    {"EX DE,HL", {0xEB}}, {"EX HL,DE", {0xEB}}, {"EX AF,AF'", {0x08}}, {"EX AF,AF' ; swap", {0x08}},
    {"EX (SP),HL", {0xE3}}, {"EX (SP),IX", {0xDD, 0xE3}}, {"EX (SP),IY", {0xFD, 0xE3}}, {"EXX", {0xD9}},
    {"LDI", {0xED, 0xA0}}, {"LDIR", {0xED, 0xB0}}, {"LDD", {0xED, 0xA8}}, {"LDDR", {0xED, 0xB8}},
    {"CPI", {0xED, 0xA1}}, {"CPIR", {0xED, 0xB1}}, {"CPD", {0xED, 0xA9}}, {"CPDR", {0xED, 0xB9}},
    {"IN A,(#FE)", {0xDB, 0xFE}}, {"IN A,(0)", {0xDB, 0x00}}, {"IN E,(C)", {0xED, 0x58}},
    {"IN B,(C)", {0xED, 0x40}}, {"IN A,(C)", {0xED, 0x78}},
    {"OUT (C),A", {0xED, 0x79}}, {"OUT (C),B", {0xED, 0x41}}, {"OUT (5),A", {0xD3, 0x05}},
    {"OUT (255),A", {0xD3, 0xFF}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Operandless, Encoding, ::testing::ValuesIn(kOperandless));
// The first argument must be unique within the suite, because it prefixes the test names; the same
// TEST_P body runs for each table.
INSTANTIATE_TEST_SUITE_P(Jumps, Encoding, ::testing::ValuesIn(kJumps));
INSTANTIATE_TEST_SUITE_P(Arithmetic, Encoding, ::testing::ValuesIn(kArithmetic));
INSTANTIATE_TEST_SUITE_P(StackRotateBit, Encoding, ::testing::ValuesIn(kStackRotateBit));
INSTANTIATE_TEST_SUITE_P(ExchangeIo, Encoding, ::testing::ValuesIn(kExchangeIo));

INSTANTIATE_TEST_SUITE_P(Loads, Encoding, ::testing::ValuesIn(kLoads));

// ---- refusals ----

struct RefusalCase {
    const char* line;
    int code;
    // An undefined label is certain only once pass 1 is over, so JP UNDEFINED is recorded in pass
    // 2, whereas a constant out of range such as JP -1 is caught in pass 1. JR is the exception:
    // even JR without an operand is recorded in pass 2.
    int pass;  // the pass that records it
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c)
{
    return os << c.line;
}

class Refusal : public AsmTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, CodeAndPass)
{
    const RefusalCase& c = GetParam();
    Build(std::string("\tORG #4000\r\n\t") + c.line + "\r\n" + kLabels + "\tEND\r\n");
    // Exactly one record: a line refused in pass 1 must not be reported again in pass 2, and no
    // later line may fail because of it.
    std::vector<ErrorRecord> expected{{c.code, c.pass, 2}};
    EXPECT_EQ(Errors(), expected) << c.line;
    EXPECT_TRUE(MemoryUntouched()) << c.line;
}

// clang-format off
const RefusalCase kLineRefusals[] = {
    {"NOP 5", 3, 1}, {"HALT A", 3, 1}, {"NEG 1", 3, 1}, {"OUTI X", 3, 1},
    {"RETI A", 19, 1}, {"RETN 0", 19, 1},
    {"IM 3", 19, 1}, {"IM 10", 3, 1}, {"IM", 3, 1},
    {"RST 38", 19, 1}, {"RST 1", 19, 1}, {"RST", 19, 1},
    {"RET XY", 19, 1}, {"RET NZ,5", 19, 1},
    {"JP (BC)", 19, 1}, {"JP (HL", 18, 1}, {"JP (5)", 19, 1}, {"JP -1", 6, 1}, {"JP 65537", 6, 1},
    {"JP HL,FAR", 19, 1}, {"JP NZ ,5", 19, 1}, {"JP NZ,XY", 19, 1}, {"JP UNDEFINED", 10, 2},
    {"CALL UNDEFINED", 10, 2}, {"CALL XX,FAR", 19, 1},
    {"JR 5", 19, 2}, {"JR NZ", 19, 2}, {"JR", 20, 2}, {"JR PO,FAR", 19, 2}, {"JR Z ,FAR", 19, 2},
    {"JR #3F81", 14, 2}, {"JR #4082", 14, 2}, {"JR NOWHERE", 19, 2},
    {"DJNZ #4082", 14, 2}, {"DJNZ NZ,FAR", 19, 1}, {"DJNZ", 20, 1}, {"DJNZ XY", 19, 1},
    {"LD", 20, 1}, {"LD A", 3, 1}, {"LD A,", 3, 1},
    {"FOO BAR", 2, 1},
};

// Blanks are judged by position: LD A ,B and LD (IX + 5),A are refused, though LD A, B and LD
// A,(IX + 5) are accepted above. As a memory address, 65537 is out of range in pass 1, but 65536
// gets the same record as an undefined label, code 10 in pass 2.
const RefusalCase kLdRefusals[] = {
    {"LD A,256", 5, 1}, {"LD A,-1", 5, 1}, {"LD BC,70000", 5, 1}, {"LD A,(IX+128)", 5, 1},
    {"LD (IY-129),A", 5, 1}, {"LD A,(65537)", 5, 1}, {"LD A,(65536)", 10, 2},
    {"LD (IX),A", 6, 1}, {"LD A,(IY)", 6, 1},
    {"LD A,(HL", 18, 1}, {"LD (HL,A", 18, 1}, {"LD HL,(#1234", 18, 1},
    {"LD A,(C)", 10, 1}, {"LD B,(BC)", 10, 1}, {"LD (SP),A", 10, 1}, {"LD A,(UNDEFINED)", 10, 2},
    {"LD A,UNDEFINED", 10, 2}, {"LD BC,UNDEFINED", 10, 2},
    {"LD BC,DE", 11, 1}, {"LD HL,SP", 11, 1}, {"LD IX,IY", 11, 1}, {"LD SP,DE", 11, 1}, {"LD AF,BC", 11, 1},
    {"LD A,BC", 19, 1}, {"LD BC,A", 19, 1}, {"LD B,I", 19, 1}, {"LD A, I", 19, 1}, {"LD IXH,A", 19, 1},
    {"LD (HL),(BC)", 19, 1}, {"LD 5,A", 19, 1}, {"LD A,XY", 19, 1}, {"LD A,(5)+1", 19, 1},
    {"LD (HL)X,A", 19, 1}, {"LD A ,B", 19, 1}, {"LD (IX + 5),A", 19, 1}, {"ld a , b", 19, 1},
    {"LD (HL),BC", 19, 1}, {"LD (DE),B", 19, 1}, {"LD (FAR),AF", 19, 1},
};

// The same mistake has different codes by family, so a change to operand parsing must keep them
// apart. An index displacement of 200 gives 19 after ADD, OR and BIT but 5 after INC and RL. An
// unknown label gives 3 after ADD A, 10 after CP and 19 as the port of IN A, each in pass 2, while
// PUSH UNKNOWN is refused in pass 1 with the code that PUSH 0 gets.
const RefusalCase kFamilyRefusals[] = {
    // arithmetic
    {"ADD", 3, 1}, {"ADD A,256", 6, 1}, {"ADD A,(HL", 18, 1}, {"SUB (", 18, 1}, {"ADD A,(BC)", 19, 1},
    {"ADD A,(IX)", 19, 1}, {"ADD A,(IX+200)", 19, 1}, {"SUB HL,BC", 19, 1}, {"SUB IX,BC", 19, 1},
    {"ADC IX,BC", 19, 1}, {"SBC IY,DE", 19, 1}, {"ADD IX,IY", 19, 1}, {"ADD IX,HL", 19, 1},
    {"ADD HL,IX", 19, 1}, {"SBC HL,IX", 19, 1}, {"ADD B,C", 3, 1}, {"ADD BC,DE", 3, 1},
    {"ADD HL,A", 3, 1}, {"ADD HL,AF", 3, 1}, {"ADD HL,(BC)", 3, 1}, {"ADD HL,(BC", 3, 1},
    {"ADD A,BC", 3, 1}, {"ADD A,I", 3, 1}, {"ADD A,NZ", 3, 1}, {"ADD A ,B", 3, 1}, {"ADD A,UNKNOWN", 3, 2},
    {"ADD IY,HL", 19, 1},
    // logical
    {"AND", 20, 1}, {"AND (HL", 18, 1}, {"XOR (BC)", 19, 1}, {"OR (IX+200)", 19, 1}, {"CP 256", 6, 1},
    {"AND Q", 19, 1}, {"AND I", 19, 1}, {"AND BC", 11, 1}, {"OR IX", 11, 1}, {"CP NZ", 19, 1},
    {"AND A,B", 10, 2}, {"CP UNKNOWN", 10, 2},
    // increment and decrement
    {"INC", 19, 1}, {"INC A,B", 19, 1}, {"INC AF", 19, 1}, {"INC I", 19, 1}, {"INC 5", 19, 1},
    {"INC NZ", 19, 1}, {"INC (HL", 18, 1}, {"INC (5", 19, 1}, {"INC (BC)", 19, 1},
    {"INC (IX+200)", 5, 1}, {"DEC (IX)", 19, 1},
    // stack
    {"PUSH SP", 11, 1}, {"PUSH 0", 21, 1}, {"POP A", 11, 1}, {"PUSH UNKNOWN", 21, 1}, {"PUSH", 11, 1},
    // rotate and shift
    {"RLA 5", 3, 1}, {"RLCA A", 3, 1}, {"RLD (HL)", 3, 1}, {"RL", 20, 1}, {"RL (5", 18, 1},
    {"RL (", 11, 1}, {"RL BC", 11, 1}, {"RL Q", 11, 1}, {"RL A,B", 19, 1}, {"RL (IX+200)", 5, 1},
    {"RL (BC)", 19, 1}, {"SLA 5", 11, 1},
    // bit
    {"BIT", 20, 1}, {"BIT 0", 20, 1}, {"BIT 8,A", 11, 1}, {"SET -1,A", 11, 1}, {"BIT 0,5", 19, 1},
    {"BIT 0,(HL", 18, 1}, {"BIT 0,(IX+200)", 19, 1}, {"RES 0,BC", 19, 1},
    // exchange and block
    {"EX", 20, 1}, {"EX AF,AF", 19, 1}, {"EX AF, AF'", 19, 1}, {"EX DE,BC", 19, 1}, {"EXX A", 3, 1},
    {"LDIR 5", 3, 1}, {"CPI A", 3, 1},
    // ports
    {"IN A", 20, 1}, {"IN A,(256)", 6, 1}, {"IN F,(C)", 19, 1}, {"IN B,(5)", 19, 1},
    {"OUT (C),0", 19, 1}, {"OUT (5),B", 19, 1}, {"OUT (256),A", 6, 1}, {"IN A,(UNKNOWN)", 19, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Lines, Refusal, ::testing::ValuesIn(kLineRefusals));
INSTANTIATE_TEST_SUITE_P(Ld, Refusal, ::testing::ValuesIn(kLdRefusals));
INSTANTIATE_TEST_SUITE_P(Families, Refusal, ::testing::ValuesIn(kFamilyRefusals));

// Pass 1 sizes a line whose label comes later exactly as pass 2 fills it.
TEST_F(AsmTest, ForwardLabelsKeepTheirSizes)
{
    // The instructions take 2, 3, 3 and 2 bytes, which puts JR at 0x4008 and NEXT at 0x400A, so
    // the distance is 0x400A - (0x4008 + 2) = 0. If pass 1 gave a line another size than pass 2
    // fills, NEXT would no longer match and the last byte would not be 0.
    Build(Lines({"\tORG #4000", "\tLD A,LATER", "\tJP LATER", "\tLD (IX+LATER),A", "\tJR NEXT", "NEXT:",
                 "LATER\tEQU 5", "\tEND"}));
    ASSERT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x3E, 0x05, 0xC3, 0x05, 0x00, 0xDD, 0x77, 0x05, 0x18, 0x00}));
}

// JR records its errors only in pass 2, and always: a line that already has a label error
// gets its jump error too.
TEST_F(AsmTest, RelativeJumpErrorsAreRecordedInPassTwo)
{
    Build(Lines({"\tORG #4000", "BAD-LABEL JR", "\tEND"}));
    std::vector<ErrorRecord> expected{{4, 1, 2}, {20, 2, 2}};
    EXPECT_EQ(Errors(), expected);
}

}  // namespace
}  // namespace asmtest
