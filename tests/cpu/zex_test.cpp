// ZEXDOC and ZEXALL on the test bus: all 67 groups OK and the exact T-state count of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/cpu/zex_runner.h"

namespace {

// Each test loads an exerciser image, runs it to the HALT at 0x0000, scans the captured console
// text and then compares the total; both programs are held to this one figure.
constexpr uint64_t kZexTstates = 46'734'977'146;

void Echo(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void RunExerciser(const char* file)
{
    const std::string path = std::string(PELLORAN_TESTDATA_DIR) + "/zex/" + file;
    std::vector<uint8_t> image;
    if (!ReadZexFile(path, image))
        GTEST_SKIP() << "exerciser missing or unreadable: " << path;
    // The extra million T-states let a slightly slow run still finish, so it fails on the exact
    // count below and not on the budget.
    const ZexResult result = RunZex(image, kZexTstates + 1'000'000, Echo);
    ASSERT_TRUE(result.finished) << "did not reach 0x0000 within the T-state budget";
    int ok = 0;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("ERROR") != std::string::npos)
            ADD_FAILURE() << line;
        // Only a line's last two characters count, so "OK" elsewhere in it adds nothing.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "OK") == 0)
            ++ok;
    }
    EXPECT_EQ(ok, 67);
    EXPECT_NE(result.output.find("Tests complete"), std::string::npos);
    EXPECT_EQ(result.tstates, kZexTstates);
}

TEST(Zex, Doc)
{
    RunExerciser("zexdoc.com");
}

TEST(Zex, All)
{
    RunExerciser("zexall.com");
}

}  // namespace
