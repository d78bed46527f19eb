// BASIC program text tokenised straight into the stored program of the emulated BASIC.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct BasicProgramImage {
    uint16_t start = 0;           // where the first line's link goes
    std::vector<uint8_t> bytes;   // the lines and the zero link after them
    uint32_t lines = 0;           // lines stored
    uint32_t skippedLines = 0;    // non-blank lines without a line number, or one past 32 bits
};

/// Crunches one line's text (after its number and the blanks behind it) as the ROM does when
/// a line is typed: left to right, at each position the first keyword that matches there;
/// quoted text, the rest of a REM and DATA up to the next ':' are copied as they stand.
void CrunchBasicLine(std::string_view text, bool mxTable, bool extendedTable, std::vector<uint8_t>& out);

/// The stored program of a text: lines are split at line feeds and stored in the text's order.
/// `model` 1 (Aquarius II) starts at 0x3949 and adds the Extended keywords; `mx` adds the
/// Micro Expander's.
BasicProgramImage TokeniseBasicText(std::string_view text, uint8_t model, bool mx);

/// Whether a program leaves VARTAB at or below the RAM top.
bool BasicProgramFits(const BasicProgramImage& image);
/// Whether the program of `text` fits below the RAM top where LoadBasicText would put it now.
bool BasicTextFitsInMemory(std::string_view text);

extern uint32_t g_basicLinesSkipped;   // lines the last load skipped

/// Tokenises `text` for the current model and options and shows the "FILE LOADED" box: 0. The
/// program goes where the running BASIC's TXTTAB points, with BASIC's pointers set behind it as
/// its own loads set them; before BASIC has started (its start clears the program area) it
/// waits and goes in once BASIC has started. A program that would pass the RAM top writes
/// nothing and shows the "Out of memory" box: 1.
int LoadBasicText(std::string_view text);
/// Whether a loaded text waits for BASIC to start.
bool BasicTextWaiting();
/// The same on the file named by g_currentFilePath; an unreadable file loads an empty program.
int LoadBasicTextFile();
