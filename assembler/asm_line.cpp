// Mnemonic dispatch and line assembly.
#include <string_view>
#include <unordered_map>

#include "assembler/asm_internal.h"
#include "machine/memory.h"

uint32_t g_mnemonicIndex = kEnd;
// These carry parameters from AssembleLine's side to the encoders, which take no arguments. Only
// those an instruction's group needs are set, and ResetLineState clears just the two LD codes, so
// the others may still hold values from earlier lines.
uint32_t g_arithHasEdForm = 0;
uint32_t g_opcodeBase8 = 0;
uint32_t g_opcodeBase16 = 0;
uint32_t g_logicOffset = 0;
uint32_t g_bitOpBase = 0;
uint32_t g_rotateOffset = 0;
uint32_t g_ioBase = 0;
uint32_t g_ioIsOut = 0;
uint32_t g_firstOperandLength = 0;
int32_t g_ldDestCode = -1;
int32_t g_ldSourceCode = -1;

// Row order must match the Mnemonic enum, because LookupMnemonic derives the enum value from the
// position: CALL is the fifth row and kCall is 5. The length is part of the lookup key, so it must
// be exact.
const MnemonicEntry g_mnemonicTable[kMnemonicCount] = {
    {"ADC", 3, 0},     {"ADD", 3, 0},    {"AND", 3, 0},     {"BIT", 3, 0},     {"CALL", 4, 0},
    {"CCF", 3, 0},     {"CP", 2, 0},     {"CPD", 3, 0},     {"CPDR", 4, 0},    {"CPI", 3, 0},
    {"CPIR", 4, 0},    {"CPL", 3, 0},    {"DAA", 3, 0},     {"DEC", 3, 0},     {"DI", 2, 0},
    {"DJNZ", 4, 0},    {"EI", 2, 0},     {"EX", 2, 0},      {"EXX", 3, 0},     {"HALT", 4, 0},
    {"IM", 2, 0},      {"IN", 2, 0},     {"INC", 3, 0},     {"IND", 3, 0},     {"INDR", 4, 0},
    {"INI", 3, 0},     {"INIR", 4, 0},   {"JP", 2, 0},      {"JR", 2, 0},      {"LD", 2, 0},
    {"LDD", 3, 0},     {"LDDR", 4, 0},   {"LDI", 3, 0},     {"LDIR", 4, 0},    {"NEG", 3, 0},
    {"NOP", 3, 0},     {"OR", 2, 0},     {"OTDR", 4, 0},    {"OTIR", 4, 0},    {"OUT", 3, 0},
    {"OUTD", 4, 0},    {"OUTI", 4, 0},   {"POP", 3, 0},     {"PUSH", 4, 0},    {"RES", 3, 0},
    {"RET", 3, 0},     {"RETI", 4, 0},   {"RETN", 4, 0},    {"RL", 2, 0},      {"RLA", 3, 0},
    {"RLC", 3, 0},     {"RLCA", 4, 0},   {"RLD", 3, 0},     {"RR", 2, 0},      {"RRA", 3, 0},
    {"RRC", 3, 0},     {"RRCA", 4, 0},   {"RRD", 3, 0},     {"RST", 3, 0},     {"SBC", 3, 0},
    {"SCF", 3, 0},     {"SET", 3, 0},    {"SLA", 3, 0},     {"SLL", 3, 0},     {"SRA", 3, 0},
    {"SRL", 3, 0},     {"SUB", 3, 0},    {"XOR", 3, 0},     {"ORG", 3, 0},     {"EQU", 3, 0},
    {"DEFB", 4, 1},    {"DB", 2, 1},     {"DEFS", 4, 1},    {"DS", 2, 1},      {"DEFW", 4, 1},
    {"DW", 2, 1},      {"DEFM", 4, 1},   {"DM", 2, 1},      {"DEF$", 4, 1},    {"D$", 2, 1},
    {"DEFR", 4, 1},    {"DR", 2, 1},     {"DEFCART", 7, 1}, {"INCLUDE", 7, 1}, {"INCBIN", 6, 1},
    {"END", 3, 0},
};

// The blank first entry shifts the names by one, so a 1-based Mnemonic value indexes them
// directly: entry 5 is CALL. A new mnemonic needs the same place here, in g_mnemonicTable and in
// the enum.
const char* const g_mnemonicNames[kMnemonicCount + 1] = {
    " ",
    "ADC", "ADD", "AND", "BIT", "CALL", "CCF", "CP", "CPD", "CPDR", "CPI", "CPIR", "CPL", "DAA",
    "DEC", "DI", "DJNZ", "EI", "EX", "EXX", "HALT", "IM", "IN", "INC", "IND", "INDR", "INI",
    "INIR", "JP", "JR", "LD", "LDD", "LDDR", "LDI", "LDIR", "NEG", "NOP", "OR", "OTDR", "OTIR",
    "OUT", "OUTD", "OUTI", "POP", "PUSH", "RES", "RET", "RETI", "RETN", "RL", "RLA", "RLC",
    "RLCA", "RLD", "RR", "RRA", "RRC", "RRCA", "RRD", "RST", "SBC", "SCF", "SET", "SLA", "SLL",
    "SRA", "SRL", "SUB", "XOR", "ORG", "EQU", "DEFB", "DB", "DEFS", "DS", "DEFW", "DW", "DEFM",
    "DM", "DEF$", "D$", "DEFR", "DR", "DEFCART", "INCLUDE", "INCBIN", "END",
};

uint32_t LookupMnemonic(std::string_view word)
{
    // Built on the first call and then kept. The keys are views into the table's string literals,
    // which live as long as the program.
    static const std::unordered_map<std::string_view, uint32_t> index = [] {
        std::unordered_map<std::string_view, uint32_t> map;
        for (uint32_t i = 0; i < kMnemonicCount; ++i)
            map.emplace(std::string_view(g_mnemonicTable[i].name, g_mnemonicTable[i].length), i + 1);
        return map;
    }();
    // The longest names, DEFCART and INCLUDE, have seven characters; a longer mnemonic would need
    // a higher bound.
    if (word.empty() || word.size() > 7)
        return 0;
    auto it = index.find(word);
    return it == index.end() ? 0 : it->second;
}

namespace {

void ResetLineState()
{
    g_asmLineKind = 0;
    g_pairIsSp = 0;
    g_pairIsAf = 0;
    g_pairIsIndex = 0;
    g_hasCondition = 0;
    g_conditionCode = 0;
    g_operandIsA = 0;
    g_indexDisplacement = 0;
    g_operandValue = 0;
    // -1 marks an empty slot; 0 would not do, as it is the byte of NOP.
    for (int32_t& slot : g_asmBytes)
        slot = -1;
    g_ldDestCode = -1;
    g_ldSourceCode = -1;
}

// The prefix goes to slot 1 and the opcode to slot 2, unlike the ED forms of LD, which put the
// prefix in slot 0.
void SetPair(uint32_t first, uint32_t second)
{
    g_asmBytes[1] = static_cast<int32_t>(first);
    g_asmBytes[2] = static_cast<int32_t>(second);
}

/// Instructions without operand: one byte, or ED and a second byte.
int32_t Fixed(uint32_t byte, bool ed)
{
    if (!g_asmOperandField.empty())
        return kErrUnknownOperand;
    if (ed)
        SetPair(0xED, byte);
    else
        g_asmBytes[1] = static_cast<int32_t>(byte);
    return 0;
}

// JP and CALL share the address form, stored low byte first: JP to 0x8000 fills slots 1 to 3 with
// C3 00 80. Only JP has a bracketed form, and it takes HL, IX or IY but no address.
int32_t AssembleJumpOrCall(bool isJump)
{
    const std::string& op = g_asmOperandField;
    if (isJump && !op.empty() && op[0] == '(') {
        if (op.find(')') == std::string::npos)
            return kErrNoClosingBracket;
        std::string inner = StripParentheses(op);
        if (inner == "HL") {
            g_asmBytes[1] = 0xE9;
        } else if (inner == "IX") {
            g_asmBytes[0] = 0xDD;
            g_asmBytes[1] = 0xE9;
        } else if (inner == "IY") {
            g_asmBytes[0] = 0xFD;
            g_asmBytes[1] = 0xE9;
        } else {
            return kErrIllegalOperand;
        }
        return 0;
    }
    int32_t code = ParseConditionAddress();
    if (code)
        return code;
    uint32_t address = static_cast<uint32_t>(g_operandValue);
    g_asmBytes[2] = static_cast<int32_t>(address & 0xFF);
    g_asmBytes[3] = static_cast<int32_t>((address >> 8) & 0xFF);
    // The condition code is added as it is, so it must already sit in bits 3 to 5: with 8 for Z,
    // JP Z gives 0xC2 + 8 = 0xCA and CALL Z gives 0xC4 + 8 = 0xCC.
    if (isJump)
        g_asmBytes[1] = static_cast<int32_t>(g_hasCondition ? 0xC2 + g_conditionCode : 0xC3);
    else
        g_asmBytes[1] = static_cast<int32_t>(g_hasCondition ? 0xC4 + g_conditionCode : 0xCD);
    return 0;
}

int32_t AssembleLdLine()
{
    const std::string& op = g_asmOperandField;
    if (op.empty())
        return kErrMissingOperand;
    static const struct {
        const char* operand;
        int32_t second;
    } kTransfers[] = {{"A,I", 0x57}, {"A,R", 0x5F}, {"I,A", 0x47}, {"R,A", 0x4F}};
    for (const auto& t : kTransfers) {
        if (op == t.operand) {
            g_asmBytes[0] = 0xED;
            g_asmBytes[1] = t.second;
            return 0;
        }
    }
    if (g_asmSecondOperand.empty())
        return kErrUnknownOperand;
    g_asmBytes[1] = 0x40;
    g_firstOperandLength = static_cast<uint32_t>(g_asmFirstOperand.size());
    return EncodeLd();
}

// The location counter moves even when the address is then refused, while the start address
// changes only on success; a later accepted ORG replaces it. In an INCLUDE file the line is
// refused before anything moves.
int32_t AssembleOrg()
{
    g_asmLineKind = 1;
    if (g_includeActive)
        return kErrOrgNotAllowed;
    g_asmPc = EvaluateOperand(g_asmOperandField);
    SetLocationDefined();
    // Both bounds are inclusive: 0x2000 is the lowest address accepted and g_ramTop the highest.
    if (g_asmPc < 0x2000)
        return kErrOrgInRom;
    if (g_asmPc > g_ramTop)
        return kErrOrgAboveRamTop;
    g_asmStartAddress = g_asmPc;
    return 0;
}

void AssembleEqu()
{
    g_asmLineKind = 1;
    // The value is set in pass 1 and left alone in pass 2; an EQU without a label has nothing to
    // define.
    if (g_asmPass != 1 || g_asmLabelField.empty())
        return;
    if (FindSymbol(g_asmLabelField)) {
        // FindSymbol leaves its match in g_symbolCursor. The pointer is copied first, so that a
        // lookup made while the expression is evaluated cannot redirect the assignment.
        AsmSymbolNode* node = g_symbolCursor;
        SetSymbolValue(node, static_cast<int32_t>(EvaluateExpression(g_asmOperandField)));
    }
}

// Errors are reported on the spot, so nothing is returned. An empty operand is refused here for
// all directives, which also lets the DEFM group read the first character without a test.
void RunDirective(uint32_t index)
{
    if (g_asmOperandField.empty()) {
        ReportLineError(kErrMissingOperand);
        return;
    }
    switch (index) {
    case kDefb:
    case kDb:
        AssembleDefb();
        break;
    case kDefs:
    case kDs:
        AssembleDefs();
        break;
    case kDefw:
    case kDw:
        AssembleDefw();
        break;
    case kDefm:
    case kDm:
    case kDefStr:
    case kDStr:
        if (g_asmOperandField[0] != '"') {
            ReportLineError(kErrDirectiveOperand);
            return;
        }
        AssembleDefm(index == kDefStr || index == kDStr ? 1 : 0);
        break;
    case kDefr:
    case kDr:
        AssembleDefr();
        break;
    case kDefcart:
        AssembleDefcart();
        break;
    case kInclude:
        AssembleInclude();
        break;
    case kIncbin:
        AssembleIncbin();
        break;
    default:
        break;
    }
}

void AssembleDirective(uint32_t index)
{
    g_asmLineKind = 2;
    // The listing state is reset before the directive runs and looked at afterwards, so
    // ListRefusedDirective can tell whether anything was listed.
    BeginDirectiveListing();
    RunDirective(index);
    // DEFCART and INCLUDE have no listing line of their own.
    if (index != kDefcart && index != kInclude)
        ListRefusedDirective(index == kIncbin);
}

/// A label's pass-2 address must be the value pass 1 gave it; otherwise the sizes of the two
/// passes went apart and every reference to it would be wrong.
void CheckLabelAddress()
{
    // EQU is left out because its label's value is not the location counter. Any recorded error
    // ends the checking, so one shift is not reported again for each label behind it. Example: a
    // label set to 0x8003 in pass 1 but reached at 0x8002 in pass 2 is an error.
    if (g_asmPass != 2 || !g_asmLabelOnLine || g_mnemonicIndex == kEqu || g_asmState->errorCount != 0)
        return;
    if (FindSymbol(g_asmLabelField) && static_cast<uint32_t>(g_symbolCursor->value) != g_asmPc)
        ReportLineError(kErrUnknown);
}

}  // namespace

void AssembleLine()
{
    uint32_t row = LookupMnemonic(g_asmMnemonicField);
    g_mnemonicIndex = row == 0 ? kEnd : row;
    // This comes before the early return, so an empty or comment line does not keep the bytes of
    // the line before.
    ResetLineState();
    if (g_asmEmptyLine == 1 || g_asmCommentKind == 1)
        return;
    CheckLabelAddress();

    // An encoder's result lands here, 0 for success, and is reported once after the switch. Cases
    // that report for themselves leave it 0 or return, so no error is reported twice.
    int32_t code = 0;
    const uint32_t index = g_mnemonicIndex;
    // What pass 1 refused takes no room in pass 2 either, though its labels may have values by
    // then, so that both passes lay the program out alike. ORG still moves the location counter
    // as in pass 1; an INCLUDE line shares its number with the first included line.
    if (g_asmPass == 2 && index != kOrg && index != kInclude && LineRefusedInPass1(g_asmLine)) {
        // The range test relies on the enum keeping the directives together, kDefb first and
        // kIncbin last. Their listing line has to be written here, because the directive itself is
        // not run.
        if (index >= kDefb && index <= kIncbin) {
            g_asmLineKind = 2;
            BeginDirectiveListing();
            if (index != kDefcart)
                ListRefusedDirective(index == kIncbin);
        }
        return;
    }
    switch (index) {
    case kCcf: code = Fixed(0x3F, false); break;
    case kCpl: code = Fixed(0x2F, false); break;
    case kDaa: code = Fixed(0x27, false); break;
    case kDi: code = Fixed(0xF3, false); break;
    case kEi: code = Fixed(0xFB, false); break;
    case kHalt: code = Fixed(0x76, false); break;
    case kNop: code = Fixed(0x00, false); break;
    case kScf: code = Fixed(0x37, false); break;
    case kNeg: code = Fixed(0x44, true); break;
    case kInd: code = Fixed(0xAA, true); break;
    case kIndr: code = Fixed(0xBA, true); break;
    case kIni: code = Fixed(0xA2, true); break;
    case kInir: code = Fixed(0xB2, true); break;
    case kOtdr: code = Fixed(0xBB, true); break;
    case kOtir: code = Fixed(0xB3, true); break;
    case kOutd: code = Fixed(0xAB, true); break;
    case kOuti: code = Fixed(0xA3, true); break;
    case kReti:
    case kRetn:
        if (!g_asmOperandField.empty())
            code = kErrIllegalOperand;
        else
            SetPair(0xED, index == kReti ? 0x4D : 0x45);
        break;
    case kIm:
        if (g_asmOperandField.size() != 1)
            code = kErrUnknownOperand;
        else if (g_asmOperandField[0] == '0')
            SetPair(0xED, 0x46);
        else if (g_asmOperandField[0] == '1')
            SetPair(0xED, 0x56);
        else if (g_asmOperandField[0] == '2')
            SetPair(0xED, 0x5E);
        else
            code = kErrIllegalOperand;
        break;
    case kRst: {
        uint32_t value = EvaluateOperand(g_asmOperandField);
        // The valid targets are the multiples of 8 up to 0x38, and the value is added to the
        // opcode: RST 0x18 gives 0xC7 + 0x18 = 0xDF. An operand without value is 0x10000 and fails
        // the first test.
        if (value <= 0x38 && (value & 7) == 0)
            g_asmBytes[1] = static_cast<int32_t>(0xC7 + value);
        else
            code = kErrIllegalOperand;
        break;
    }
    case kRet:
        if (g_asmOperandField.empty()) {
            g_asmBytes[1] = 0xC9;
        } else {
            g_hasCondition = 1;
            // 0xC0 is the opcode of RET NZ, the lowest of the conditional returns.
            g_asmBytes[1] = 0xC0;
            ParseRetCondition(g_asmOperandField);  // reports its own error
        }
        break;
    case kJp: code = AssembleJumpOrCall(true); break;
    case kCall: code = AssembleJumpOrCall(false); break;
    case kJr:
        g_asmBytes[1] = 0x18;
        code = EncodeRelativeJump();
        // JR reports in pass 2 only; a refused jump takes no room in either pass.
        if (code && g_asmPass == 2)
            ReportPass2Error(static_cast<uint8_t>(code));
        else if (code)
            for (int32_t& slot : g_asmBytes)
                slot = -1;
        return;
    case kDjnz:
        // DJNZ takes no condition, so a comma is refused before the operand is parsed. The opcode
        // is stored only once the jump is accepted.
        if (g_asmOperandHasComma) {
            code = kErrIllegalOperand;
        } else {
            code = EncodeRelativeJump();
            if (!code)
                g_asmBytes[1] = 0x10;
        }
        break;
    case kLd: code = AssembleLdLine(); break;
    case kPush:
    case kPop:
        g_asmBytes[1] = index == kPush ? 0xC5 : 0xC1;
        EncodePushPop();  // reports its own errors
        break;
    case kAdd:
    case kAdc:
    case kSub:
    case kSbc: {
        static const uint32_t base8[] = {0x80, 0x88, 0x90, 0x98};
        uint32_t k = index == kAdd ? 0 : index == kAdc ? 1 : index == kSub ? 2 : 3;
        g_opcodeBase8 = base8[k];
        // The 16-bit bases are the forms with BC: ADD HL,BC is 09, ADC HL,BC is ED 4A and SBC
        // HL,BC is ED 42. SUB has no 16-bit form and gets 0.
        g_opcodeBase16 = index == kAdd ? 0x09 : index == kAdc ? 0x4A : index == kSbc ? 0x42 : 0;
        g_arithHasEdForm = (index == kAdc || index == kSbc) ? 1 : 0;
        code = EncodeArithmetic();
        break;
    }
    case kAnd:
    case kXor:
    case kOr:
    case kCp:
        // The four operations lie 8 apart in the opcode map, with register B at A0 for AND, A8 for
        // XOR, B0 for OR and B8 for CP.
        g_logicOffset = index == kAnd ? 0x00 : index == kXor ? 0x08 : index == kOr ? 0x10 : 0x18;
        code = EncodeLogical();
        break;
    case kInc:
    case kDec:
        // The bases are the forms with B and BC: INC B is 04 and DEC B 05, INC BC is 03 and DEC BC
        // 0B.
        g_opcodeBase8 = index == kInc ? 0x04 : 0x05;
        g_opcodeBase16 = index == kInc ? 0x03 : 0x0B;
        code = EncodeIncDec();
        break;
    case kBit:
    case kRes:
    case kSet:
        g_bitOpBase = index == kBit ? 0x40 : index == kRes ? 0x80 : 0xC0;
        code = EncodeBitOp();
        break;
    case kRlc: case kRrc: case kRl: case kRr: case kSla: case kSra: case kSll: case kSrl:
    case kRlca: case kRrca: case kRla: case kRra: case kRld: case kRrd: {
        // The operations lie 8 apart behind the CB prefix, one step for each register code: SRA B
        // is CB 28. RLC keeps 0, and so do RLCA, RRCA, RLA, RRA, RLD and RRD, so the offset alone
        // does not tell these apart.
        uint32_t offset = 0;
        switch (index) {
        case kRrc: offset = 0x08; break;
        case kRl: offset = 0x10; break;
        case kRr: offset = 0x18; break;
        case kSla: offset = 0x20; break;
        case kSra: offset = 0x28; break;
        case kSll: offset = 0x30; break;
        case kSrl: offset = 0x38; break;
        default: break;
        }
        g_rotateOffset = offset;
        code = EncodeRotateShift();
        break;
    }
    case kEx: case kExx: case kLdi: case kLdir: case kLdd: case kLddr:
    case kCpi: case kCpir: case kCpd: case kCpdr:
        code = EncodeExchangeBlock();
        break;
    case kIn:
    case kOut:
        g_ioBase = index == kIn ? 0x08 : 0x00;
        g_ioIsOut = index == kIn ? 0 : 1;
        code = EncodeInOut();
        break;
    case kOrg: code = AssembleOrg(); break;
    case kEqu: AssembleEqu(); break;
    case kDefb: case kDb: case kDefs: case kDs: case kDefw: case kDw: case kDefm: case kDm:
    case kDefStr: case kDStr: case kDefr: case kDr: case kDefcart: case kInclude: case kIncbin:
        AssembleDirective(index);
        break;
    default:
        // Only kEnd arrives here, which also stands for a missing or unknown mnemonic. A line with
        // a label passes without bytes; one without is refused.
        if (!g_asmLabelOnLine)
            code = kErrUnknownOpcode;
        break;
    }
    if (code)
        ReportLineError(static_cast<uint8_t>(code));
}
