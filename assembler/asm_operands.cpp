// Operand parsers: registers, pairs, memory operands, conditions, jump targets.
#include <cstring>

#include "assembler/asm_internal.h"

// Turns operand text into Z80 register codes, condition bits and values. The register lookups give
// -1 on failure; the memory, jump and address parsers give 0 on success and an error code
// otherwise. Further results go into globals and straight into g_asmBytes, so a base opcode must
// be in slot 1 before a condition is added to it. Names are compared exactly, in upper case.
uint32_t g_operandIsA = 0;
uint32_t g_pairIsSp = 0;
uint32_t g_pairIsAf = 0;
uint32_t g_pairIsIndex = 0;
int32_t g_indexDisplacement = -1;
uint32_t g_hasCondition = 0;
uint32_t g_conditionCode = 0;

int32_t LookupRegister8(uint32_t allowIR, const std::string& text)
{
    if (text.size() != 1)
        return -1;
    static const char kNames[] = "BCDEHL AIR";
    char c = text[0];
    g_operandIsA = c == 'A' ? 1 : 0;
    // strchr would find both of these in kNames, the zero byte as its terminator, so they are
    // refused first.
    if (c == ' ' || c == '\0')
        return -1;
    const char* at = std::strchr(kNames, c);
    if (!at)
        return -1;
    int32_t code = static_cast<int32_t>(at - kNames);
    if (code >= 8 && !allowIR)
        return -1;
    return code;
}

int32_t RegisterCode(uint32_t allowIR, const std::string& text)
{
    return LookupRegister8(allowIR, text);
}

int32_t RegisterCodeShifted(uint32_t allowIR, const std::string& text)
{
    int32_t code = LookupRegister8(allowIR, text);
    return code < 0 ? -1 : code * 8;
}

int32_t LookupRegisterPair(const std::string& text)
{
    g_pairIsSp = 0;
    g_pairIsAf = 0;
    g_pairIsIndex = 0;
    if (text.size() != 2)
        return -1;
    if (text == "BC")
        return 0;
    if (text == "DE")
        return 1;
    if (text == "HL")
        return 2;
    if (text == "SP") {
        g_pairIsSp = 3;
        return 3;
    }
    if (text == "AF") {
        g_pairIsAf = 6;
        return 6;
    }
    if (text == "IX" || text == "IY") {
        g_pairIsIndex = 1;
        // IX and IY share HL's code 2 and differ only in this prefix byte, which the lookup itself
        // stores.
        g_asmBytes[0] = text[1] == 'X' ? 0xDD : 0xFD;
        return 2;
    }
    return -1;
}

int32_t RegisterPairCode(const std::string& text)
{
    return LookupRegisterPair(text);
}

int32_t RegisterPairCodeShifted(uint32_t allowSP, const std::string& text)
{
    int32_t code = LookupRegisterPair(text);
    if (code < 0 || (code == 3 && !allowSP))
        return -1;
    return code * 16;
}

std::string StripParentheses(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
        return text.substr(1, text.size() - 2);
    return std::string();
}

int32_t ParseIndexedOperand(const std::string& text)
{
    std::string inner = StripParentheses(text);
    if (inner.empty())
        return kErrIllegalOperand;
    if (inner == "HL") {
        g_operandValue = 6;
        return 0;
    }
    if (inner.size() >= 2 && inner[0] == 'I' && (inner[1] == 'X' || inner[1] == 'Y')) {
        g_asmBytes[0] = inner[1] == 'X' ? 0xDD : 0xFD;
        // "IX+5" splits into '+' and "5"; a bare "IX" has no sign and is refused below.
        char sign = inner.size() > 2 ? inner[2] : '\0';
        std::string displacement = inner.size() > 3 ? inner.substr(3) : std::string();
        uint32_t value = EvaluateOperand(displacement);
        g_indexDisplacement = static_cast<int32_t>(value);
        if (value == kNoValue || (sign != '+' && sign != '-'))
            return kErrIllegalOperand;
        if (sign == '+') {
            if (value > 127)
                return kErrOutOfRange;
            // Set after the evaluation, because EvaluateOperand has just left the displacement in
            // g_operandValue.
            g_operandValue = 6;
            return 0;
        }
        if (value > 128)
            return kErrOutOfRange;
        g_operandValue = 6;
        // Two's complement in one byte: -5 is stored as 0x100 - 5 = 0xFB, and -128 as 0x80.
        g_indexDisplacement = static_cast<int32_t>(0x100 - value);
        return 0;
    }
    return kErrIllegalOperand;
}

namespace {

struct Condition {
    const char* name;
    uint32_t offset;
};
const Condition kJrConditions[] = {{"NZ", 0x00}, {"Z", 0x08}, {"NC", 0x10}, {"C", 0x18}};
const Condition kAllConditions[] = {{"NZ", 0x00}, {"Z", 0x08}, {"NC", 0x10}, {"C", 0x18},
                                    {"PO", 0x20}, {"PE", 0x28}, {"P", 0x30},  {"M", 0x38}};

}  // namespace

// Adds to the opcode in slot 1 only on a match and reports no error, so ParseRetCondition can go
// on to its own names.
int32_t ParseJrCondition(const std::string& text)
{
    for (const Condition& c : kJrConditions) {
        if (text == c.name) {
            g_asmBytes[1] += static_cast<int32_t>(c.offset);
            return 0;
        }
    }
    return 1;
}

int32_t ParseRetCondition(const std::string& text)
{
    if (ParseJrCondition(text) == 0)
        return 0;
    static const Condition kMore[] = {{"P", 0x30}, {"M", 0x38}, {"PE", 0x28}, {"PO", 0x20}};
    for (const Condition& c : kMore) {
        if (text == c.name) {
            g_asmBytes[1] += static_cast<int32_t>(c.offset);
            return 0;
        }
    }
    return static_cast<int32_t>(AddError(kErrIllegalOperand));
}

int32_t EncodeRelativeJump()
{
    const std::string& op = g_asmOperandField;
    if (op.empty())
        return kErrMissingOperand;
    if (op.size() <= 2)
        return kErrIllegalOperand;  // a one- or two-character name cannot be a jump target
    // An operand such as "NZ,LOOP" has no value as a whole. Pass 1 gets 0 for it and goes straight
    // on; pass 2 gets kNoValue and splits off the condition.
    uint32_t target = EvaluateOperand(op);
    if (target == kNoValue) {
        target = EvaluateOperand(g_asmSecondOperand);
        if (target == kNoValue)
            return kErrIllegalOperand;
        // The base must be in place before the condition is added: C gives 0x20 + 0x18 = 0x38.
        g_asmBytes[1] = 0x20;
        if (ParseJrCondition(g_asmFirstOperand) != 0)
            return kErrIllegalOperand;
    }
    if (g_asmPass == 1) {
        g_asmBytes[2] = 0;  // the size is known; the displacement is pass 2's
        return 0;
    }
    // Counted from the next instruction, two bytes on: a jump to itself gives -2, stored as 0xFE.
    // Signed 64-bit arithmetic keeps backward jumps negative.
    int64_t e = static_cast<int64_t>(target) - (static_cast<int64_t>(g_asmPc) + 2);
    if (e < -128 || e > 127)
        return kErrJumpRange;
    g_asmBytes[2] = static_cast<int32_t>(e & 0xFF);
    return 0;
}

int32_t ParseConditionAddress()
{
    if (!g_asmOperandHasComma) {
        g_hasCondition = 0;
        uint32_t value = EvaluateOperand(g_asmOperandField);
        g_operandValue = static_cast<int32_t>(value);
        // A negative result also lands here, since -1 reads as 0xFFFFFFFF.
        if (value > kNoValue)
            return kErrTooBig;
        if (g_asmPass == 2 && value == kNoValue)
            return kErrUnknownLabel;
        return 0;
    }
    uint32_t value = EvaluateOperand(g_asmSecondOperand);
    g_operandValue = static_cast<int32_t>(value);
    if (value == kNoValue)
        return kErrIllegalOperand;
    if (value > kNoValue)
        return kErrTooBig;
    g_hasCondition = 1;
    for (const Condition& c : kAllConditions) {
        if (g_asmFirstOperand == c.name) {
            // Stored apart instead of added to a byte; it is valid only when 0 is returned with
            // g_hasCondition set.
            g_conditionCode = c.offset;
            return 0;
        }
    }
    return kErrIllegalOperand;
}
