// Whole-machine runs of small programs of the tests' own, through the real Z80 core.
#include "machine/rom_facts.h"
#include "machine_fixture.h"

class Boot : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        if (!CoreExecutes())
            GTEST_SKIP() << "the Z80 core does not execute instructions yet";
    }
};

TEST_F(Boot, TestRomWritesTheScreenAndTheBeamShowsIt)
{
    LoadProgram({
        0x21, 0x00, 0x30,  // LD HL,0x3000
        0x36, 0x01,        // LD (HL),0x01      border character
        0x21, 0x00, 0x34,  // LD HL,0x3400
        0x36, 0x47,        // LD (HL),0x47      border colour
        0x21, 0x29, 0x30,  // LD HL,0x3029      row 1, column 1
        0x36, 0x05,        // LD (HL),0x05
        0x21, 0x29, 0x34,  // LD HL,0x3429
        0x36, 0x2E,        // LD (HL),0x2E
        // Fill row 24 with characters 0x80.. in colour 0x61.
        0x21, 0xC0, 0x33,  // LD HL,0x33C0
        0x06, 40,          // LD B,40
        0x3E, 0x80,        // LD A,0x80
        0x77,              // loop: LD (HL),A
        0x3C,              // INC A
        0x23,              // INC HL
        0x10, 0xFB,        // DJNZ loop
        0x21, 0xC0, 0x37,  // LD HL,0x37C0
        0x11, 0xC1, 0x37,  // LD DE,0x37C1
        0x01, 39, 0x00,    // LD BC,39
        0x36, 0x61,        // LD (HL),0x61
        0xED, 0xB0,        // LDIR
        0x18, 0xFE,        // JR $
    });
    for (int frame = 0; frame < 3; ++frame)
        RunFrame();
    EXPECT_EQ(g_memoryImage[0x3029], 0x05);
    EXPECT_EQ(g_memoryImage[0x37E7], 0x61);
    // Every pixel of the last frame agrees with a picture worked out from memory, but for the
    // cells of the frame's first T-states: each frame starts at the last one's overshoot, and
    // the beam does not go back over those, so they still show the memory of the first frame.
    const uint32_t carriedCells = 6;  // overshoots stay below 24 T-states (the longest instruction)
    int mismatches = 0;
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = 0; x < kFrameWidth; ++x)
            if (!(y == 0 && x < carriedCells * 8) && Pixel(x, y) != ReferencePixel(x, y) && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    EXPECT_EQ(mismatches, 0);
    // Chosen points: a picture cell, the border, the first picture cell.
    const uint8_t cellGlyph = SyntheticGlyphRow(0x05, 0);
    EXPECT_EQ(Pixel(24, 24), g_palette[(cellGlyph & 0x80) ? 0x2 : 0xE]);
    const uint8_t borderGlyph = SyntheticGlyphRow(0x01, 0);  // row 8 of the border: glyph row 0
    EXPECT_EQ(Pixel(0, 8), g_palette[(borderGlyph & 0x80) ? 0x4 : 0x7]);
    EXPECT_EQ(Pixel(16, 16), Pixel(0, 16));
    EXPECT_EQ(g_z80Regs.PC, 0x002D) << "looping at JR $";
}

TEST_F(Boot, FirstPictureCellIsDrawnByT3672UnderPal)
{
    // Screen RAM written before the beam gets there: the first cell shows it at T-state 3,672.
    LoadProgram({
        0x3E, 0x5C,        // LD A,0x5C
        0x32, 0x00, 0x30,  // LD (0x3000),A
        0x3E, 0x70,        // LD A,0x70
        0x32, 0x00, 0x34,  // LD (0x3400),A
        0x18, 0xFE,        // JR $
    });
    for (uint32_t i = 0; i < kFrameWidth * kFrameHeight; ++i)
        g_frameBufferGdi[i] = 0xDEADBEEF;
    while (g_tstate < 3672 - 12)
        StepEmulation();
    EXPECT_EQ(Pixel(16, 16), 0xDEADBEEFu) << "drawn only once the beam has been there";
    EXPECT_NE(Pixel(351, 15), 0xDEADBEEFu) << "line 15 is drawn";
    while (g_tstate < 3676)
        StepEmulation();
    const uint8_t glyph = SyntheticGlyphRow(0x5C, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Pixel(16 + i, 16), g_palette[(glyph & (0x80 >> i)) ? 7 : 0]);
}

TEST_F(Boot, VsyncIsReadByTheProgram)
{
    // Wait for VSYNC high, count frames of it low-to-high in E, loop.
    LoadProgram({
        0x1E, 0x00,        // LD E,0
        0xDB, 0xFD,        // wait_low:  IN A,(0xFD)
        0x0F,              // RRCA
        0x38, 0xFB,        // JR C,wait_low
        0xDB, 0xFD,        // wait_high: IN A,(0xFD)
        0x0F,              // RRCA
        0x30, 0xFB,        // JR NC,wait_high
        0x1C,              // INC E
        0x18, 0xF3,        // JR wait_low
    });
    for (int frame = 0; frame < 10; ++frame)
        RunFrame();
    EXPECT_GE(g_z80Regs.DE.b.l, 9);
    EXPECT_LE(g_z80Regs.DE.b.l, 10);
}

TEST_F(Boot, KeyboardIsReadThroughTheHighAddressByte)
{
    g_keyboardMatrix[5] = 0xFB;  // column 5, bit 2
    LoadProgram({
        0x3E, 0xDF,        // LD A,0xDF      A13 low: column 5
        0xDB, 0xFF,        // IN A,(0xFF)
        0x57,              // LD D,A
        0x01, 0xFF, 0xFE,  // LD BC,0xFEFF   B=0xFE: column 0
        0xED, 0x78,        // IN A,(C)
        0x18, 0xFE,        // JR $
    });
    for (int i = 0; i < 5; ++i)
        StepEmulation();
    EXPECT_EQ(g_z80Regs.DE.b.h, 0xFB) << "column 5";
    EXPECT_EQ(g_z80Regs.AF.b.h, 0xFF) << "column 0, no key";
    EXPECT_EQ(g_portLatchFF, 0xFF);
}
