// Arithmetic, logic, increment, stack, rotate, bit, exchange/block and port encoders.
#include "assembler/asm_internal.h"

namespace {

inline bool IsIndexed(const std::string& text)
{
    // Looks at the first three characters only, so "(IX" passes too; the displacement and the rest
    // are left to ParseIndexedOperand.
    return text.size() >= 3 && text[0] == '(' && text[1] == 'I' && (text[2] == 'X' || text[2] == 'Y');
}

bool IsConditionName(const std::string& text)
{
    return text == "NZ" || text == "Z" || text == "NC" || text == "C" || text == "PO" || text == "PE" ||
           text == "P" || text == "M";
}

/// The bytes of the CB group: CB, op for r and (HL); X, CB, d, op for (IX±d), whose prefix the
/// operand parser has set.
void SetCbBytes(uint32_t opcode, bool indexed)
{
    // Slot 0 is left for a prefix. EmitLineAndCheck skips slots that hold -1, so RLC B comes out
    // as CB 00 and RLC (IX+5) as DD CB 05 06, with the displacement ahead of the opcode.
    SetByte(1, 0xCB);
    if (indexed) {
        SetByte(2, static_cast<uint32_t>(g_indexDisplacement));
        SetByte(3, opcode);
    } else {
        SetByte(2, opcode);
    }
}

/// The operand forms the accumulator groups share: r, (HL) and (IX±d), encoded at base + r and
/// base + 6. False when the operand is none of them and does not start with '('; otherwise
/// 'code' holds 0 or the refusal.
bool AccumulatorOperand(const std::string& src, uint32_t base, int32_t& code)
{
    code = 0;
    int32_t r = LookupRegister8(0, src);
    if (r >= 0) {
        SetByte(1, base + static_cast<uint32_t>(r));
        return true;
    }
    if (!StartsWithParen(src))
        return false;
    if (Unclosed(src)) {
        code = kErrNoClosingBracket;
    } else if (src == "(HL)") {
        SetByte(1, base + 6);
    } else if (IsIndexed(src) && ParseIndexedOperand(src) == 0) {
        SetByte(1, base + 6);
        SetByte(2, static_cast<uint32_t>(g_indexDisplacement));
    } else {
        // Any other bracketed text ends here, including an indexed operand the parser refused,
        // whose own status is dropped. Since the result is still true, ADD A,(5) is refused and
        // never retried as the immediate 5.
        code = kErrIllegalOperand;
    }
    return true;
}

/// op n of the accumulator groups (C6 + 8k, n); 'noValue' is the family's refusal of a text
/// without value.
int32_t AccumulatorImmediate(const std::string& src, uint32_t base, int32_t noValue)
{
    uint32_t n = EvaluateOperand(src);
    // Tested before the range, so that a text without value gets the family's own refusal and not
    // "Number too big".
    if (n == kNoValue)
        return noValue;
    if (n > 0xFF)
        return kErrTooBig;
    // The immediate opcode lies 0x46 above the register base: ADD 0x80 gives 0xC6, CP 0xB8 gives
    // 0xFE.
    SetByte(1, base + 0x46);
    SetByte(2, n);
    return 0;
}

/// The 8-bit source of ADD/ADC/SUB/SBC: register, (HL), (IX±d) or an immediate.
int32_t Arithmetic8(const std::string& src)
{
    int32_t code;
    if (AccumulatorOperand(src, g_opcodeBase8, code))
        return code;
    // These names are refused before the text is evaluated as an immediate. Registers were tried
    // above, so C is taken as the register and not as the condition.
    if (IsPairName(src) || src == "I" || src == "R" || IsConditionName(src))
        return kErrUnknownOperand;
    return AccumulatorImmediate(src, g_opcodeBase8, kErrUnknownOperand);
}

}  // namespace

// Chooses between the 8-bit accumulator form and the 16-bit pair form. Without a comma the
// accumulator is implied, so ADD B and ADD A,B encode alike. The result is 0 or an error code,
// with the bytes left in the line's slots.
int32_t EncodeArithmetic()
{
    const std::string& op = g_asmOperandField;
    if (op.empty())
        return kErrUnknownOperand;
    if (!g_asmOperandHasComma)
        return Arithmetic8(op);

    const std::string& first = g_asmFirstOperand;
    const std::string& src = g_asmSecondOperand;
    if (first == "A")
        return Arithmetic8(src);
    // Base 0x90 is SUB, the one family here without a 16-bit form; SUB HL,DE is refused below.
    bool isSub = g_opcodeBase8 == 0x90;
    if (first != "HL" && first != "IX" && first != "IY")
        return kErrUnknownOperand;
    if (isSub)
        return kErrIllegalOperand;
    bool index = first != "HL";
    // ADC and SBC take HL alone as their 16-bit destination; IX and IY work only with ADD.
    if (index && g_arithHasEdForm)
        return kErrIllegalOperand;
    // The pair number goes into bits 4 and 5 of the opcode. Number 2 means the destination itself,
    // so ADD IX,IX is DD 29, the bytes of ADD HL,HL behind a prefix, while ADD IX,HL cannot be
    // expressed.
    int32_t rr;
    if (src == "BC")
        rr = 0;
    else if (src == "DE")
        rr = 1;
    else if (src == "SP")
        rr = 3;
    else if (src == first)
        rr = 2;
    else if (src == "HL" || src == "IX" || src == "IY")
        return kErrIllegalOperand;  // a mixed pair
    else
        return kErrUnknownOperand;
    if (g_arithHasEdForm) {
        SetByte(0, 0xED);
        SetByte(1, g_opcodeBase16 + 16 * static_cast<uint32_t>(rr));
    } else {
        if (index)
            SetByte(0, first == "IX" ? 0xDD : 0xFD);
        // For example, ADD HL,SP is 0x09 + 16 * 3 = 0x39.
        SetByte(1, 0x09 + 16 * static_cast<uint32_t>(rr));
    }
    return 0;
}

int32_t EncodeLogical()
{
    const std::string& op = g_asmOperandField;
    const uint32_t base = 0xA0 + g_logicOffset;  // 80 + 8k, k = 4..7
    if (op.empty())
        return kErrMissingOperand;
    int32_t code;
    if (AccumulatorOperand(op, base, code))
        return code;
    if (op.size() == 2 && IsPairName(op))
        return kErrRegisterNotAllowed;
    // A number of one or two characters is an immediate like any other (AND 7); a short text
    // without value names nothing.
    return AccumulatorImmediate(op, base, op.size() <= 2 ? kErrIllegalOperand : kErrUnknownLabel);
}

int32_t EncodeIncDec()
{
    const std::string& op = g_asmOperandField;
    const uint32_t base8 = g_opcodeBase8;
    if (op.empty() || g_asmOperandHasComma)
        return kErrIllegalOperand;
    // Checked ahead of the operand forms, so that "(IX+5" is reported for its missing bracket and
    // not as an illegal operand.
    if (op.size() >= 3 && Unclosed(op))
        return kErrNoClosingBracket;
    int32_t r = LookupRegister8(0, op);
    if (r >= 0) {
        // The register number sits in bits 3 to 5 here, not in the low bits as in the accumulator
        // groups: INC A is 0x04 + 8 * 7 = 0x3C. (HL) takes number 6, hence the 0x30 below.
        SetByte(1, base8 + 8 * static_cast<uint32_t>(r));
        return 0;
    }
    if (op == "(HL)") {
        SetByte(1, base8 + 0x30);
        return 0;
    }
    if (IsIndexed(op)) {
        int32_t status = ParseIndexedOperand(op);
        // Unlike AccumulatorOperand, this hands on the parser's own error code.
        if (status)
            return status;
        SetByte(1, base8 + 0x30);
        SetByte(2, static_cast<uint32_t>(g_indexDisplacement));
        return 0;
    }
    if (op == "BC" || op == "DE" || op == "HL" || op == "SP") {
        uint32_t rr = op == "BC" ? 0 : op == "DE" ? 1 : op == "HL" ? 2 : 3;
        SetByte(1, g_opcodeBase16 + 16 * rr);
        return 0;
    }
    if (op == "IX" || op == "IY") {
        SetByte(0, op == "IX" ? 0xDD : 0xFD);
        // The index registers reuse the opcodes of INC HL (0x23) and DEC HL (0x2B) behind their
        // prefix; base 0x04 marks INC.
        SetByte(1, base8 == 0x04 ? 0x23 : 0x2B);
        return 0;
    }
    return kErrIllegalOperand;
}

// Slot 1 must already hold the BC form when this runs, because the pair is added to it: PUSH BC is
// C5, so PUSH AF is C5 + 0x30 = F5.
int32_t EncodePushPop()
{
    const std::string& op = g_asmOperandField;
    static const char* const kPairs[] = {"BC", "DE", "HL", "AF"};
    for (uint32_t i = 0; i < 4; ++i) {
        if (op == kPairs[i]) {
            g_asmBytes[1] += static_cast<int32_t>(0x10 * i);
            return 0;
        }
    }
    if (op == "IX" || op == "IY") {
        SetByte(0, op == "IX" ? 0xDD : 0xFD);
        // IX and IY take the place of HL, so they add the same 0x20 as HL does.
        g_asmBytes[1] += 0x20;
        return 0;
    }
    if (EvaluateOperand(op) == 0)
        AddError(kErrNumberNotAllowed);
    else
        AddError(kErrRegisterNotAllowed);
    // The refusal was recorded by AddError, which also cleared the slots, so the prepared opcode
    // is not emitted. Returning 0 here therefore does not mean that the operand was accepted.
    return 0;
}

int32_t EncodeRotateShift()
{
    const std::string& op = g_asmOperandField;
    // The accumulator rotates and the two digit rotates have fixed opcodes and return from the
    // switch; the other mnemonics go on to the CB group below.
    switch (g_mnemonicIndex) {
    case kRlca:
    case kRrca:
    case kRla:
    case kRra:
        if (!op.empty())
            return kErrUnknownOperand;
        SetByte(1, g_mnemonicIndex == kRlca ? 0x07 : g_mnemonicIndex == kRrca ? 0x0F : g_mnemonicIndex == kRla ? 0x17 : 0x1F);
        return 0;
    case kRld:
        if (!op.empty())
            return kErrUnknownOperand;
        SetByte(0, 0xED);
        SetByte(1, 0x6F);
        return 0;
    case kRrd:
        SetByte(0, 0xED);
        SetByte(1, 0x67);
        return 0;
    default:
        break;
    }
    // The offset is the CB opcode for register number 0, and the operand adds its own number: RR C
    // is 0x18 + 1 = 0x19, and SLA (HL) is 0x20 + 6 = 0x26.
    const uint32_t o = g_rotateOffset;
    if (op.empty())
        return kErrMissingOperand;
    if (op.size() >= 2 && Unclosed(op))
        return kErrNoClosingBracket;
    if (g_asmOperandHasComma)
        return kErrIllegalOperand;
    int32_t r = LookupRegister8(0, op);
    if (r >= 0) {
        SetCbBytes(o + static_cast<uint32_t>(r), false);
        return 0;
    }
    // Must follow the register lookup, since valid registers are single characters too.
    if (op.size() == 1 || IsPairName(op))
        return kErrRegisterNotAllowed;
    if (op == "(HL)") {
        SetCbBytes(o + 6, false);
        return 0;
    }
    if (IsIndexed(op)) {
        int32_t status = ParseIndexedOperand(op);
        if (status)
            return status;
        SetCbBytes(o + 6, true);
        return 0;
    }
    return kErrIllegalOperand;
}

int32_t EncodeBitOp()
{
    if (!g_asmOperandHasComma)
        return kErrMissingOperand;
    uint32_t bit = EvaluateOperand(g_asmFirstOperand);
    // The value is unsigned, so this one test refuses everything outside 0 to 7.
    if (bit > 7)
        return kErrRegisterNotAllowed;
    const std::string& op = g_asmSecondOperand;
    // The bit number fills bits 3 to 5 and the register the low three: BIT 3,(IX+2) gives 0x40 +
    // 24 + 6 = 0x5E, emitted as DD CB 02 5E.
    const uint32_t code = g_bitOpBase + 8 * bit;
    if (op.size() >= 2 && Unclosed(op))
        return kErrNoClosingBracket;
    int32_t r = LookupRegister8(0, op);
    if (r >= 0) {
        SetCbBytes(code + static_cast<uint32_t>(r), false);
        return 0;
    }
    if (op == "(HL)") {
        SetCbBytes(code + 6, false);
        return 0;
    }
    if (IsIndexed(op) && ParseIndexedOperand(op) == 0) {
        SetCbBytes(code + 6, true);
        return 0;
    }
    return kErrIllegalOperand;
}

int32_t EncodeExchangeBlock()
{
    const std::string& op = g_asmOperandField;
    if (g_mnemonicIndex == kEx) {
        if (op.empty())
            return kErrMissingOperand;
        // The whole operand is compared as text, so it must arrive in upper case and without
        // blanks. Only DE and HL may be written in either order.
        if (op == "AF,AF'") {
            SetByte(1, 0x08);
        } else if (op == "DE,HL" || op == "HL,DE") {
            SetByte(1, 0xEB);
        } else if (op == "(SP),HL") {
            SetByte(1, 0xE3);
        } else if (op == "(SP),IX" || op == "(SP),IY") {
            // Character 6 of "(SP),IX" is the letter that tells the two index registers apart.
            SetByte(0, op[6] == 'X' ? 0xDD : 0xFD);
            SetByte(1, 0xE3);
        } else {
            return kErrIllegalOperand;
        }
        return 0;
    }
    if (!op.empty())
        return kErrUnknownOperand;
    // The second byte is built on 0xA0: 1 is added for a compare, 8 for counting down and 0x10 for
    // repeating, so CPDR is 0xB9.
    uint32_t second;
    switch (g_mnemonicIndex) {
    case kExx:
        SetByte(1, 0xD9);
        return 0;
    case kLdi: second = 0xA0; break;
    case kLdir: second = 0xB0; break;
    case kLdd: second = 0xA8; break;
    case kLddr: second = 0xB8; break;
    case kCpi: second = 0xA1; break;
    case kCpir: second = 0xB1; break;
    case kCpd: second = 0xA9; break;
    case kCpdr: second = 0xB9; break;
    default: return kErrUnknownOperand;
    }
    SetByte(0, 0xED);
    SetByte(1, second);
    return 0;
}

int32_t EncodeInOut()
{
    if (!g_asmOperandHasComma)
        return kErrMissingOperand;
    // IN names the register first and OUT names it second; from here on both share one path.
    const std::string& reg = g_ioIsOut ? g_asmSecondOperand : g_asmFirstOperand;
    const std::string& port = g_ioIsOut ? g_asmFirstOperand : g_asmSecondOperand;
    // Must come before the brackets are stripped, or C would be evaluated as a port number.
    if (port == "(C)") {
        int32_t r = LookupRegister8(0, reg);
        if (r < 0)
            return kErrIllegalOperand;
        SetByte(0, 0xED);
        // g_ioIsOut is added as the low opcode bit and so has to be 0 or 1: OUT (C),A is 0x40 + 1
        // + 8 * 7 = 0x79 after ED.
        SetByte(1, 0x40 + g_ioIsOut + 8 * static_cast<uint32_t>(r));
        return 0;
    }
    std::string inner = StripParentheses(port);
    // The form with an immediate port exists for A alone; other registers need (C).
    if (inner.empty() || reg != "A")
        return kErrIllegalOperand;
    uint32_t n = EvaluateOperand(inner);
    if (n == kNoValue)
        return kErrIllegalOperand;
    if (n > 0xFF)
        return kErrTooBig;
    SetByte(1, g_ioIsOut ? 0xD3 : 0xDB);
    SetByte(2, n);
    return 0;
}
