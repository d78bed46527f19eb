// The printer on port 0xFE: a status read arms the capture, the second write after it
// carries the character. Printed bytes are kept for saving; each character is drawn as its
// 8 x 8 glyph from the character ROM onto a roll of paper. The printer is present only
// while its window is open; the window itself belongs to the front end.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t PRINTER_CAPTURE_SIZE = 114000;     // bytes
constexpr uint32_t PRINTER_PAPER_WIDTH = 320;         // dots per row
constexpr uint32_t PRINTER_PAPER_ROWS = 22800;        // dot rows: 2,850 text lines
constexpr uint32_t PRINTER_VIEW_WIDTH = 320;          // the paper view, in pixels
constexpr uint32_t PRINTER_VIEW_HEIGHT = 480;
constexpr uint32_t PRINTER_VIEW_LINES = 60;           // text lines the view holds

extern uint32_t g_printerWindowOpen;     // 1 while the window exists: the printer answers
extern uint8_t g_printerCaptureArmed;    // writes are counted only while set
extern uint8_t g_printerOutCount;        // writes since the last status read
extern uint8_t g_printerLastByte;        // the window paints its paper once this is non-zero
extern uint32_t g_printerLed;            // bit 0 of the last value written (motor lamp)

extern uint8_t g_printerCapture[PRINTER_CAPTURE_SIZE];   // every printed byte, in order
extern uint32_t g_printerCaptureLength;
extern uint32_t g_printerDots[PRINTER_PAPER_ROWS][PRINTER_PAPER_WIDTH];   // 0 white, else ink
extern uint32_t g_printerDotRow;         // first dot row of the current text line
extern uint32_t g_printerX;              // dot column of the next glyph
extern uint32_t g_printerRightLimit;     // 303
extern uint32_t g_printerLineCount;      // text lines fed
extern uint32_t g_printerScrollLine;     // first text line shown once scrolled

/// The paper view: 320 x 480 pixels, 0x00FFFFFF white, 0 black ink.
extern uint32_t g_printerPaperView[PRINTER_VIEW_HEIGHT][PRINTER_VIEW_WIDTH];

/// IN 0xFE: 1 while the window is open (and the LED clears, the capture arms), else 0xFF.
uint8_t ReadPrinterPort();
/// OUT 0xFE: runs the printer protocol while the window is open.
void WritePrinterPort(uint8_t value);

/// Feeds one text line; scrolls the view once more than 60 lines are out.
void FeedPrinterLine();
/// Redraws the paper view from the dot rows and asks the window to repaint.
void RedrawPrinterPaper();

// Window commands (the window calls these).
/// The Feed button.
void PrinterFeedButton();
/// The Clear button: empties the paper; the capture stays.
void PrinterClearButton();
/// Scroll-bar moves by a number of lines (negative: up), clamped to the paper.
void ScrollPrinterPaper(int32_t lines);
/// Scroll-bar drag.
void SetPrinterScrollLine(uint32_t line);
/// Writes the whole capture to a file; a failure is reported through the host and false returned.
bool SavePrinterCapture(const std::string& path);
