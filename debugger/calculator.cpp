/*
 * Runs a calculator as a small state machine driven by button ids. Typed digits gather as text in
 * m_entry, which ReadEntry converts in the current base whenever a number is needed. An operator
 * button stores its operation as pending and moves the number to the accumulator; the next
 * operator or "=" carries it out, so chains run left to right without precedence. The entry and
 * the display are separate: clearing the entry leaves the last text visible until something new is
 * shown. Errors within a chain are held back and reported at "=".
 */
#include "debugger/calculator.h"

#include <cstdio>

CalculatorEngine g_calculator;
uint32_t g_calculatorOpen = 0;

namespace {

// g_calculator is constructed before this string, so the class builds its own initial display
// text; the two should stay alike.
const std::string kZeroDisplay = std::string(15, ' ') + "0";

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // 99 exceeds every base in use, so one comparison with m_base rejects both foreign characters
    // and digits too large for the base.
    return 99;
}

}  // namespace

void CalculatorEngine::Open()
{
    m_wordBits = 8;
    m_negative = false;
    m_divideByZero = false;
    // The entry must be empty before the switch to decimal: it then reads as 0, and the switch
    // also drops any pending operator through ClearAll.
    m_entry.clear();
    SwitchCalculatorToDec();
    m_display = kZeroDisplay;
}

// Base, word size, SIGNED and carry are left alone here; Open resets the first two.
void CalculatorEngine::Close()
{
    m_accumulator = m_operand = m_result = 0;
    ClearCalculatorEntry();
    m_divideByZero = false;
    m_pendingOp = Op::None;
    m_display = kZeroDisplay;
}

// Skips the padding blanks that formatted values carry, takes an optional minus and stops at the
// first character that is no digit of the base. An empty entry reads as 0.
int32_t CalculatorEngine::ReadEntry() const
{
    size_t i = 0;
    while (i < m_entry.size() && m_entry[i] == ' ')
        ++i;
    bool minus = false;
    if (i < m_entry.size() && m_entry[i] == '-') {
        minus = true;
        ++i;
    }
    // At most 16 digits of base 16 fit 64 bits; the entry holds at most 16 characters.
    uint64_t value = 0;
    for (; i < m_entry.size(); ++i) {
        const int d = DigitValue(m_entry[i]);
        if (d >= m_base)
            break;
        value = value * static_cast<uint64_t>(m_base) + static_cast<uint64_t>(d);
    }
    // Negating in unsigned arithmetic avoids signed overflow; "-5" becomes 0xFFFFFFFB and is
    // returned as -5.
    const uint32_t low = static_cast<uint32_t>(value);
    return static_cast<int32_t>(minus ? 0u - low : low);
}

void CalculatorEngine::AlignCalculatorDisplay()
{
    ShowText(m_entry);
}

// Right-aligns to exactly 16 characters; longer text loses its left end.
void CalculatorEngine::ShowText(const std::string& text)
{
    m_display = text.size() >= 16 ? text.substr(text.size() - 16) : std::string(16 - text.size(), ' ') + text;
}

void CalculatorEngine::ClearCalculatorEntry()
{
    m_entry.clear();
    m_negative = false;
    m_operandEntered = false;
}

// Writes the highest bit first and keeps leading zeros: 5 in BYTE gives eight blanks and
// "00000101".
std::string CalculatorEngine::FormatCalculatorBinary(int32_t value) const
{
    std::string bits;
    for (int b = m_wordBits - 1; b >= 0; --b)
        bits += (static_cast<uint32_t>(value) >> b) & 1 ? '1' : '0';
    return std::string(16 - bits.size(), ' ') + bits;
}

// The formatted text also becomes the entry, so the shown value can serve as the next operand.
// Hexadecimal and binary keep only the word's bits: -1 in BYTE becomes "FF" and is later read back
// as 255, while decimal keeps the sign.
void CalculatorEngine::ShowCalculatorValue(int32_t value)
{
    char text[24];
    if (m_base == 10)
        std::snprintf(text, sizeof text, "%d", value);
    else if (m_base == 16 && m_wordBits == 16)
        std::snprintf(text, sizeof text, "%4X", static_cast<unsigned>(value) & 0xFFFFu);
    else if (m_base == 16)
        std::snprintf(text, sizeof text, "%2X", static_cast<unsigned>(value) & 0xFFu);
    else
        std::snprintf(text, sizeof text, "%s", FormatCalculatorBinary(value).c_str());
    m_entry = text;
    AlignCalculatorDisplay();
}

// The digit is appended first and taken back if the number leaves the word's range. In BYTE, "25"
// followed by 6 would be 256, so the entry stays "25"; after a sign change the range is -128 to
// 127, so "-12" followed by 9 is refused.
void CalculatorEngine::EnterCalculatorDigit(char c)
{
    if (DigitValue(c) >= m_base || m_entry.size() >= 16)
        return;
    if (c == '0' && m_entry.find_first_not_of(" -") == std::string::npos) {
        // No leading zero, but a zero typed as the second operand counts: "5 * 0 =" is 0.
        m_operandEntered = true;
        ShowText("0");
        return;
    }
    m_entry += c;
    const int32_t v = ReadEntry();
    const bool inRange = m_wordBits == 8 ? (m_negative ? v >= -128 && v <= 127 : v <= 255)
                                         : (m_negative ? v >= -32768 && v <= 32767 : v <= 65535);
    if (!inRange) {
        m_entry.pop_back();
        return;
    }
    m_operandEntered = true;
    AlignCalculatorDisplay();
}

// Works in uint32_t, so sums and products wrap instead of overflowing a signed type. Arithmetic
// cases only set m_result; the Equals case checks and shows it.
void CalculatorEngine::ApplyCalculatorOperator()
{
    switch (m_pendingOp) {
    case Op::And: m_result = m_accumulator & m_operand; break;
    case Op::Or: m_result = m_accumulator | m_operand; break;
    case Op::Xor: m_result = m_accumulator ^ m_operand; break;
    case Op::Subtract: m_result = m_accumulator - m_operand; break;
    case Op::Add: m_result = m_accumulator + m_operand; break;
    case Op::Multiply: m_result = m_accumulator * m_operand; break;
    case Op::Divide: {
        if (m_operand == 0) {
            // Only the flag is set, and m_result keeps its former value. The message appears when
            // the Equals case runs.
            m_divideByZero = true;
            break;
        }
        const int32_t a = static_cast<int32_t>(m_accumulator);
        // Division is signed and truncates toward zero, so -7 / 2 gives -3.
        const int32_t b = static_cast<int32_t>(m_operand);
        // INT32_MIN / -1 is the one quotient that does not fit; two's complement wraps it to itself.
        m_result = (a == INT32_MIN && b == -1) ? m_accumulator : static_cast<uint32_t>(a / b);
        break;
    }
    case Op::Equals: {
        const int32_t r = static_cast<int32_t>(m_result);
        const int32_t top = m_wordBits == 8 ? 255 : 65535;
        // UNSIGNED treats a negative result as an overflow: 3 - 5 gives -2 and shows "OVERFLOW".
        // Dropping the pending operator then lets the next number start a new calculation.
        if (m_divideByZero || r > top || (!m_signed && r < 0)) {
            ShowText(m_divideByZero ? "DIVIDE BY 0" : "OVERFLOW");
            m_divideByZero = false;
            m_result = m_accumulator = m_operand = 0;
            m_pendingOp = Op::None;
            ClearCalculatorEntry();
            break;
        }
        ShowCalculatorValue(r);
        // The entry is emptied after showing, so the next digit starts a new number while the
        // result stays on the display. m_result is kept for an operator pressed next.
        ClearCalculatorEntry();
        m_accumulator = m_operand = 0;
        break;
    }
    case Op::None: break;
    }
}

// For "2 + 3 * 4 =", "+" stores 2, "*" first works out 2 + 3 and stores 5, and "=" then gives 20.
void CalculatorEngine::Operator(Op op)
{
    m_operand = static_cast<uint32_t>(ReadEntry());
    uint32_t number = m_operand;
    if (m_pendingOp == Op::Equals) {
        // After "=", the result is the first operand unless a new number has been typed.
        if (!m_operandEntered)
            number = m_result;
    } else if (m_pendingOp != Op::None) {
        ApplyCalculatorOperator();
        number = m_result;
    }
    m_accumulator = number;
    ClearCalculatorEntry();  // keeps a division by zero of the chain for the next "="
    m_pendingOp = op;
}

void CalculatorEngine::Equals()
{
    m_operand = static_cast<uint32_t>(ReadEntry());
    if (m_pendingOp == Op::None)
        return;
    // "5 * =" squares; "5 * 0 =" is 0.
    if (m_pendingOp == Op::Multiply && !m_operandEntered)
        m_operand = m_accumulator;
    // The pending operation runs once, then Equals becomes pending and the second call shows the
    // result. Pressing "=" again skips the arithmetic and shows m_result once more.
    if (m_pendingOp != Op::Equals) {
        ApplyCalculatorOperator();
        m_pendingOp = Op::Equals;
    }
    ApplyCalculatorOperator();
}

// Works on the low 8 bits. RL and RR pass through the carry as a ninth bit, while RLC and RRC feed
// the outgoing bit back in. With 0x81 and carry clear, RL gives 0x02, RLC gives 0x03 and SRA gives
// 0xC0, each setting the carry.
void CalculatorEngine::ShiftOrRotate(int id)
{
    const uint32_t v = static_cast<uint32_t>(ReadEntry()) & 0xFFu;
    const uint32_t c = m_carry ? 1u : 0u;
    const uint32_t bit7 = (v >> 7) & 1u, bit0 = v & 1u;
    uint32_t r = 0, carry = 0;
    switch (id) {
    case CALC_RL: r = (v << 1) | c; carry = bit7; break;
    case CALC_RR: r = (v >> 1) | (c << 7); carry = bit0; break;
    case CALC_RLC: r = (v << 1) | bit7; carry = bit7; break;
    case CALC_RRC: r = (v >> 1) | (bit0 << 7); carry = bit0; break;
    case CALC_SLA: r = v << 1; carry = bit7; break;
    case CALC_SRA: r = (v >> 1) | (v & 0x80u); carry = bit0; break;
    case CALC_SLL: r = (v << 1) | 1u; carry = bit7; break;
    case CALC_SRL: r = v >> 1; carry = bit0; break;
    default: return;
    }
    m_carry = carry != 0;
    // Left shifts leave a ninth bit in r, which is masked off here after the carry has been taken
    // from v.
    ShowCalculatorValue(static_cast<int32_t>(r & 0xFFu));
}

void CalculatorEngine::ChangeSign()
{
    // The flag flips even when the value is zero or out of range, and it selects the range that
    // EnterCalculatorDigit applies to further digits.
    m_negative = !m_negative;
    const int32_t v = ReadEntry();
    const int32_t limit = m_wordBits == 8 ? 255 : 65535;
    m_operand = static_cast<uint32_t>(v);
    if (v == 0 || v < -limit || v > limit)
        return;
    m_operand = 0u - static_cast<uint32_t>(v);
    ShowCalculatorValue(static_cast<int32_t>(m_operand));
}

// The accumulator and result may keep old values: with no operator pending, the next operator
// overwrites the accumulator from the entry.
void CalculatorEngine::ClearAll()
{
    ClearCalculatorEntry();
    m_divideByZero = false;
    m_pendingOp = Op::None;
    m_display = kZeroDisplay;
}

void CalculatorEngine::SwitchCalculatorToDec()
{
    // The entry must be read before m_base changes, because its digits only make sense in the old
    // base. The hexadecimal and binary switches follow the same order.
    int32_t v = ReadEntry();
    m_base = 10;
    if (v == 0) {
        ClearAll();
        return;
    }
    // A signed byte regains its sign on the way to decimal: "FF" reads as 255 and is shown as -1.
    if (m_signed && m_wordBits == 8)
        v = static_cast<int8_t>(static_cast<uint8_t>(v));
    m_entry = std::to_string(v);
    AlignCalculatorDisplay();
}

void CalculatorEngine::SwitchCalculatorToHex()
{
    const int32_t v = ReadEntry();
    m_base = 16;
    if (v == 0) {
        ClearAll();
        return;
    }
    ShowCalculatorValue(v);  // formats the low 8 or 16 bits
}

void CalculatorEngine::SwitchCalculatorToBin()
{
    const int32_t v = ReadEntry();
    m_base = 2;
    if (v == 0) {
        ClearAll();
        return;
    }
    ShowCalculatorValue(v);
}

// Ids without a rule here count as enabled, including buttons that Press gives no action.
bool CalculatorEngine::IsEnabled(int id) const
{
    if (id >= 502 && id <= 509)
        return m_base != 2;
    if (id >= CALC_A && id <= CALC_F)
        return m_base == 16;
    if (id >= CALC_OR && id <= CALC_AND)
        return m_wordBits == 8;
    if (id >= CALC_RL && id <= CALC_SRL)
        return id == CALC_SLA || m_wordBits == 8;
    if (id == CALC_SIGN)
        return m_signed;
    return true;
}

void CalculatorEngine::Press(int id)
{
    if (!IsEnabled(id))
        return;
    if (id >= CALC_0 && id <= CALC_F) {
        // The ids from CALC_0 to CALC_F are consecutive, so the offset picks the character: 510 -
        // 500 = 10 gives 'A'.
        EnterCalculatorDigit("0123456789ABCDEF"[id - CALC_0]);
        return;
    }
    switch (id) {
    case CALC_EQUALS: Equals(); break;
    case CALC_SUB: Operator(Op::Subtract); break;
    case CALC_ADD: Operator(Op::Add); break;
    case CALC_DIV: Operator(Op::Divide); break;
    case CALC_MUL: Operator(Op::Multiply); break;
    case CALC_OR: Operator(Op::Or); break;
    case CALC_XOR: Operator(Op::Xor); break;
    case CALC_AND: Operator(Op::And); break;
    case CALC_NOT: {
        uint32_t r = 0u - static_cast<uint32_t>(ReadEntry());
        if (m_base != 10)
            r &= m_wordBits == 8 ? 0xFFu : 0xFFFFu;
        ShowCalculatorValue(static_cast<int32_t>(r));
        break;
    }
    case CALC_RL: case CALC_RR: case CALC_RLC: case CALC_RRC:
    case CALC_SLA: case CALC_SRA: case CALC_SLL: case CALC_SRL:
        ShiftOrRotate(id);
        break;
    case CALC_BIN: SwitchCalculatorToBin(); break;
    case CALC_DEC: SwitchCalculatorToDec(); break;
    case CALC_HEX: SwitchCalculatorToHex(); break;
    case CALC_CARRY: m_carry = !m_carry; break;
    case CALC_SIGN: ChangeSign(); break;
    case CALC_WORD: m_wordBits = m_wordBits == 8 ? 16 : 8; break;
    case CALC_CA: ClearAll(); break;
    case CALC_SIGNED: m_signed = !m_signed; break;
    default: break;  // STO and CE have no action
    }
}
