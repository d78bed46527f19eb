#include "media/basic_text.h"

#include <cstring>
#include <span>
#include <string>

#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/basic_start.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "media/basic_keywords.h"
#include "media/load_file.h"

// Lines of the latest load that had no usable number; blank lines are not counted.
uint32_t g_basicLinesSkipped = 0;

namespace {

constexpr size_t kMaxTextFileBytes = 16u << 20;
constexpr uint32_t kVariablesGap = 12;   // VARTAB and ARYTAB stand this far past the end link

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first row of `table` whose keyword starts at text[i] (compared in upper case).
const BasicKeyword* MatchAt(std::span<const BasicKeyword> table, std::string_view text, size_t i)
{
    // No word boundary is needed: TOTAL starts with TO and is crunched as that token plus T, A, L.
    // The length test comes first so that the comparison stays inside the text.
    for (const BasicKeyword& k : table) {
        if (text.size() - i < k.length)
            continue;
        size_t j = 0;
        while (j < k.length && Upper(text[i + j]) == k.word[j])
            ++j;
        if (j == k.length)
            return &k;
    }
    return nullptr;
}

}  // namespace

void CrunchBasicLine(std::string_view text, bool mxTable, bool extendedTable, std::vector<uint8_t>& out)
{
    bool data = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\0') {   // the line would end there in memory; no key types it
            ++i;
            continue;
        }
        // Strings come before the DATA test, so a colon inside quotes does not end a DATA
        // statement. Their case is kept, and a missing closing quote lets the string run to the
        // end of the line.
        if (c == '"') {
            out.push_back('"');
            for (++i; i < text.size(); ++i) {
                if (text[i] == '\0')
                    continue;
                out.push_back(static_cast<uint8_t>(text[i]));
                if (text[i] == '"') {
                    ++i;
                    break;
                }
            }
            continue;
        }
        // DATA items keep their case and are not searched for keywords until a colon. The range
        // '0' to ';' covers the digits, the colon and the semicolon.
        if (data || c == ' ' || (c >= '0' && c <= ';')) {
            out.push_back(static_cast<uint8_t>(c));
            if (c == ':')
                data = false;
            ++i;
            continue;
        }
        const BasicKeyword* k = MatchAt(g_standardKeywords, text, i);
        if (!k && mxTable)
            k = MatchAt(g_mxKeywords, text, i);
        if (!k && extendedTable)
            k = MatchAt(g_extendedKeywords, text, i);
        if (!k) {
            out.push_back(static_cast<uint8_t>(Upper(c)));
            ++i;
            continue;
        }
        out.push_back(k->token);
        i += k->length;
        if (k->token == kTokenData) {
            data = true;
        } else if (k->token == kTokenRem) {
            // REM takes the rest of the line as it is, colons and quotes included.
            for (; i < text.size(); ++i)
                if (text[i] != '\0')
                    out.push_back(static_cast<uint8_t>(text[i]));
        }
    }
}

BasicProgramImage TokeniseBasicText(std::string_view text, uint8_t model, bool mx)
{
    BasicProgramImage image;
    image.start = model == 1 ? rom::kProgramTextS2 : rom::kProgramTextS1;
    std::vector<uint8_t>& out = image.bytes;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (line.empty() || line.front() == '\r')
            continue;
        if (line.back() == '\r')
            line.remove_suffix(1);
        uint64_t number = 0;
        size_t digits = 0;
        // Stopping once the number passes 32 bits keeps the 64-bit sum from overflowing, however
        // many digits follow.
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' && number <= 0xFFFFFFFFu) {
            number = number * 10 + static_cast<uint64_t>(line[digits] - '0');
            ++digits;
        }
        if (digits == 0 || number > 0xFFFFFFFFu) {
            ++image.skippedLines;
            continue;
        }
        line.remove_prefix(digits);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);

        // The position is kept as an index because the vector may move as the line grows. Four
        // bytes lead each line, link then number, low bytes first: "10 PRINT" takes 4 + 1 token +
        // 1 zero = 6 bytes, so its link is its own address plus 6.
        const size_t at = out.size();
        out.resize(at + 4);
        out[at + 2] = static_cast<uint8_t>(number);
        out[at + 3] = static_cast<uint8_t>(number >> 8);
        CrunchBasicLine(line, mx, model == 1, out);
        out.push_back(0);
        // The link is the address of the next line; past 0xFFFF the program is refused anyway.
        const size_t next = image.start + out.size();
        out[at] = static_cast<uint8_t>(next);
        out[at + 1] = static_cast<uint8_t>(next >> 8);
        ++image.lines;
    }
    // A zero link ends the program; empty text yields just these two bytes.
    out.push_back(0);
    out.push_back(0);
    return image;
}

namespace {

size_t VariablesStart(const BasicProgramImage& image)
{
    // The image ends in the two-byte end link, hence the 2 taken off. With one line of 6 bytes the
    // size is 8 and the result is start + 18.
    return image.start + image.bytes.size() - 2 + kVariablesGap;
}

// A text that came before BASIC had started, tokenised, waiting to be written once it has.
BasicProgramImage s_heldProgram;

uint16_t PeekWord(uint16_t address)
{
    return static_cast<uint16_t>(g_memoryImage[address] | g_memoryImage[address + 1] << 8);
}

void PokeWord(uint16_t address, size_t value)
{
    g_memoryImage[address] = static_cast<uint8_t>(value);
    g_memoryImage[address + 1] = static_cast<uint8_t>(value >> 8);
}

// Where the running BASIC keeps its program: its TXTTAB, which each ROM's start sets its own
// way. A TXTTAB that is no RAM address above the variables (nothing has started BASIC since
// memory was cleared) gives the model's usual start.
uint16_t ProgramTextStart()
{
    const uint16_t txttab = PeekWord(rom::kTxttab);
    if (txttab >= rom::kProgramTextS1Rom && txttab < g_ramTop)
        return txttab;
    return opt_model == 1 ? rom::kProgramTextS2 : rom::kProgramTextS1;
}

// The links are addresses: they follow the program to its new start.
void MoveProgramImage(BasicProgramImage& image, uint16_t start)
{
    if (image.start == start)
        return;
    std::vector<uint8_t>& bytes = image.bytes;
    size_t at = 0;
    while (at + 1 < bytes.size()) {
        const size_t link = bytes[at] | bytes[at + 1] << 8;
        if (link == 0 || link <= image.start + at || link - image.start >= bytes.size())
            break;
        const size_t moved = link - image.start + start;
        bytes[at] = static_cast<uint8_t>(moved);
        bytes[at + 1] = static_cast<uint8_t>(moved >> 8);
        at = link - image.start;
    }
    image.start = start;
}

bool FitsWhereItGoes(BasicProgramImage& image)
{
    MoveProgramImage(image, ProgramTextStart());
    return BasicProgramFits(image);
}

// Writes the program where BASIC keeps it and leaves BASIC's pointers as its own loads do: the
// variables and arrays empty behind the program, the string space free, READ at the first DATA
// and nothing to CONTinue.
int WriteBasicProgram(BasicProgramImage& image)
{
    if (!FitsWhereItGoes(image))
        return ShowErrorBox(0, 0x04);   // "Out of memory"
    const size_t vartab = VariablesStart(image);
    std::memcpy(g_memoryImage + image.start, image.bytes.data(), image.bytes.size());
    for (uint16_t variable : {rom::kVartab, rom::kArytab, rom::kStrend})
        PokeWord(variable, vartab);
    PokeWord(rom::kFretop, PeekWord(rom::kMemsiz));
    PokeWord(rom::kDatptr, image.start - 1u);
    PokeWord(rom::kOldtxt, 0);
    return 0;
}

void WriteHeldProgram()
{
    BasicProgramImage image = std::move(s_heldProgram);
    s_heldProgram = BasicProgramImage{};
    WriteBasicProgram(image);
}

}  // namespace

bool BasicProgramFits(const BasicProgramImage& image)
{
    // Compared before it is cut to 16 bits, so a program past 0xFFFF cannot wrap and seem to fit.
    // The copied image ends 10 bytes below this address, so the test covers it too.
    const size_t vartab = VariablesStart(image);
    return vartab <= g_ramTop && vartab <= 0xFFFF;
}

bool BasicTextFitsInMemory(std::string_view text)
{
    BasicProgramImage image = TokeniseBasicText(text, opt_model, opt_aquariusMX != 0);
    return FitsWhereItGoes(image);
}

int LoadBasicText(std::string_view text)
{
    BasicProgramImage image = TokeniseBasicText(text, opt_model, opt_aquariusMX != 0);
    g_basicLinesSkipped = image.skippedLines;
    if (BasicHasStarted()) {
        s_heldProgram = BasicProgramImage{};
        if (WriteBasicProgram(image))
            return 1;
    } else {
        // BASIC's start would clear it: it goes in once BASIC has started (and is measured again
        // there, at the TXTTAB that start sets). A later text takes its place; a reset that
        // clears memory drops it, as it drops a program in memory.
        if (!FitsWhereItGoes(image))
            return ShowErrorBox(0, 0x04);   // "Out of memory"
        s_heldProgram = std::move(image);
        g_machineHooks.basicStarted = &WriteHeldProgram;
    }
    ShowFileLoadedMessage();
    return 0;
}

bool BasicTextWaiting() { return g_machineHooks.basicStarted == &WriteHeldProgram; }

int LoadBasicTextFile()
{
    std::vector<uint8_t> bytes;
    // An unreadable file counts as empty text and so loads as a program without lines.
    if (ReadRegularFile(g_currentFilePath, kMaxTextFileBytes, bytes) != HostFileError::None)
        bytes.clear();
    return LoadBasicText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
