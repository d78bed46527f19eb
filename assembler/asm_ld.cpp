// The LD encoder.
#include "assembler/asm_internal.h"

namespace {

inline bool IsIR(const std::string& text)
{
    return text == "I" || text == "R";
}

/// B C D E H L A as 0..5, 7; -1 otherwise.
int32_t Register(const std::string& text)
{
    return LookupRegister8(0, text);
}

// Only the first two characters decide; ClassifyMemory and ParseIndexedOperand judge what follows
// them.
bool IsIndexInner(const std::string& inner)
{
    return inner.size() >= 2 && inner[0] == 'I' && (inner[1] == 'X' || inner[1] == 'Y');
}

/// The immediate's value, or the refusal of one without value.
int32_t Immediate(const std::string& text, uint32_t limit, uint32_t& value)
{
    value = EvaluateOperand(text);
    // kNoValue is 0x10000 and lies above both limits used here, 0xFF and 0xFFFF; tested after the
    // range, it would be reported as out of range. The length of the text picks the code: three
    // characters or more count as an unknown label, fewer as an illegal operand.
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
    // The register names are tried before the evaluator, so a bracketed HL, BC or DE is not looked
    // up as a label.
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

/// LD rr,(nn) (load) and LD (nn),rr: HL and IX/IY take 2A / 22, BC, DE and SP the ED forms
/// 4B / 43 + 16rr.
int32_t PairWithAddress(const std::string& pair, bool load, uint32_t address)
{
    if (pair == "HL" || pair == "IX" || pair == "IY") {
        if (pair != "HL")
            SetByte(0, pair == "IX" ? 0xDD : 0xFD);
        SetByte(1, load ? 0x2A : 0x22);
    } else if (pair == "BC" || pair == "DE" || pair == "SP") {
        SetByte(0, 0xED);
        // The pair sits in bits 4 and 5 of the opcode: LD DE,(nn) gives 0x4B + 0x10 = 0x5B, and LD
        // (nn),SP gives 0x43 + 0x30 = 0x73.
        SetByte(1, (load ? 0x4B : 0x43) + (pair == "BC" ? 0x00 : pair == "DE" ? 0x10 : 0x30));
    } else {
        return kErrIllegalOperand;
    }
    // The Z80 stores addresses low byte first. SetByte masks to eight bits, so address 0x8012
    // leaves 0x12 here and 0x80 in the next slot.
    SetByte(2, address);
    SetByte(3, address >> 8);
    return 0;
}

// r is the destination's code and lands in bits 3 to 5 of the opcode. The source is tried as a
// register, then as a reserved name, then as memory; only what is left goes to the evaluator as an
// immediate.
int32_t LdToRegister(int32_t r, const std::string& src)
{
    int32_t r2 = Register(src);
    if (r2 >= 0) {
        // LD D,E has r 2 and r2 3 and gives 0x40 + 16 + 3 = 0x53. Code 6 means (HL) in this
        // encoding, which is why memory operands take another route.
        SetByte(1, 0x40 + 8 * r + r2);
        return 0;
    }
    if (IsIR(src) || IsPairName(src))
        return kErrIllegalOperand;
    if (StartsWithParen(src))
        return EncodeLdMemoryOperand();
    uint32_t n;
    if (int32_t code = Immediate(src, 0xFF, n))
        return code;
    SetByte(1, 0x06 + 8 * r);
    SetByte(2, n);
    return 0;
}

int32_t LdToPair(const std::string& dest, const std::string& src)
{
    // The Z80 copies a pair directly only into SP, from HL, IX or IY; other combinations are
    // refused before the source can reach the evaluator.
    if (IsPairName(src)) {
        if (dest == "SP" && src == "HL") {
            SetByte(1, 0xF9);
            return 0;
        }
        if (dest == "SP" && (src == "IX" || src == "IY")) {
            SetByte(0, src == "IX" ? 0xDD : 0xFD);
            SetByte(1, 0xF9);
            return 0;
        }
        return kErrRegisterNotAllowed;
    }
    if (dest == "AF" || Register(src) >= 0 || IsIR(src))
        return kErrIllegalOperand;
    bool index = dest == "IX" || dest == "IY";
    // The last case, 3, is meant for SP. IX and IY get it too but do not use it, as their opcode
    // is HL's 0x21 behind a prefix.
    int32_t pair = dest == "BC" ? 0 : dest == "DE" ? 1 : dest == "HL" ? 2 : 3;
    if (StartsWithParen(src))
        return EncodeLdMemoryOperand();
    uint32_t nn;
    if (int32_t code = Immediate(src, 0xFFFF, nn))
        return code;
    if (index) {
        SetByte(0, dest == "IX" ? 0xDD : 0xFD);
        SetByte(1, 0x21);
    } else {
        // LD SP,nn gives 0x01 + 16 * 3 = 0x31.
        SetByte(1, 0x01 + 16 * pair);
    }
    SetByte(2, nn);
    SetByte(3, nn >> 8);
    return 0;
}

}  // namespace

// Serves both directions: a bracketed source with a plain destination is a load, anything else a
// store. Callers come here with at least one operand that starts with a bracket, so in the store
// part dest is the bracketed one.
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
                SetByte(1, 0x46 + 8 * r);
                return 0;
            case Memory::Index:
                // The opcode is the one for (HL), since the prefix set by ParseIndexedOperand
                // changes its meaning: LD E,(IX+5) becomes DD 5E 05.
                SetByte(1, 0x46 + 8 * r);
                SetByte(2, static_cast<uint32_t>(g_indexDisplacement));
                return 0;
            case Memory::BC:
            case Memory::DE:
                // Of the 8-bit registers, only A (code 7) can be loaded through BC or DE.
                if (r != 7)
                    return kErrUnknownLabel;
                SetByte(1, kind == Memory::BC ? 0x0A : 0x1A);
                return 0;
            case Memory::Address:
                if (r != 7)
                    return kErrIllegalOperand;
                SetByte(1, 0x3A);
                SetByte(2, address);
                SetByte(3, address >> 8);
                return 0;
            }
        }
        // A pair takes only an address.
        if (kind == Memory::HL || kind == Memory::BC || kind == Memory::DE || kind == Memory::Index)
            return kErrUnknownLabel;
        return PairWithAddress(dest, true, address);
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
            SetByte(1, 0x70 + r);
            if (base)
                SetByte(2, d);
            return 0;
        }
        if (IsIR(src) || IsPairName(src))
            return kErrIllegalOperand;
        uint32_t n;
        if (int32_t code = Immediate(src, 0xFF, n))
            return code;
        SetByte(1, 0x36);
        // With an index register the displacement comes before the immediate: LD (IX+5),7 becomes
        // DD 36 05 07, LD (HL),7 only 36 07.
        if (base) {
            SetByte(2, d);
            SetByte(3, n);
        } else {
            SetByte(2, n);
        }
        return 0;
    }
    case Memory::BC:
    case Memory::DE:
        if (src != "A")
            return kErrIllegalOperand;
        SetByte(1, kind == Memory::BC ? 0x02 : 0x12);
        return 0;
    case Memory::Address:
        if (src != "A")
            return PairWithAddress(src, false, address);
        SetByte(1, 0x32);
        SetByte(2, address);
        SetByte(3, address >> 8);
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
