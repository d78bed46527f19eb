/*
 * Checks that the catch-up call RunBeam, the per-T-state routines that read their position from
 * g_videoTstate, and the screenshot routines that take it as an argument all produce the same
 * picture. Tests set memory bytes and globals, draw, then compare the pixels with ReferencePixel
 * or look for sentinel values that had to survive. Drawing relies on timing that is set up in
 * order: opt_timing_type, SetFrameTiming, then BuildRasterTable. All this state is global, so
 * tests that change the output width put it back.
 */
#include "machine_fixture.h"

class Beam : public MachineFixture {
protected:
    /// Fills screen and colour RAM with a pattern of characters and colours.
    void FillScreen()
    {
        // Both multipliers are odd, so characters and colours each run through all 256 byte values
        // before repeating. Cell 0 gets character 0x03 and colour 0x21, cell 1 gets 0x0A and 0x2E.
        for (int i = 0; i < 1024; ++i) {
            g_memoryImage[0x3000 + i] = static_cast<uint8_t>(i * 7 + 3);
            g_memoryImage[0x3400 + i] = static_cast<uint8_t>(i * 13 + 0x21);
        }
    }
    void ClearFrame(uint32_t* buffer, size_t pixels, uint32_t sentinel = 0xDEADBEEF)
    {
        for (size_t i = 0; i < pixels; ++i)
            buffer[i] = sentinel;
    }
    void ExpectFrameMatchesReference(const uint32_t* buffer, uint32_t stride)
    {
        // Rises only on a mismatch, because && stops at an equal pixel. The first five are
        // reported one by one, the rest just counted for the final check.
        int mismatches = 0;
        for (uint32_t y = 0; y < kFrameHeight; ++y)
            for (uint32_t x = 0; x < kFrameWidth; ++x)
                if (buffer[y * stride + x] != ReferencePixel(x, y) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << buffer[y * stride + x]
                                  << ", expected " << ReferencePixel(x, y);
        EXPECT_EQ(mismatches, 0);
    }
};

struct RasterCase {
    uint8_t timing;
    uint32_t line, column;
    uint8_t entry;
};

TEST_F(Beam, RasterTableRegions)
{
    const RasterCase cases[] = {
        {1, 0, 0, kRasterTopBottomBorder},   {1, 0, 175, kRasterTopBottomBorder}, {1, 0, 176, kRasterNothing},
        {1, 0, 228, kRasterNothing},         {1, 15, 100, kRasterTopBottomBorder}, {1, 16, 0, kRasterSideBorder},
        {1, 16, 7, kRasterSideBorder},       {1, 16, 8, kRasterPicture},          {1, 215, 167, kRasterPicture},
        {1, 215, 168, kRasterSideBorder},    {1, 100, 175, kRasterSideBorder},     {1, 216, 8, kRasterTopBottomBorder},
        {1, 231, 175, kRasterTopBottomBorder}, {1, 232, 0, kRasterNothing},       {1, 311, 228, kRasterNothing},
        {2, 16, 8, kRasterPicture},          {2, 0, 226, kRasterNothing},         {2, 231, 0, kRasterTopBottomBorder},
        {2, 261, 226, kRasterNothing},
    };
    for (const RasterCase& c : cases) {
        opt_timing_type = c.timing;
        SetFrameTiming();
        BuildRasterTable();
        const uint32_t t = c.line * g_tstatesPerLine + c.column;
        ASSERT_LT(t, g_tstatesPerFrame);
        EXPECT_EQ(g_rasterTable[t], c.entry) << "timing " << int(c.timing) << " line " << c.line << " column "
                                             << c.column;
    }
    opt_timing_type = 1;
    SetFrameTiming();
    BuildRasterTable();
    EXPECT_EQ(g_rasterTable[3672], kRasterPicture);
    EXPECT_EQ(g_rasterTable[3671], kRasterSideBorder);
}

TEST_F(Beam, WholeFrameMatchesAPixelByPixelReference)
{
    FillScreen();
    for (uint8_t timing : {1, 2}) {
        SCOPED_TRACE(int(timing));
        opt_timing_type = timing;
        SetFrameTiming();
        BuildRasterTable();
        ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
        RunBeam(0, g_tstatesPerFrame);
        ExpectFrameMatchesReference(g_frameBufferGdi, kFrameWidth);
    }
}

TEST_F(Beam, CatchUpInSmallStepsDrawsTheSameAsOneRun)
{
    FillScreen();
    ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
    uint32_t t = 0;
    // Steps go 1, 2, up to 23 and then 1 again, so runs end at changing places inside the
    // four-T-state cells. The last one may end past the frame, which must do no harm.
    for (uint32_t step = 1; t < g_tstatesPerFrame; step = step % 23 + 1) {
        RunBeam(t, t + step);
        t += step;
    }
    ExpectFrameMatchesReference(g_frameBufferGdi, kFrameWidth);
}

TEST_F(Beam, PerTstateRoutinesMatchTheCatchUpLoop)
{
    FillScreen();
    ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
    // The loop variable is the global the routines take as beam position. T-states marked
    // kRasterNothing also go to DrawBorderCell, which has to ignore them.
    for (g_videoTstate = 0; g_videoTstate < g_tstatesPerFrame; ++g_videoTstate) {
        if (g_rasterTable[g_videoTstate] == kRasterPicture)
            DrawActiveCell();
        else
            DrawBorderCell();
    }
    ExpectFrameMatchesReference(g_frameBufferGdi, kFrameWidth);
}

TEST_F(Beam, FirstPictureCellIsDrawnAtTstate3672UnderPal)
{
    g_memoryImage[0x3000] = 0x5C;
    g_memoryImage[0x3400] = 0x70;
    const uint8_t glyph = g_charRom[0x5C * 8 + 0];
    auto expectFirstCell = [&] {
        // Bit 7 of the glyph row is the leftmost dot. The cell starts at x = 16 because eight
        // border T-states of two pixels each come before it.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Pixel(16 + i, 16), g_palette[(glyph & (0x80 >> i)) ? 7 : 0]) << "dot " << i;
    };
    // The per-T-state routine draws it at T-state 3,672.
    ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
    g_videoTstate = 3672;
    ASSERT_EQ(g_rasterTable[3672], kRasterPicture);
    DrawActiveCell();
    expectFirstCell();
    EXPECT_EQ(Pixel(24, 16), 0xDEADBEEFu);

    // The catch-up draws it once the beam has passed its four T-states, 3,672-3,675.
    ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
    // The end of a run is exclusive: this one stops short of T-state 3672, and the cell appears
    // only once a run's end reaches 3676.
    RunBeam(0, 3672);
    EXPECT_EQ(Pixel(16, 16), 0xDEADBEEFu);
    EXPECT_NE(Pixel(15, 16), 0xDEADBEEFu) << "left border of line 16 drawn";
    RunBeam(3672, 3675);
    EXPECT_EQ(Pixel(16, 16), 0xDEADBEEFu) << "the beam is still inside the cell";
    RunBeam(3675, 3676);
    expectFirstCell();
    EXPECT_EQ(Pixel(24, 16), 0xDEADBEEFu) << "the next cell waits for its T-states";
}

TEST_F(Beam, LineZeroEdgesAndNothingBeyond)
{
    ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
    RunBeam(0, 4);
    EXPECT_NE(Pixel(0, 0), 0xDEADBEEFu);
    EXPECT_EQ(Pixel(8, 0), 0xDEADBEEFu);
    // T-states 172-175 fill pixels 344-351. At two pixels each, T-state 176 would land at x = 352,
    // which in a 352-wide buffer is pixel (0, 1).
    RunBeam(172, 177);
    EXPECT_NE(Pixel(344, 0), 0xDEADBEEFu);
    EXPECT_NE(Pixel(351, 0), 0xDEADBEEFu);
    EXPECT_EQ(Pixel(0, 1), 0xDEADBEEFu) << "T-state 176 draws nothing";
    // Past the frame's end: nothing, and no write outside the buffer.
    RunBeam(g_tstatesPerFrame, g_tstatesPerFrame + 5000);
    // No check follows, so this call and the one before fail only by crashing or never returning.
    // The end is the largest uint32_t, which a counter tested with <= could never pass.
    RunBeam(0, 0xFFFFFFFFu);
}

TEST_F(Beam, VsyncFollowsBorderTstatesBeforeTheirCellIsDrawn)
{
    g_vsync = 0;
    const uint32_t line16 = 16 * g_tstatesPerLine;
    RunBeam(line16, line16 + 1);
    EXPECT_EQ(g_vsync, 1u);
    g_vsync = 1;
    RunBeam(216 * g_tstatesPerLine, 216 * g_tstatesPerLine + 1);
    EXPECT_EQ(g_vsync, 0u);
}

TEST_F(Beam, ColourNibblesPickForegroundAndBackground)
{
    // Offset 41 is column 1 of row 1 on the 40-column screen, so its cell starts at pixel (24,
    // 24).
    g_memoryImage[0x3000 + 41] = 0xFF - 0;  // character with a known glyph row
    for (uint8_t colour : {0x70, 0x07, 0x3C}) {
        g_memoryImage[0x3400 + 41] = colour;
        RunBeam(0, g_tstatesPerFrame);
        const uint8_t glyph = g_charRom[0xFF * 8 + 0];
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Pixel(24 + i, 24), g_palette[(glyph & (0x80 >> i)) ? colour >> 4 : colour & 15]);
    }
    // The checks above read g_palette themselves and would follow a change in it, so three entries
    // are pinned by value.
    EXPECT_EQ(g_palette[0], 0x101010u);
    EXPECT_EQ(g_palette[11], 0x4210C8u);
    EXPECT_EQ(g_palette[15], 0x303030u);
}

TEST_F(Beam, BorderUsesTheFirstScreenCharacter)
{
    FillScreen();
    g_memoryImage[0x3000] = 0x81;
    g_memoryImage[0x3400] = 0x4A;
    RunBeam(0, g_tstatesPerFrame);
    ExpectFrameMatchesReference(g_frameBufferGdi, kFrameWidth);
    // Top-left text cell and the border show the same glyph rows in the same colours.
    for (uint32_t y = 16; y < 24; ++y)
        for (uint32_t x = 16; x < 24; ++x)
            EXPECT_EQ(Pixel(x, y), Pixel(x - 16, y)) << x << "," << y;
}

TEST_F(Beam, BytesWrittenBehindTheBeamShowNextFrame)
{
    FillScreen();
    RunBeam(0, g_tstatesPerFrame);
    const uint32_t before = Pixel(16, 16);
    const uint32_t half = 120 * g_tstatesPerLine;
    RunBeam(0, half);
    g_memoryImage[0x3400 + 0] = static_cast<uint8_t>(~g_memoryImage[0x3400 + 0]);  // row 0: already drawn
    g_memoryImage[0x3400 + 24 * 40] = 0x12;                                       // row 24: not yet
    RunBeam(half, g_tstatesPerFrame);
    EXPECT_EQ(Pixel(16, 16), before) << "row 0 was drawn before the change";
    EXPECT_EQ(Pixel(16, 16 + 24 * 8), ReferencePixel(16, 16 + 24 * 8)) << "row 24 shows it now";
}

TEST_F(Beam, WideStrideKeepsThePictureInTheLeftColumns)
{
    static uint32_t wide[704 * kFrameHeight];
    FillScreen();
    ClearFrame(wide, 704 * kFrameHeight, 0x12345678);
    g_frameBuffer = wide;
    g_outputWidth = 704;
    RunBeam(0, g_tstatesPerFrame);
    ExpectFrameMatchesReference(wide, 704);
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = kFrameWidth; x < 704; ++x)
            ASSERT_EQ(wide[y * 704 + x], 0x12345678u) << x << "," << y;
    g_frameBuffer = g_frameBufferGdi;
    g_outputWidth = kFrameWidth;
}

TEST_F(Beam, StoredOutputWidthNeverWidensTheBuiltInBuffer)
{
    // A settings file may leave any width behind; the built-in 352-wide buffer is drawn at
    // 352 all the same, by the catch-up and by the per-T-state routines.
    FillScreen();
    for (uint32_t width : {0u, 351u, 353u, 704u, 100000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(width);
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = width;
        ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
        RunBeam(0, g_tstatesPerFrame);
        ExpectFrameMatchesReference(g_frameBufferGdi, kFrameWidth);
        // Cleared again so that pixels left by RunBeam cannot pass for those of the per-T-state
        // routines.
        ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
        for (g_videoTstate = 0; g_videoTstate < g_tstatesPerFrame; ++g_videoTstate) {
            if (g_rasterTable[g_videoTstate] == kRasterPicture)
                DrawActiveCell();
            else
                DrawBorderCell();
        }
        ExpectFrameMatchesReference(g_frameBufferGdi, kFrameWidth);
    }
    g_outputWidth = kFrameWidth;
}

TEST_F(Beam, ScreenshotRendersTheSamePictureWithoutTouchingVsync)
{
    FillScreen();
    ClearFrame(g_screenshotBuffer, kFrameWidth * kFrameHeight);
    g_vsync = 1;
    for (uint32_t t = 0; t < g_tstatesPerFrame; t += 4) {
        if (g_rasterTable[t] == kRasterPicture)
            DrawScreenshotActiveCell(t);
        else
            DrawScreenshotBorderCell(t);
    }
    EXPECT_EQ(g_vsync, 1u);
    // Every cell is 4 T-states wide, so one call per 4 T-states reaches each exactly once.
    ExpectFrameMatchesReference(g_screenshotBuffer, kFrameWidth);
}

TEST_F(Beam, DrawingRoutinesIgnoreTstatesOutsideTheirRegion)
{
    ClearFrame(g_frameBufferGdi, kFrameWidth * kFrameHeight);
    g_videoTstate = 0;  // a border T-state
    DrawActiveCell();
    g_videoTstate = 200;  // nothing
    DrawBorderCell();
    g_videoTstate = g_tstatesPerFrame + 10;
    DrawActiveCell();
    DrawBorderCell();
    DrawScreenshotActiveCell(0xFFFFFFFFu);
    for (uint32_t i = 0; i < kFrameWidth * kFrameHeight; ++i)
        ASSERT_EQ(g_frameBufferGdi[i], 0xDEADBEEFu) << i;
}

// A beam that runs before any raster table exists (or past the frame a table was built for)
// must still finish; the child process starts with no table at all.
TEST(BeamWithoutTable, CatchUpEnds)
{
    // The threadsafe style starts the test program afresh for the child, so it inherits no table
    // from an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only a RunBeam that returns reaches std::exit(0). The globals change in the child alone, so
    // the parent never points at the local vector.
    EXPECT_EXIT(
        {
            std::vector<uint32_t> pixels(size_t(kFrameWidth) * kFrameHeight);
            g_frameBuffer = pixels.data();
            g_outputWidth = kFrameWidth;
            g_tstatesPerFrame = 71590;
            RunBeam(0, 71590);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
