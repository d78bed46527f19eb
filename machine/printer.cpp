/*
 * Turns the byte stream of port 0xFE into a capture buffer and a dot image of the paper, then
 * renders part of that image as the window's view. WritePrinterPort picks the character out of
 * each group of writes, DrawPrinterGlyph inks it at the current row and column, and
 * FeedPrinterLine moves on by 8 dot rows. RedrawPrinterPaper rebuilds the view from the dots, so
 * feeding, scrolling and clearing change the shared position first and redraw afterwards.
 */
#include "machine/printer.h"

#include <cstdio>
#include <cstring>

#include "base/host.h"
#include "base/host_files.h"
#include "machine/memory.h"

uint32_t g_printerWindowOpen = 0;
// Armed from the start, so the first character needs no status read.
uint8_t g_printerCaptureArmed = 1;
uint8_t g_printerOutCount = 0;
uint8_t g_printerLastByte = 0;
uint32_t g_printerLed = 1;

uint8_t g_printerCapture[PRINTER_CAPTURE_SIZE];
uint32_t g_printerCaptureLength = 0;
uint32_t g_printerDots[PRINTER_PAPER_ROWS][PRINTER_PAPER_WIDTH];
uint32_t g_printerDotRow = 0;
uint32_t g_printerX = 0;
// Gives 38 glyphs a line: after the 38th the column is 38 * 8 = 304, past the limit, and the line
// feeds.
uint32_t g_printerRightLimit = 303;
uint32_t g_printerLineCount = 0;
uint32_t g_printerScrollLine = 0;

uint32_t g_printerPaperView[PRINTER_VIEW_HEIGHT][PRINTER_VIEW_WIDTH];

static constexpr uint32_t s_paperWhite = 0x00FFFFFF;
static constexpr uint32_t s_paperInk = 0x00000000;
static constexpr uint32_t s_lastLine = PRINTER_PAPER_ROWS / 8;   // one past the last text line

// The paper is full once the current line lies past its end; then nothing more is inked.
static inline bool PrinterPaperFull() { return g_printerDotRow + 8 > PRINTER_PAPER_ROWS; }

uint8_t ReadPrinterPort()
{
    if (!g_printerWindowOpen)
        return 0xFF;
    // Arms the capture but leaves g_printerOutCount alone; only the closing write in
    // WritePrinterPort sets it back to 0.
    g_printerLed = 0;
    g_printerCaptureArmed = 1;
    return 1;
}

static void DrawPrinterGlyph(uint8_t character)
{
    if (PrinterPaperFull() || g_printerX + 8 > PRINTER_PAPER_WIDTH)
        return;
    // Eight bytes per glyph: character 65 starts at byte 520, and character 255 ends at 2047, the
    // last byte of the ROM.
    const uint8_t* glyph = g_charRom + character * 8;
    for (uint32_t row = 0; row < 8; ++row) {
        uint32_t* dots = &g_printerDots[g_printerDotRow + row][g_printerX];
        const uint8_t bits = glyph[row];
        for (uint32_t col = 0; col < 8; ++col)
            dots[col] = (bits & (0x80 >> col)) ? 1u : 0u;
    }
}

void WritePrinterPort(uint8_t value)
{
    if (!g_printerWindowOpen)
        return;
    g_printerLastByte = value;
    g_printerLed = value & 1;
    if (!g_printerCaptureArmed)
        return;
    // A character takes ten counted writes: the second finds the count at 1 and is printed, the
    // ninth raises it to 9, and the tenth resets it and disarms. Writes after that are ignored
    // until a status read.
    if (g_printerOutCount > 8) {
        g_printerOutCount = 0;
        g_printerCaptureArmed = 0;
        return;
    }
    if (g_printerOutCount == 1) {
        // A full capture drops the byte, but the paper still gets it. Codes 10 and 13 are captured
        // too, though they draw nothing.
        if (g_printerCaptureLength < PRINTER_CAPTURE_SIZE)
            g_printerCapture[g_printerCaptureLength++] = value;
        if (value == 10) {
            FeedPrinterLine();
        } else if (value != 13) {
            DrawPrinterGlyph(value);
            g_printerX += 8;
            if (g_printerX > g_printerRightLimit)
                FeedPrinterLine();
        }
    }
    ++g_printerOutCount;
}

void FeedPrinterLine()
{
    // On full paper the line count and dot row stop, which keeps g_printerDotRow at 22800 or less.
    if (PrinterPaperFull()) {
        g_printerX = 0;
        return;
    }
    ++g_printerLineCount;
    RedrawPrinterPaper();
    if (g_printerLineCount > PRINTER_VIEW_LINES) {
        g_printerScrollLine = g_printerLineCount - PRINTER_VIEW_LINES;
        Host().RefreshToolWindow(ToolWindow::PrinterScrollBar);
    }
    g_printerDotRow += 8;
    g_printerX = 0;
}

void RedrawPrinterPaper()
{
    for (auto& row : g_printerPaperView)
        for (uint32_t& pixel : row)
            pixel = s_paperWhite;

    // The line being printed (from g_printerDotRow on) is not shown yet.
    auto drawRow = [](uint32_t dotRow, uint32_t y) {
        const uint32_t* dots = g_printerDots[dotRow];
        uint32_t* pixels = g_printerPaperView[y];
        // Shifts the paper right by 8 pixels as a left margin; the last text dot, 303, lands on
        // pixel 311.
        for (uint32_t x = 0; x + 8 < PRINTER_VIEW_WIDTH; ++x)
            if (dots[x])
                pixels[x + 8] = s_paperInk;
    };
    const uint32_t rows = g_printerDotRow < PRINTER_PAPER_ROWS ? g_printerDotRow : PRINTER_PAPER_ROWS;
    if (g_printerLineCount <= PRINTER_VIEW_LINES) {
        // Paper coming out of the printer: the last row drawn sits just above the bottom row.
        for (uint32_t r = 0; r < rows; ++r) {
            // Signed, because the top can fall outside the view: with 8 rows they land on y 471 to
            // 478, with 480 rows the first gets y = -1 and is skipped.
            const int64_t y = static_cast<int64_t>(PRINTER_VIEW_HEIGHT) - 1 - rows + r;
            if (y >= 0 && y < static_cast<int64_t>(PRINTER_VIEW_HEIGHT))
                drawRow(r, static_cast<uint32_t>(y));
        }
    } else {
        const uint32_t first = g_printerScrollLine * 8;
        for (uint32_t y = 0; y < PRINTER_VIEW_HEIGHT && first + y < rows; ++y)
            drawRow(first + y, y);
    }
    Host().RefreshToolWindow(ToolWindow::Printer);
}

void PrinterFeedButton()
{
    // The ink of the line left behind stays on the paper.
    g_printerX = 0;
    if (!PrinterPaperFull()) {
        g_printerDotRow += 8;
        ++g_printerLineCount;
        if (g_printerScrollLine < s_lastLine)
            ++g_printerScrollLine;
    }
    Host().RefreshToolWindow(ToolWindow::PrinterScrollBar);
    RedrawPrinterPaper();
}

void PrinterClearButton()
{
    // The protocol state (armed flag and write count) is left as it is, so a character in progress
    // still completes.
    std::memset(g_printerDots, 0, sizeof g_printerDots);
    g_printerScrollLine = 0;
    g_printerX = 0;
    g_printerDotRow = 0;
    g_printerLineCount = 0;
    Host().RefreshToolWindow(ToolWindow::PrinterScrollBar);
    RedrawPrinterPaper();
}

static uint32_t ClampPrinterScrollLine(int64_t line)
{
    // The 64-bit sum of the callers cannot wrap, so scrolling up past the top arrives negative and
    // becomes 0.
    if (line < 0)
        line = 0;
    // The first test keeps the unsigned subtraction from wrapping below 60 lines. With 100 lines
    // out, a request for 70 becomes 40.
    if (g_printerLineCount >= PRINTER_VIEW_LINES && line > g_printerLineCount - PRINTER_VIEW_LINES)
        line = g_printerLineCount - PRINTER_VIEW_LINES;
    if (line > s_lastLine)
        line = s_lastLine;
    return static_cast<uint32_t>(line);
}

void ScrollPrinterPaper(int32_t lines)
{
    g_printerScrollLine = ClampPrinterScrollLine(static_cast<int64_t>(g_printerScrollLine) + lines);
    Host().RefreshToolWindow(ToolWindow::PrinterScrollBar);
    RedrawPrinterPaper();
}

void SetPrinterScrollLine(uint32_t line)
{
    g_printerScrollLine = ClampPrinterScrollLine(line);
    Host().RefreshToolWindow(ToolWindow::PrinterScrollBar);
    RedrawPrinterPaper();
}

bool SavePrinterCapture(const std::string& path)
{
    std::string reason;
    // Saving does not empty the capture, so a later save writes the earlier bytes again.
    const bool ok = WriteRegularFile(path, g_printerCapture, g_printerCaptureLength, &reason) == HostFileError::None;
    if (!ok) {
        const std::string text = "File Error: Cannot save printer file\n(" + reason + ")";
        HostInterface& host = Host();
        host.PauseSound();
        host.ShowMessage("Pelloran File", text.c_str());
        host.ResumeSound();
    }
    return ok;
}
