// The LD encoder.
#include "assembler/asm_internal.h"

namespace {

inline void Set(int slot, uint32_t value)
{
    g_asmBytes[slot] = static_cast<int32_t>(value & 0xFF);
}

inline bool StartsWithParen(const std::string& text)
{
    return !text.empty() && text[0] == '(';
}

inline bool IsIR(const std::string& text)
{
    return text == "I" || text == "R";
}

/// B C D E H L A as 0..5, 7; -1 otherwise.
int32_t Register(const std::string& text)
{
    return LookupRegister8(0, text);
}

bool IsPairName(const std::string& text)
{
    return text == "BC" || text == "DE" || text == "HL" || text == "SP" || text == "AF" || text == "IX" ||
           text == "IY";
}

bool IsIndexInner(const std::string& inner)
{
    return inner.size() >= 2 && inner[0] == 'I' && (inner[1] == 'X' || inner[1] == 'Y');
}

/// The immediate's value, or the refusal of one without value.
int32_t Immediate(const std::string& text, uint32_t limit, uint32_t& value)
{
    value = EvaluateOperand(text);
    if (value == kNoValue)
        return text.size() >= 3 ? kErrUnknownLabel : kErrIllegalOperand;
    if (value > limit)
        return kErrOutOfRange;
    return 0;
}

enum class Memory { HL, Index, BC, DE, Address };

/// Classifies a parenthesised operand that is closed and ends with its bracket. For (IX±d)
/// the prefix and the displacement are set; for an address, its value.
int32_t ClassifyMemory(const std::string& text, Memory& kind, uint32_t& address)
{
    std::string inner = StripParentheses(text);
    if (inner == "HL") {
        kind = Memory::HL;
        return 0;
    }
    if (inner == "BC") {
        kind = Memory::BC;
        return 0;
    }
    if (inner == "DE") {
        kind = Memory::DE;
        return 0;
    }
    if (IsIndexInner(inner)) {
        if (inner.size() == 2)
            return kErrTooBig;  // (IX) and (IY) need a displacement
        kind = Memory::Index;
        return ParseIndexedOperand(text);
    }
    kind = Memory::Address;
    address = EvaluateOperand(inner);
    if (address == kNoValue)
        return kErrUnknownLabel;
    if (address > 0xFFFF)
        return kErrOutOfRange;
    return 0;
}

/// A parenthesised operand must hold and end with its closing bracket.
int32_t CheckBrackets(const std::string& text)
{
    if (text.find(')') == std::string::npos)
        return kErrNoClosingBracket;
    if (text.back() != ')')
        return kErrIllegalOperand;
    return 0;
}

int32_t LdToRegister(int32_t r, const std::string& src)
{
    int32_t r2 = Register(src);
    if (r2 >= 0) {
        Set(1, 0x40 + 8 * r + r2);
        return 0;
    }
    if (IsIR(src) || IsPairName(src))
        return kErrIllegalOperand;
    if (StartsWithParen(src))
        return EncodeLdMemoryOperand();
    uint32_t n;
    if (int32_t code = Immediate(src, 0xFF, n))
        return code;
    Set(1, 0x06 + 8 * r);
    Set(2, n);
    return 0;
}

int32_t LdToPair(const std::string& dest, const std::string& src)
{
    if (IsPairName(src)) {
        if (dest == "SP" && src == "HL") {
            Set(1, 0xF9);
            return 0;
        }
        if (dest == "SP" && (src == "IX" || src == "IY")) {
            Set(0, src == "IX" ? 0xDD : 0xFD);
            Set(1, 0xF9);
            return 0;
        }
        return kErrRegisterNotAllowed;
    }
    if (dest == "AF" || Register(src) >= 0 || IsIR(src))
        return kErrIllegalOperand;
    bool index = dest == "IX" || dest == "IY";
    int32_t pair = dest == "BC" ? 0 : dest == "DE" ? 1 : dest == "HL" ? 2 : 3;
    if (StartsWithParen(src))
        return EncodeLdMemoryOperand();
    uint32_t nn;
    if (int32_t code = Immediate(src, 0xFFFF, nn))
        return code;
    if (index) {
        Set(0, dest == "IX" ? 0xDD : 0xFD);
        Set(1, 0x21);
    } else {
        Set(1, 0x01 + 16 * pair);
    }
    Set(2, nn);
    Set(3, nn >> 8);
    return 0;
}

}  // namespace

int32_t EncodeLdMemoryOperand()
{
    const std::string& dest = g_asmFirstOperand;
    const std::string& src = g_asmSecondOperand;

    if (StartsWithParen(src) && !StartsWithParen(dest)) {
        // Loads from memory.
        if (int32_t code = CheckBrackets(src))
            return code;
        Memory kind;
        uint32_t address = 0;
        if (int32_t code = ClassifyMemory(src, kind, address))
            return code;
        int32_t r = Register(dest);
        if (r >= 0) {
            switch (kind) {
            case Memory::HL:
                Set(1, 0x46 + 8 * r);
                return 0;
            case Memory::Index:
                Set(1, 0x46 + 8 * r);
                Set(2, static_cast<uint32_t>(g_indexDisplacement));
                return 0;
            case Memory::BC:
            case Memory::DE:
                if (r != 7)
                    return kErrUnknownLabel;
                Set(1, kind == Memory::BC ? 0x0A : 0x1A);
                return 0;
            case Memory::Address:
                if (r != 7)
                    return kErrIllegalOperand;
                Set(1, 0x3A);
                Set(2, address);
                Set(3, address >> 8);
                return 0;
            }
        }
        // A pair takes only an address.
        if (kind == Memory::HL || kind == Memory::BC || kind == Memory::DE || kind == Memory::Index)
            return kErrUnknownLabel;
        if (dest == "HL") {
            Set(1, 0x2A);
        } else if (dest == "IX" || dest == "IY") {
            Set(0, dest == "IX" ? 0xDD : 0xFD);
            Set(1, 0x2A);
        } else if (dest == "BC" || dest == "DE" || dest == "SP") {
            Set(0, 0xED);
            Set(1, dest == "BC" ? 0x4B : dest == "DE" ? 0x5B : 0x7B);
        } else {
            return kErrIllegalOperand;
        }
        Set(2, address);
        Set(3, address >> 8);
        return 0;
    }

    // Stores to memory.
    if (int32_t code = CheckBrackets(dest))
        return code;
    if (StartsWithParen(src))
        return kErrIllegalOperand;  // memory on both sides
    Memory kind;
    uint32_t address = 0;
    if (int32_t code = ClassifyMemory(dest, kind, address))
        return code;
    int32_t r = Register(src);
    switch (kind) {
    case Memory::HL:
    case Memory::Index: {
        uint32_t base = kind == Memory::Index ? 1 : 0;
        uint32_t d = static_cast<uint32_t>(g_indexDisplacement);
        if (r >= 0) {
            Set(1, 0x70 + r);
            if (base)
                Set(2, d);
            return 0;
        }
        if (IsIR(src) || IsPairName(src))
            return kErrIllegalOperand;
        uint32_t n;
        if (int32_t code = Immediate(src, 0xFF, n))
            return code;
        Set(1, 0x36);
        if (base) {
            Set(2, d);
            Set(3, n);
        } else {
            Set(2, n);
        }
        return 0;
    }
    case Memory::BC:
    case Memory::DE:
        if (src != "A")
            return kErrIllegalOperand;
        Set(1, kind == Memory::BC ? 0x02 : 0x12);
        return 0;
    case Memory::Address:
        if (src == "A") {
            Set(1, 0x32);
        } else if (src == "HL") {
            Set(1, 0x22);
        } else if (src == "IX" || src == "IY") {
            Set(0, src == "IX" ? 0xDD : 0xFD);
            Set(1, 0x22);
        } else if (src == "BC" || src == "DE" || src == "SP") {
            Set(0, 0xED);
            Set(1, src == "BC" ? 0x43 : src == "DE" ? 0x53 : 0x73);
        } else {
            return kErrIllegalOperand;
        }
        Set(2, address);
        Set(3, address >> 8);
        return 0;
    }
    return kErrIllegalOperand;
}

int32_t EncodeLd()
{
    const std::string& dest = g_asmFirstOperand;
    const std::string& src = g_asmSecondOperand;
    // An unclosed bracket on either side is reported before anything else.
    if (StartsWithParen(dest) && dest.find(')') == std::string::npos)
        return kErrNoClosingBracket;
    if (StartsWithParen(src) && src.find(')') == std::string::npos)
        return kErrNoClosingBracket;

    int32_t r = Register(dest);
    if (r >= 0) {
        g_ldDestCode = r;
        return LdToRegister(r, src);
    }
    if (StartsWithParen(dest))
        return EncodeLdMemoryOperand();
    if (IsPairName(dest))
        return LdToPair(dest, src);
    return kErrIllegalOperand;
}
