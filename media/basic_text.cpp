#include "media/basic_text.h"

#include <cstring>
#include <span>
#include <string>

#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "media/basic_keywords.h"
#include "media/load_file.h"

uint32_t g_basicLinesSkipped = 0;

namespace {

constexpr size_t kMaxTextFileBytes = 16u << 20;
constexpr uint32_t kVariablesGap = 12;   // VARTAB and ARYTAB stand this far past the end link

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first row of `table` whose keyword starts at text[i] (compared in upper case).
const BasicKeyword* MatchAt(std::span<const BasicKeyword> table, std::string_view text, size_t i)
{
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
    out.push_back(0);
    out.push_back(0);
    return image;
}

namespace {

size_t VariablesStart(const BasicProgramImage& image)
{
    return image.start + image.bytes.size() - 2 + kVariablesGap;
}

}  // namespace

bool BasicProgramFits(const BasicProgramImage& image)
{
    const size_t vartab = VariablesStart(image);
    return vartab <= g_ramTop && vartab <= 0xFFFF;
}

int LoadBasicText(std::string_view text)
{
    const BasicProgramImage image = TokeniseBasicText(text, opt_model, opt_aquariusMX != 0);
    g_basicLinesSkipped = image.skippedLines;
    if (!BasicProgramFits(image))
        return ShowErrorBox(0, 0x04);   // "Out of memory"
    const size_t vartab = VariablesStart(image);
    std::memcpy(g_memoryImage + image.start, image.bytes.data(), image.bytes.size());
    for (uint16_t variable : {rom::kVartab, rom::kArytab}) {
        g_memoryImage[variable] = static_cast<uint8_t>(vartab);
        g_memoryImage[variable + 1] = static_cast<uint8_t>(vartab >> 8);
    }
    ShowFileLoadedMessage();
    return 0;
}

int LoadBasicTextFile()
{
    std::vector<uint8_t> bytes;
    if (ReadRegularFile(g_currentFilePath, kMaxTextFileBytes, bytes) != HostFileError::None)
        bytes.clear();
    return LoadBasicText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
