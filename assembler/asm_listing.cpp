// The listing file and the build reports.
#include <cstdio>

#include "assembler/asm_internal.h"

// Builds the assembler's listing one line at a time in g_listingLine and, after a build, writes
// out the symbols, errors, elapsed time and date. An ordinary source line is finished in one call,
// while a data directive is collected byte by byte between DataListingBegin and DataListingEnd in
// rows of four bytes. File output passes through ListingWrite, which drops text while the listing
// is off; errors and time also go to the pane. g_errorText is the shared formatting buffer, so its
// text must be used before the next format.
std::unique_ptr<AsmOutputFile> g_listingFile;
std::string g_listingLine;

namespace {

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

/// Appends the text and blanks up to the width; a text longer than the field gets 'overflow'
/// blanks instead, so that the next field never runs into it.
void AppendPadded(std::string& line, const std::string& text, size_t width, size_t overflow)
{
    line += text;
    line.append(text.size() <= width ? width - text.size() : overflow, ' ');
}

void AppendLineHead(int32_t line, uint32_t address)
{
    std::snprintf(g_errorText, sizeof g_errorText, "%04d %s ", line, FormatHex(address).c_str());
    g_listingLine = g_errorText;
}

void FinishLine()
{
    g_listingLine += '\n';
    ListingWrite(g_listingLine);
}

/// The label, mnemonic, operand and comment of an ordinary line or of INCBIN; writes the line.
void AppendListingSource(size_t mnemonicWidth)
{
    // A comment that starts the line is the whole line, so it follows the hex column without field
    // padding.
    if (g_asmCommentKind == 1) {
        g_listingLine += g_asmCommentField;
        FinishLine();
        return;
    }
    bool hasMnemonic = !g_asmMnemonicField.empty();
    AppendPadded(g_listingLine, g_asmLabelField, 17, hasMnemonic ? 1 : 0);
    if (hasMnemonic) {  // else a label alone, an empty line or a comment after blanks
        AppendPadded(g_listingLine, g_asmMnemonicField, mnemonicWidth, 1);
        g_listingLine += g_asmOperandField;
        if (g_asmCommentKind == 2) {
            g_listingLine.append(5, ' ');
            g_listingLine += g_asmCommentField;
        }
    }
    FinishLine();
}

/// The source fields of a data directive's first listing line.
void ListSourceFields()
{
    AppendPadded(g_listingLine, g_asmLabelField, 16, 1);
    g_listingLine += g_asmMnemonicField;
    g_listingLine += "  ";
    g_listingLine += g_asmOperandField;
}

// The current directive has its listing line.
bool s_directiveListed = false;

struct DataListing {
    bool active = false;
    bool first = true;
    int32_t line = 0;
    // Starts again at 0 for each row, while totalBytes keeps counting so that DataListingEnd can
    // tell an empty directive from one that filled its last row.
    uint32_t groupBytes = 0;
    uint32_t totalBytes = 0;
};
DataListing s_data;

void FinishDataGroup()
{
    g_listingLine += "   ";
    // Each absent byte leaves two blanks, so a row of three bytes gets 2 and the source column
    // stays put. The count must not exceed 4, or the unsigned subtraction wraps.
    g_listingLine.append(2 * (4 - s_data.groupBytes), ' ');
    if (s_data.first) {
        ListSourceFields();
        s_data.first = false;
    }
    FinishLine();
    ++s_data.line;
    s_data.groupBytes = 0;
    s_directiveListed = true;
}

}  // namespace

std::string FormatHex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

bool ListingOn()
{
    return g_listingEnabled && g_listingFile;
}

void ListingWrite(std::string_view text)
{
    if (ListingOn())
        g_listingFile->Write(text);
}

void AddPaneText(std::string_view text)
{
    AsmEnv().pane->AddText(text);
}

std::string MakeListingPath(const std::string& directory, const std::string& tabName)
{
    std::string name;
    if (tabName.size() >= 3)
        name = tabName.substr(0, tabName.size() - 3) + "lst";
    // A name too short to drop three characters from, or a tab that is itself a listing, gets
    // its own ".lst" so the listing never replaces the source.
    if (name.empty() || name == tabName)
        name = tabName + ".lst";
    return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string AsmEditorView::ListingPath(const std::string& directory)
{
    return MakeListingPath(directory, CurrentTabName());
}

void WriteListingLine()
{
    // Pass 2 alone writes lines, since labels defined further on still read as 0 in pass 1.
    if (g_asmPass != 2 || !ListingOn() || g_asmLineKind == 2)
        return;
    AppendLineHead(g_asmLine, g_asmPc);
    int empty = 0;
    for (int32_t slot : g_asmBytes) {
        if (slot != -1) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(slot) & 0xFF);
            g_listingLine += hex;
        } else {
            ++empty;
        }
    }
    // Slots holding -1 carry no byte; two of them give 2 * 2 + 1 = 5 blanks, so the source text
    // starts in the same column whatever the instruction's length.
    g_listingLine.append(2 * empty + 1, ' ');
    AppendListingSource(6);
}

void DataListingBegin()
{
    s_data = DataListing{};
    s_data.active = g_asmPass == 2 && ListingOn();
    s_data.line = g_asmLine;
}

void ListHexByte(uint32_t value)
{
    if (!s_data.active)
        return;
    // The row's address is whatever g_asmPc holds when its first byte arrives.
    if (s_data.groupBytes == 0)
        AppendLineHead(s_data.line, g_asmPc);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", value & 0xFF);
    g_listingLine += hex;
    ++s_data.groupBytes;
    ++s_data.totalBytes;
    if (s_data.groupBytes == 4)
        FinishDataGroup();
}

void DataListingEnd()
{
    if (!s_data.active)
        return;
    // Eight bytes were already written as two full rows, leaving nothing for either branch.
    if (s_data.groupBytes > 0) {
        FinishDataGroup();
    } else if (s_data.totalBytes == 0) {
        // A directive without bytes still shows its source line.
        AppendLineHead(s_data.line, g_asmPc);
        FinishDataGroup();
    }
    s_data.active = false;
}

void WriteIncbinListingLine()
{
    if (!ListingOn())
        return;
    std::snprintf(g_errorText, sizeof g_errorText, "%04d %s            ", g_asmLine, FormatHex(g_asmPc).c_str());
    g_listingLine = g_errorText;
    AppendListingSource(8);
    s_directiveListed = true;
}

void BeginDirectiveListing()
{
    s_directiveListed = false;
}

void ListRefusedDirective(bool incbin)
{
    if (g_asmPass != 2 || !ListingOn() || s_directiveListed)
        return;
    if (incbin) {
        WriteIncbinListingLine();
    } else {
        // Starting afresh drops bytes of a row not yet written, so the refused directive shows its
        // source line without bytes.
        DataListingBegin();
        DataListingEnd();
    }
}

void WriteSymbolTable()
{
    if (!ListingOn())
        return;
    ListingWrite("\n");
    for (AsmSymbolNode* s = g_asmState->firstSymbol; s; s = s->next) {
        std::snprintf(g_errorText, sizeof g_errorText, "%s - %04X\n", s->name.c_str(), static_cast<uint32_t>(s->value));
        ListingWrite(g_errorText);
    }
    ListingWrite("\n");
}

void ReportErrors()
{
    for (AsmErrorNode* e = g_asmState->firstError; e; e = e->next) {
        if (!e->detail.empty()) {
            // An error of the build itself, not of a line; its text may be longer than a line's.
            const std::string line = "Error: " + e->detail + "\n";
            AddPaneText(line);
            ListingWrite(line);
            continue;
        }
        const char* text = e->code < kAsmErrorCount ? g_asmErrorMessages[e->code] : g_asmErrorMessages[0];
        if (e->file.empty())
            std::snprintf(g_errorText, sizeof g_errorText, "Error in Line %d %s\n", e->sourceLine, text);
        else
            std::snprintf(g_errorText, sizeof g_errorText, "Error in Line %d of %s: %s\n", e->sourceLine,
                          e->file.c_str(), text);
        AddPaneText(g_errorText);
        ListingWrite(g_errorText);
    }
    std::snprintf(g_errorText, sizeof g_errorText, "%d error/s found\n", static_cast<int>(g_asmState->errorCount));
    AddPaneText(g_errorText);
}

void ReportAssemblyTime()
{
    // Each remainder feeds the next unit: 3723450 ms is 1 hour, 2 minutes, 3 seconds and 450 ms,
    // printed as 01:02:03.450.
    uint32_t ms = g_buildTicks;
    uint32_t hours = ms / 3600000;
    ms %= 3600000;
    uint32_t minutes = ms / 60000;
    ms %= 60000;
    uint32_t seconds = ms / 1000;
    ms %= 1000;
    std::snprintf(g_errorText, sizeof g_errorText, "\nAssembled in %02d:%02d:%02d.%02d\n\n", static_cast<int>(hours),
                  static_cast<int>(minutes), static_cast<int>(seconds), static_cast<int>(ms));
    AddPaneText(g_errorText);
    ListingWrite(g_errorText);
}

void WriteListingFooter()
{
    if (!ListingOn())
        return;
    AsmLocalTime t = AsmEnv().clock->LocalTime();
    // The double remainder keeps the index inside the table even for a negative number: -1 gives
    // 6, and month 0 below gives 11.
    const char* day = kDayNames[(t.dayOfWeek % 7 + 7) % 7];
    const char* month = kMonthNames[((t.month - 1) % 12 + 12) % 12];
    ListingWrite("\n");
    std::snprintf(g_errorText, sizeof g_errorText, "%s %d %s %d %02u:%02u:%02d\n", day, t.day, month, t.year,
                  static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute), t.second);
    ListingWrite(g_errorText);
}
