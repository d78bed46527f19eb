// Compiles and evaluates short assembler-style operand expressions, the way the assembler does
// for every operand: labels as variables, hexadecimal numbers, a little arithmetic.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tinyexpr/tinyexpr.h"

int main(int argc, char** argv)
{
    // A label table of the size of a mid-sized program.
    const int kLabels = argc > 1 ? std::atoi(argv[1]) : 400;
    static double values[100000];
    std::vector<std::string> names;
    for (int i = 0; i < kLabels; ++i) names.push_back("LABEL" + std::to_string(i));
    const char* fixed[] = {"BUFFER", "COUNT", "END", "LOOP", "SCREEN", "START", "TABLE", "VALUE"};
    for (const char* n : fixed) names.push_back(n);

    ExprParser& p = g_exprParser;
    p.m_symbols.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        values[i] = double(0x4000 + 3 * i);
        p.m_symbols.push_back(ExprSymbol{names[i], &values[i], 0, nullptr});
    }
    std::sort(p.m_symbols.begin(), p.m_symbols.end(), IsNameLessNoCase);

    // Operands as the assembler hands them over: upper case, '$' and '#' already turned into 0x.
    const char* operands[] = {
        "LOOP", "0x4000", "BUFFER+0x10", "(TABLE+2)*3", "LABEL17-LABEL3", "SCREEN+40*12+5",
        "0xFF&COUNT", "16384+5", "END-START+1", "VALUE%256", "VALUE/256", "-1", "10", "COUNT*2+1",
        "LABEL250", "0x3000+0x38", "TABLE+(COUNT-1)*2", "255", "LABEL399+LABEL0", "0x0D",
    };
    constexpr int kOperands = sizeof operands / sizeof operands[0];

    using Clock = std::chrono::steady_clock;
    long done = 0;
    double checksum = 0;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (elapsed() < 1.0) {
        for (int round = 0; round < 500; ++round) {
            for (int i = 0; i < kOperands; ++i) {
                if (p.compile(operands[i])) {
                    p.m_value = EvalExpr(p.m_root);
                    checksum += p.m_value;
                }
            }
            done += kOperands;
        }
    }
    const double seconds = elapsed();

    // Evaluation alone, of one compiled label expression.
    p.compile("TABLE+(COUNT-1)*2");
    long evaluations = 0;
    const auto evalStart = Clock::now();
    double evalSeconds = 0;
    while (evalSeconds < 0.5) {
        for (int i = 0; i < 100000; ++i) checksum += EvalExpr(p.m_root);
        evaluations += 100000;
        evalSeconds = std::chrono::duration<double>(Clock::now() - evalStart).count();
    }

    std::printf("expr_bench: %d labels, %d operand forms\n", int(names.size()), kOperands);
    std::printf("compile + evaluate: %.0f expressions/s (%ld in %.2f s)\n", done / seconds, done, seconds);
    std::printf("evaluate only:      %.0f evaluations/s\n", evaluations / evalSeconds);
    std::printf("checksum %.0f\n", checksum);
    return 0;
}
