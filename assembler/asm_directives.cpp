// Data directives, the cartridge header, INCLUDE and INCBIN.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "assembler/asm_internal.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

uint32_t g_includeActive = 0;

namespace {

/// An INCLUDE file as a build found it: each is read once per build however often it is
/// included, so that a tree of includes costs the lines it brings, not a file read each time.
struct IncludedFile {
    enum State : uint8_t { Unread, Read, Unreadable };
    State state = Unread;
    bool identified = false;
    std::string identity;
    std::string text;
};
std::unordered_map<std::string, IncludedFile> s_includeCache;

std::string s_includeIdentity[kMaxIncludeDepth + 1];
std::string s_includeName[kMaxIncludeDepth + 1];
const std::string* s_includeText[kMaxIncludeDepth + 1];
// What the INCLUDE files brought in the current pass.
uint64_t s_includedLines = 0;
uint64_t s_includedBytes = 0;
bool s_passStopped = false;
std::string s_incbinBuffer;

/// A byte of a data directive: listed (pass 2), then emitted.
void Put(uint32_t value)
{
    ListHexByte(value & 0xFF);
    EmitByte(value & 0xFF);
}

/// Bytes that a count may still take: up to the RAM top, or to the end of the address space in
/// cartridge mode.
uint32_t RoomLeft()
{
    uint32_t limit = g_cartridgeMode ? 0x10000 : g_ramTop;
    return g_asmPc <= limit ? limit - g_asmPc : 0;
}

/// A DEFS or DEFR count: known in pass 1 and within the room left.
bool AcceptedCount(const std::string& text, uint32_t& count)
{
    count = EvaluateOperand(text);
    return g_operandValue != static_cast<int32_t>(kNoValue) && count != kNoValue && count <= RoomLeft();
}

std::vector<std::string> SplitItems(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(list.substr(start));
            return items;
        }
        items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
}

/// A word, low byte first.
void EmitWord(uint32_t value)
{
    Put(value);
    Put(value >> 8);
}

/// DEFB and DEFW: every item takes its room in both passes; an item that has no value in
/// pass 2 ends the directive with "Unknown Label".
void AssembleItems(uint32_t width)
{
    std::vector<std::string> items = SplitItems(g_asmOperandField);
    const uint32_t total = static_cast<uint32_t>(items.size()) * width;
    const int32_t line = g_asmLine;
    DataListingBegin();
    for (const std::string& item : items) {
        uint32_t value = 0;
        if (g_asmPass == 2) {
            value = EvaluateOperand(item);
            if (value == kNoValue) {
                ReportLineError(kErrUnknownLabel);
                break;
            }
        }
        if (width == 2)
            EmitWord(value);
        else
            Put(value);
    }
    DataListingEnd();
    g_asmLine = line + static_cast<int32_t>(total / 4);
}

/// The text between the opening quote and the next quote; without that form, the operand
/// with its quote characters removed. 'after' receives what follows the closing quote.
std::string QuotedName(const std::string& operand, std::string* after = nullptr, bool* closed = nullptr)
{
    if (!operand.empty() && operand[0] == '"') {
        size_t close = operand.find('"', 1);
        if (close != std::string::npos) {
            if (after)
                *after = operand.substr(close + 1);
            if (closed)
                *closed = true;
            return operand.substr(1, close - 1);
        }
    }
    if (closed)
        *closed = false;
    std::string name;
    for (char c : operand)
        if (c != '"')
            name.push_back(c);
    return name;
}

}  // namespace

void AssembleDefb()
{
    AssembleItems(1);
}

void AssembleDefw()
{
    AssembleItems(2);
}

void AssembleDefr()
{
    const std::string& op = g_asmOperandField;
    size_t comma = op.find(',');
    std::string countText = comma == std::string::npos ? op : op.substr(0, comma);
    std::string valueText = comma == std::string::npos ? op : RemoveSpaces(op.substr(comma + 1));
    uint32_t count;
    if (!AcceptedCount(countText, count)) {
        ReportLineError(kErrOutOfRange);
        return;
    }
    uint32_t value = EvaluateOperand(valueText);
    if (g_asmPass == 2 && value == kNoValue) {
        ReportLineError(kErrUnknownLabel);
        return;
    }
    const int32_t line = g_asmLine;
    DataListingBegin();
    for (uint32_t i = 0; i < count; ++i)
        Put(static_cast<uint32_t>(g_operandValue));
    DataListingEnd();
    g_asmLine = line + static_cast<int32_t>(count / 4);
}

void AssembleDefs()
{
    uint32_t count;
    if (!AcceptedCount(g_asmOperandField, count)) {
        ReportLineError(kErrOutOfRange);
        return;
    }
    const int32_t line = g_asmLine;
    DataListingBegin();
    for (uint32_t i = 0; i < count; ++i)
        Put(0x20);
    DataListingEnd();
    g_asmLine = line + static_cast<int32_t>(count / 4);
}

void AssembleDefm(uint32_t textFlag)
{
    std::string after;
    bool closed = false;
    std::string text = QuotedName(g_asmOperandField, &after, &closed);
    // Only the text between the quotes is written; anything but blanks after them, or a text
    // without its closing quote, is refused rather than written as characters.
    if (!closed || after.find_first_not_of(' ') != std::string::npos) {
        ReportLineError(kErrDirectiveOperand);
        return;
    }
    const int32_t line = g_asmLine;
    DataListingBegin();
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t byte = static_cast<uint8_t>(text[i]);
        if (textFlag && i + 1 == text.size())
            byte |= 0x80;
        Put(byte);
    }
    DataListingEnd();
    g_asmLine = line + static_cast<int32_t>(text.size() / 4);
}

void AssembleDefcart()
{
    const std::string& op = g_asmOperandField;
    std::string after;
    bool closed = false;
    std::string name = QuotedName(op, &after, &closed);
    std::string keyText;
    bool keyGiven;
    if (closed) {
        size_t comma = after.find(',');
        keyGiven = comma != std::string::npos;
        if (keyGiven)
            keyText = after.substr(comma + 1);
    } else {
        size_t comma = op.find(',');
        keyGiven = comma != std::string::npos;
        name = QuotedName(keyGiven ? op.substr(0, comma) : op);
        if (keyGiven)
            keyText = op.substr(comma + 1);
    }
    g_cartKeyGiven = keyGiven ? 1 : 0;
    if (name.size() >= 10) {
        ReportLineError(kErrCartNameTooLong);
        return;
    }
    if (keyGiven) {
        uint32_t key = EvaluateOperand(RemoveSpaces(keyText));
        if (key == kNoValue) {
            ReportLineError(kErrParameterMissing);
            return;
        }
        g_cartKey = static_cast<uint8_t>(g_operandValue & 0xFF);
    }
    name.resize(9, ' ');
    uint8_t header[16] = {
        static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]), static_cast<uint8_t>(name[2]),
        static_cast<uint8_t>(name[3]), static_cast<uint8_t>(name[4]), 0x9C,
        static_cast<uint8_t>(name[5]), 0xB0,
        static_cast<uint8_t>(name[6]), 0x6C,
        static_cast<uint8_t>(name[7]), 0x64,
        static_cast<uint8_t>(name[8]), 0xA8,
        0x00, 0x70,
    };
    if (keyGiven) {
        header[14] = g_cartKey;
    } else {
        // The check byte: the value that makes the scramble code 0.
        unsigned sum = 0;
        for (int i = 3; i <= 13; ++i)
            sum += header[i];
        header[14] = static_cast<uint8_t>(header[15] - 0x4E - sum);
    }
    uint8_t code = keyGiven ? CartScrambleCode(header) : 0;
    if (g_asmPass == 2)
        SetCartridgeHeader(header, code);
    g_asmPc = 0xE010;
    g_cartridgeMode = 1;
    SetLocationDefined();
}

void AssembleInclude()
{
    AsmFileSystem& files = *AsmEnv().files;
    std::string name = QuotedName(g_asmOperandField);
    if (g_includeDepth >= kMaxIncludeDepth) {
        ReportLineError(kErrCannotOpenFile);
        return;
    }
    const std::string path = BuildFilePath(name);
    IncludedFile& file = s_includeCache[path];
    if (!file.identified) {
        file.identity = files.FileIdentity(path);
        file.identified = true;
    }
    for (int level = 0; level <= g_includeDepth; ++level) {
        if (!s_includeIdentity[level].empty() && s_includeIdentity[level] == file.identity) {
            ReportLineError(kErrCannotOpenFile);  // a file that includes itself
            return;
        }
    }
    const uint8_t depth = static_cast<uint8_t>(g_includeDepth + 1);
    // The files being read at once share the cap; a file too big is refused by its size
    // before it is read.
    uint64_t held = 0;
    for (int level = 1; level < depth; ++level)
        held += s_includeText[level] ? s_includeText[level]->size() : 0;
    const uint64_t room = kMaxSourceBytes - std::min(held, kMaxSourceBytes);
    if (file.state == IncludedFile::Unread) {
        bool tooLarge = false;
        if (files.ReadFileUpTo(path, file.text, room, tooLarge)) {
            file.state = IncludedFile::Read;
        } else if (!tooLarge) {
            file.state = IncludedFile::Unreadable;
        } else {
            ReportLineError(kErrFileEnd);
            return;
        }
    }
    if (file.state == IncludedFile::Unreadable) {
        ReportLineError(kErrCannotOpenFile);
        return;
    }
    if (file.text.size() > room) {
        ReportLineError(kErrFileEnd);
        return;
    }
    if (!CountIncluded(0, file.text.size()))
        return;
    g_includeDepth = depth;
    s_includeIdentity[depth] = file.identity;
    s_includeName[depth] = name;
    s_includeText[depth] = &file.text;
    SetIncludeText(depth, &file.text);
    g_includeActive = 1;

    AssembleInputLines(true);

    g_includeActive = 0;
    SetIncludeText(depth, nullptr);
    s_includeText[depth] = nullptr;
    s_includeIdentity[depth].clear();
    g_includeDepth = static_cast<uint8_t>(depth - 1);
    // The INCLUDE line itself has neither bytes nor a listing line.
    g_asmLineKind = 2;
    for (int32_t& slot : g_asmBytes)
        slot = -1;
}

bool CountIncluded(uint64_t lines, uint64_t bytes)
{
    s_includedLines += lines;
    s_includedBytes += bytes;
    if (s_includedLines <= kMaxIncludedLines && s_includedBytes <= kMaxIncludedBytes)
        return true;
    if (!s_passStopped)
        ReportLineError(kErrIncludeTotal);
    s_passStopped = true;
    g_asmMnemonicField = "END";
    return false;
}

bool PassStopped()
{
    return s_passStopped;
}

void ResetIncludes(bool build)
{
    s_includedLines = 0;
    s_includedBytes = 0;
    s_passStopped = false;
    if (build)
        s_includeCache.clear();
}

const std::string& IncludeName(uint8_t depth)
{
    return s_includeName[depth];
}

void SetTopLevelIdentity(const std::string& identity)
{
    s_includeIdentity[0] = identity;
}

void AssembleIncbin()
{
    AsmFileSystem& files = *AsmEnv().files;
    std::string name = QuotedName(g_asmOperandField);
    // Room up to the RAM top (and, for a cartridge, the end of the address space): a file
    // that cannot fit is refused by its size, without being read.
    const uint64_t limit = std::min<uint64_t>(g_ramTop, g_cartridgeMode ? 0x10000 : UINT64_MAX);
    const uint64_t room = g_asmPc <= limit ? limit - g_asmPc : 0;
    bool tooLarge = false;
    if (!files.ReadFileUpTo(BuildFilePath(name), s_incbinBuffer, room, tooLarge)) {
        ReportLineError(tooLarge ? kErrFileEnd : kErrCannotOpenFile);
        return;
    }
    uint64_t end = static_cast<uint64_t>(g_asmPc) + s_incbinBuffer.size();
    if (end > g_ramTop || (g_cartridgeMode && end > 0x10000)) {
        ReportLineError(kErrFileEnd);
        return;
    }
    if (g_asmPass == 2)
        WriteIncbinListingLine();
    for (char c : s_incbinBuffer)
        EmitByte(static_cast<uint8_t>(c));
    s_incbinBuffer.clear();
}
