// The programmer's calculator: integer arithmetic on 8- or 16-bit values in decimal,
// hexadecimal or binary, with the Z80's shifts and rotates. Pure state; the window only
// forwards button ids and shows the texts and enable states this engine gives.
#pragma once

#include <cstdint>
#include <string>

enum CalculatorButton : int {
    CALC_0 = 500, CALC_1 = 501, CALC_9 = 509, CALC_A = 510, CALC_F = 515,
    CALC_EQUALS = 516, CALC_SUB = 517, CALC_ADD = 518, CALC_DIV = 519, CALC_MUL = 520,
    CALC_OR = 521, CALC_XOR = 522, CALC_AND = 523, CALC_NOT = 524,
    CALC_RL = 525, CALC_RR = 526, CALC_RLC = 527, CALC_RRC = 528,
    CALC_SLA = 529, CALC_SRA = 530, CALC_SLL = 531, CALC_SRL = 532,
    CALC_BIN = 533, CALC_DEC = 534, CALC_HEX = 535,
    CALC_CARRY = 538, CALC_SIGN = 539, CALC_WORD = 540, CALC_STO = 541,
    CALC_CA = 542, CALC_CE = 543, CALC_DISPLAY = 544, CALC_SIGNED = 546,
};

class CalculatorEngine {
public:
    enum class Op : uint8_t { None, And, Or, Xor, Divide, Multiply, Subtract, Add, Equals };

    /// The state a fresh window starts in: decimal, BYTE, clear display. SIGNED and the
    /// carry are kept, as they survive a close.
    void Open();
    /// Closing drops the accumulator, operand, result, entry and pending operator.
    void Close();
    /// One button by its command id; buttons that are disabled or have no action do nothing.
    void Press(int id);

    /// The 16-character display line (control 544).
    const std::string& Display() const { return m_display; }
    /// Whether a button is enabled in the current base and word size.
    bool IsEnabled(int id) const;
    /// Texts of the toggle buttons.
    const char* CarryText() const { return m_carry ? "CARRY" : "NO CARRY"; }
    const char* WordText() const { return m_wordBits == 16 ? "WORD" : "BYTE"; }
    const char* SignedText() const { return m_signed ? "SIGNED" : "UNSIGNED"; }

    int Base() const { return m_base; }
    int WordBits() const { return m_wordBits; }
    bool Signed() const { return m_signed; }
    bool Carry() const { return m_carry; }

    // The steps of the buttons, public for the window and the tests.
    void EnterCalculatorDigit(char c);
    void ShowCalculatorValue(int32_t value);
    void ClearCalculatorEntry();
    void ApplyCalculatorOperator();
    std::string FormatCalculatorBinary(int32_t value) const;
    void AlignCalculatorDisplay();
    void SwitchCalculatorToDec();
    void SwitchCalculatorToHex();
    void SwitchCalculatorToBin();

private:
    int32_t ReadEntry() const;
    void ShowText(const std::string& text);
    void ClearAll();
    void Operator(Op op);
    void Equals();
    void ShiftOrRotate(int id);
    void ChangeSign();

    std::string m_entry;
    std::string m_display = std::string(15, ' ') + "0";
    int m_base = 10;
    int m_wordBits = 8;
    bool m_signed = false;
    bool m_negative = false;
    bool m_carry = false;
    bool m_divideByZero = false;
    bool m_multiplied = false;
    bool m_operandEntered = false;  // digits were typed for the second operand
    uint32_t m_accumulator = 0, m_operand = 0, m_result = 0;
    Op m_pendingOp = Op::None;
};

extern CalculatorEngine g_calculator;
extern uint32_t g_calculatorOpen;
