// Compiles and evaluates short assembler-style operand expressions, the way the assembler does
// for every operand: labels as variables, hexadecimal numbers, a little arithmetic. Runs with
// a short custom list (the labels an operand refers to) and with a whole program's labels,
// since every compile that looks up a name checks the custom list once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tinyexpr/tinyexpr.h"

namespace {

using Clock = std::chrono::steady_clock;

// Operands as the assembler hands them over: upper case, '$' and '#' already turned into 0x.
const char* const kOperands[] = {
    "LOOP", "0x4000", "BUFFER+0x10", "(TABLE+2)*3", "LABEL7-LABEL3", "SCREEN+40*12+5",
    "0xFF&COUNT", "16384+5", "END-START+1", "VALUE%256", "VALUE/256", "-1", "10", "COUNT*2+1",
    "LABEL5", "0x3000+0x38", "TABLE+(COUNT-1)*2", "255", "LABEL6+LABEL0", "0x0D",
};
constexpr int kOperandCount = sizeof kOperands / sizeof kOperands[0];

double g_checksum = 0;

void Run(int numberedLabels)
{
    static std::vector<double> values;
    std::vector<std::string> names;
    for (int i = 0; i < numberedLabels; ++i) names.push_back("LABEL" + std::to_string(i));
    for (const char* n : {"BUFFER", "COUNT", "END", "LOOP", "SCREEN", "START", "TABLE", "VALUE"}) names.push_back(n);
    values.assign(names.size(), 0);

    ExprParser& p = g_exprParser;
    p.m_symbols.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        values[i] = double(0x4000 + 3 * i);
        p.m_symbols.push_back(ExprSymbol{names[i], &values[i], 0, nullptr});
    }
    std::sort(p.m_symbols.begin(), p.m_symbols.end(), IsNameLessNoCase);

    long done = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.0) {
        for (int round = 0; round < 200; ++round) {
            for (const char* operand : kOperands) {
                if (p.compile(operand)) {
                    p.m_value = EvalExpr(p.m_root);
                    g_checksum += p.m_value;
                }
            }
            done += kOperandCount;
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("compile + evaluate, %4zu labels: %9.0f expressions/s\n", names.size(), done / seconds);
}

}  // namespace

int main()
{
    std::printf("expr_bench: %d operand forms\n", kOperandCount);
    Run(8);
    Run(400);

    // Evaluation alone, of one compiled label expression.
    ExprParser& p = g_exprParser;
    p.compile("TABLE+(COUNT-1)*2");
    long evaluations = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 0.5) {
        for (int i = 0; i < 100000; ++i) g_checksum += EvalExpr(p.m_root);
        evaluations += 100000;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("evaluate only:                    %9.0f evaluations/s\n", evaluations / seconds);
    std::printf("checksum %.0f\n", g_checksum);
    return 0;
}
