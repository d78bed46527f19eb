/*
 * Checks a printer on port 0xFE that keeps two records of what it prints: the character bytes in
 * g_printerCapture and the inked dots in g_printerDots. Print sends text as the ROM would, with a
 * status read before each character to arm the capture, and GlyphAt then looks for the character's
 * dots on the paper. The printer's state is global, so SetUp resets it and opens the window,
 * without which the port does not respond. The later tests cover the scrolled view, the limits of
 * both records and saving the capture to a file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/printer.h"
#include "support/fifo_guard.h"
#include "support/recording_host.h"
#include "support/write_fault.h"

namespace {

// The sum is cut to eight bits. Since 7 and 29 are odd, two character codes never share a byte in
// the same row, and at most one row of a glyph is blank. A wrong character or empty paper
// therefore cannot pass for the right glyph.
uint8_t GlyphRow(int c, int r) { return static_cast<uint8_t>(c * 7 + r * 29 + 1); }

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The known glyphs go into the character ROM at eight bytes per character, the layout the
        // dots are later compared with.
        for (int c = 0; c < 256; ++c)
            for (int r = 0; r < 8; ++r)
                g_charRom[c * 8 + r] = GlyphRow(c, r);
        PrinterClearButton();
        // The clear button leaves the capture alone, so its length has to be reset separately.
        g_printerCaptureLength = 0;
        g_printerCaptureArmed = 1;
        g_printerOutCount = 0;
        g_printerLastByte = 0;
        g_printerWindowOpen = 1;
    }
    void TearDown() override { g_printerWindowOpen = 0; }

    // What the ROM's printer routine does per character: read the ready state, then a
    // series of ten writes of which the second carries the character.
    static void PrintChar(uint8_t c)
    {
        // A failed assertion leaves only PrintChar; Print still goes on to the next character.
        ASSERT_EQ(ReadPort(0x00FE), 1);
        const uint8_t writes[10] = {0x01, c, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01};
        for (uint8_t w : writes)
            WritePort(0x00FE, w);
    }
    static void Print(const std::string& text)
    {
        for (unsigned char c : text)
            PrintChar(c);
    }
    /// True when text line `line`, column `col` holds the glyph of c.
    static bool GlyphAt(uint32_t line, uint32_t col, int c)
    {
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x) {
                const bool ink = g_printerDots[line * 8 + r][col * 8 + x] != 0;
                if (ink != ((GlyphRow(c, r) & (0x80 >> x)) != 0))
                    return false;
            }
        return true;
    }
};

TEST_F(PrinterTest, ClosedWindowMeansNoPrinter)
{
    g_printerWindowOpen = 0;
    EXPECT_EQ(ReadPort(0x00FE), 0xFF);
    // Twenty writes are more than the ten of a whole character, so a closed window is shown to
    // ignore every position in the series.
    for (int i = 0; i < 20; ++i)
        WritePort(0x00FE, 'A');
    EXPECT_EQ(g_printerCaptureLength, 0u);
    EXPECT_EQ(g_printerX, 0u);
    EXPECT_EQ(g_printerLastByte, 0);
}

TEST_F(PrinterTest, LprintStreamIsCapturedAndDrawn)
{
    RecordingHost host;
    Print("HELLO\r\n10 PRINT\r\n");
    const std::string expected = "HELLO\r\n10 PRINT\r\n";
    ASSERT_EQ(g_printerCaptureLength, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_printerCapture), g_printerCaptureLength), expected);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(GlyphAt(0, i, "HELLO"[i])) << i;
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(GlyphAt(1, i, "10 PRINT"[i])) << i;
    // CR LF feeds once per line.
    EXPECT_EQ(g_printerLineCount, 2u);
    // Two finished lines of eight dot rows each.
    EXPECT_EQ(g_printerDotRow, 16u);
    EXPECT_EQ(g_printerX, 0u);
    EXPECT_GT(host.Refreshes(ToolWindow::Printer), 0);
    // The last write of each character was 0x01: lamp on; a status read turns it off.
    EXPECT_EQ(g_printerLed, 1u);
    (void)ReadPort(0x00FE);
    EXPECT_EQ(g_printerLed, 0u);
}

TEST_F(PrinterTest, OnlyTheSecondWriteAfterAStatusReadPrints)
{
    (void)ReadPort(0x00FE);
    // X is the first write and A the second. The ten after A are dropped, as no further status
    // read arms the capture again.
    for (uint8_t w : {'X', 'A', 'Y', 'Z', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'K'})
        WritePort(0x00FE, w);
    EXPECT_EQ(g_printerCaptureLength, 1u);
    EXPECT_EQ(g_printerCapture[0], 'A');
    EXPECT_EQ(g_printerCaptureArmed, 0);
}

TEST_F(PrinterTest, FortyCharactersWrapAfterThirtyEight)
{
    Print(std::string(38, 'A') + "BC");
    // The text holds no line feed, so this one line comes from the wrap alone. B and C then take 2
    // x 8 = 16 dots of the new line.
    EXPECT_EQ(g_printerLineCount, 1u);
    EXPECT_TRUE(GlyphAt(0, 37, 'A'));
    EXPECT_TRUE(GlyphAt(1, 0, 'B'));
    EXPECT_TRUE(GlyphAt(1, 1, 'C'));
    EXPECT_EQ(g_printerX, 16u);
}

TEST_F(PrinterTest, PaperViewShowsFinishedLinesAboveTheBottomRowThenScrolls)
{
    Print("A\n");
    Print("B");
    RedrawPrinterPaper();
    // Line 0 (dot rows 0-7) sits just above the bottom row; ink is shifted right by 8.
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
            const bool ink = (GlyphRow('A', r) & (0x80 >> x)) != 0;
            // In the view 0 is ink and 0x00FFFFFF is blank paper, the reverse of g_printerDots,
            // where nonzero means ink.
            EXPECT_EQ(g_printerPaperView[PRINTER_VIEW_HEIGHT - 1 - 8 + r][8 + x] == 0, ink);
        }
    for (uint32_t x = 0; x < PRINTER_VIEW_WIDTH; ++x)
        EXPECT_EQ(g_printerPaperView[PRINTER_VIEW_HEIGHT - 1][x], 0x00FFFFFFu);   // the line being printed

    // One finished line plus 60 feeds makes 61. The first visible line moves to 1, and scrolling
    // is held between 0 and 1 however large the request.
    for (int i = 0; i < 60; ++i)
        Print("\n");
    EXPECT_EQ(g_printerLineCount, 61u);
    EXPECT_EQ(g_printerScrollLine, 1u);
    ScrollPrinterPaper(-60);
    EXPECT_EQ(g_printerScrollLine, 0u);
    ScrollPrinterPaper(+1000);
    EXPECT_EQ(g_printerScrollLine, 1u);
}

TEST_F(PrinterTest, ClearEmptiesThePaperButNotTheCapture)
{
    Print("KEEP\n");
    PrinterClearButton();
    EXPECT_EQ(g_printerLineCount, 0u);
    EXPECT_FALSE(GlyphAt(0, 0, 'K'));
    // Four letters and the line feed are still there after the paper is cleared.
    EXPECT_EQ(g_printerCaptureLength, 5u);
}

TEST_F(PrinterTest, FeedButtonKeepsTheInkOfTheLineItLeaves)
{
    Print("AB");
    PrinterFeedButton();
    EXPECT_TRUE(GlyphAt(0, 0, 'A'));
    EXPECT_EQ(g_printerDotRow, 8u);
    EXPECT_EQ(g_printerX, 0u);
}

TEST_F(PrinterTest, CaptureStopsAtItsCapacity)
{
    // Setting the length by hand leaves room for two bytes: X and Y fill them, while Z and W are
    // dropped.
    g_printerCaptureLength = PRINTER_CAPTURE_SIZE - 2;
    Print("XYZW");
    EXPECT_EQ(g_printerCaptureLength, PRINTER_CAPTURE_SIZE);
    EXPECT_EQ(g_printerCapture[PRINTER_CAPTURE_SIZE - 1], 'Y');
}

TEST_F(PrinterTest, PaperStopsAtItsLastLine)
{
    const uint32_t lines = PRINTER_PAPER_ROWS / 8;
    // Ten feeds more than the paper has lines, so the position has to stop by itself.
    for (uint32_t i = 0; i < lines + 10; ++i)
        FeedPrinterLine();
    EXPECT_LE(g_printerDotRow, PRINTER_PAPER_ROWS);
    EXPECT_LE(g_printerLineCount, lines);
    Print(std::string(100, 'M'));   // nothing is inked past the end of the paper
    for (uint32_t i = 0; i < 20; ++i)
        PrinterFeedButton();
    // Both requests lie far beyond the paper, and 0xFFFFFFFF would be -1 if taken as a signed
    // number. The redraw below then runs from the limited scroll line.
    ScrollPrinterPaper(1 << 30);
    SetPrinterScrollLine(0xFFFFFFFF);
    EXPECT_LE(g_printerScrollLine, lines);
    RedrawPrinterPaper();
    EXPECT_FALSE(GlyphAt(lines - 1, 0, 'M'));
}

TEST_F(PrinterTest, SaveWritesTheWholeCaptureAndReportsAFailure)
{
    RecordingHost host;
    Print("LINE 1\r\nLINE 2\r\n");
    // Clearing the paper first shows that the file is written from the capture and not from the
    // dots.
    PrinterClearButton();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelloran_printer_test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "out.txt";
    ASSERT_TRUE(SavePrinterCapture(file.string()));
    std::ifstream in(file, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "LINE 1\r\nLINE 2\r\n");
    EXPECT_TRUE(host.boxes.empty());

    // The folder "missing" is never created, so the file cannot be opened. The single box counted
    // next belongs to this call, since the successful save showed none.
    EXPECT_FALSE(SavePrinterCapture((dir / "missing" / "out.txt").string()));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran File");
    std::filesystem::remove_all(dir);
}

// The capture saved onto a disk that fills up part-way, or onto a FIFO: the old file is kept
// whole, nothing waits, and the box gives the reason.
TEST_F(PrinterTest, SaveOntoAFullDiskOrAFifoKeepsTheOldFileAndSaysWhy)
{
    RecordingHost host;
    // Each line is 22 characters plus CR LF, so 200 x 24 = 4,800 bytes are printed, well beyond
    // the 1000 given to the fault.
    for (int i = 0; i < 200; ++i)
        Print("A LINE OF PRINTED TEXT\r\n");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pelloran_printer_full_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "out.txt";
    PutFileText(file, "the old capture");
    {
        // The fault lives only inside this block, so the checks that follow use the file system
        // without it.
        WriteFault fault(1000);
        EXPECT_FALSE(SavePrinterCapture(file.string()));
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran File");
    EXPECT_EQ(host.boxes[0].text, "File Error: Cannot save printer file\n(" + std::string(std::strerror(ENOSPC)) + ")");
    EXPECT_EQ(FileText(file), "the old capture");
    // The failed save must leave no partial or temporary file beside the old one. This has to be
    // checked before the FIFO is made in the same folder.
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"out.txt"});
    {
        FifoGuard fifo((dir / "pipe").string());
        ASSERT_TRUE(fifo.Made());
        EXPECT_FALSE(SavePrinterCapture(fifo.Path()));
        EXPECT_FALSE(fifo.Blocked()) << "the save waited on the FIFO";
        // The host still holds the box from the full disk, so the FIFO's message is the second.
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_EQ(host.boxes[1].text, "File Error: Cannot save printer file\n(Not a regular file)");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
