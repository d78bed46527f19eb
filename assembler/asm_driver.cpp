// The assembler driver: one build of two passes, the label and error lists, and the hand-over
// of the assembled bytes to emulated memory.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "assembler/asm_internal.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

const char* const g_asmErrorMessages[kAsmErrorCount] = {
    "Unknown Error",
    "ORG missing",
    "Unknown Opcode",
    "Unknown Operand",
    "Unknown character/s in label field",
    "Number Out Of Range",
    "Number too big",
    "Label on ORG line",
    "Unknown character/s in Opcode field",
    "Label already defined",
    "Unknown Label",
    "Register not allowed",
    "Unknown character/s in Sourceline",
    "Unknown Register",
    "Jump Out of Range",
    "Illegal Operand in Directive",
    "Undefined Directive",
    "Label Too Long",
    "No Closing Bracket",
    "Illegal Operand",
    "Missing Operand",
    "Number Not Allowed",
    "Cannot Open File",
    "ORG Not Allowed",
    "File End Out Of Range",
    "ORG above RAMTOP",
    "PC Address Above RAMTOP",
    "ORG In ROM",
    "Cartridge name too long",
    "Parameter missing",
    // kMaxIncludedLines and kMaxIncludedBytes
    "Included Text Over 1,000,000 Lines Or 64 MB In One Pass",
};

AssemblerState* g_asmState = nullptr;
AsmSymbolNode* g_symbolCursor = nullptr;
uint8_t g_asmPass = 1;
int32_t g_asmLine = 1;
uint32_t g_asmPc = 0;
int32_t g_asmBytes[5] = {-1, -1, -1, -1, -1};
uint32_t g_asmStartAddress = 0;
uint32_t g_cartridgeMode = 0;
uint32_t g_cartKeyGiven = 0;
uint8_t g_cartKey = 0;
uint8_t g_includeDepth = 0;
uint32_t g_buildStartTicks = 0;
uint32_t g_buildTicks = 0;
uint32_t g_listingEnabled = 0;
uint32_t g_asmBuildCount = 0;
char g_errorText[256];
std::string g_tempSourcePath;
std::string g_listingPath;
std::string g_listingError;
std::string g_sourceFile;

namespace {

// Names of the current build's labels, for the lookups every operand makes.
std::unordered_map<std::string_view, AsmSymbolNode*> s_symbolIndex;
// The codes recorded for each line (one bit per code), so that a line is never reported twice
// across the passes; and those of pass 1, so that pass 2 can tell what pass 1 refused.
std::unordered_map<int32_t, uint32_t> s_errorLines;
std::unordered_map<int32_t, uint32_t> s_pass1Codes;

// Pass 2 assembles into this copy; memory receives it only after a build without error.
uint8_t s_image[0x10000];
uint8_t s_written[0x10000];
uint32_t s_writtenLow = 0x10000;
uint32_t s_writtenHigh = 0;
bool s_haveRange = false;
uint32_t s_rangeLow = 0;
uint32_t s_rangeHigh = 0;

// The cartridge header of the build, installed with the bytes.
bool s_cartPending = false;
uint8_t s_cartHeader[16];
uint8_t s_cartCode = 0;

// The location counter means nothing until the first ORG or DEFCART of a pass.
bool s_pcDefined = false;
int32_t s_orgMissingLine = -1;

// The folder the build's relative file names are taken in; empty: the working folder.
std::string s_baseFolder;

void ReleaseState()
{
    if (!g_asmState)
        return;
    for (AsmErrorNode* e = g_asmState->firstError; e;) {
        AsmErrorNode* next = e->next;
        delete e;
        e = next;
    }
    for (AsmSymbolNode* s = g_asmState->firstSymbol; s;) {
        AsmSymbolNode* next = s->next;
        delete s;
        s = next;
    }
    delete g_asmState;
    g_asmState = nullptr;
}

void AppendError(uint8_t code, uint8_t origin)
{
    auto* node = new AsmErrorNode{code, origin, g_asmLine, nullptr, 0, std::string(), std::string()};
    // The listing's line counter runs on over data directives and INCLUDEd lines; a report
    // names the line where the user finds it.
    const int32_t sourceLine = CurrentSourceLine();
    node->sourceLine = sourceLine > 0 ? sourceLine : g_asmLine;
    if (const uint8_t level = CurrentSourceLevel())
        node->file = IncludeName(level);
    if (g_asmState->lastError)
        g_asmState->lastError->next = node;
    else
        g_asmState->firstError = node;
    g_asmState->lastError = node;
    ++g_asmState->errorCount;
    s_errorLines[g_asmLine] |= 1u << code;
    if (origin == 1)
        s_pass1Codes[g_asmLine] |= 1u << code;
}

void ClearSlots()
{
    for (int32_t& slot : g_asmBytes)
        slot = -1;
}

bool OnlyBlankText(const std::string& text)
{
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

void CommitBuild()
{
    if (s_cartPending) {
        g_memPages[7] = g_memoryImage + 0xE000;
        std::memcpy(g_memoryImage + 0xE000, s_cartHeader, sizeof s_cartHeader);
    }
    for (uint32_t a = s_writtenLow; a <= s_writtenHigh && a < 0x10000; ++a) {
        // The system ROM image is never an assembler's target.
        if (s_written[a] && a >= 0x2000)
            g_memPages[(a >> 13) & 7][a & 0x1FFF] = s_image[a];
    }
    if (s_writtenLow <= s_writtenHigh) {
        s_haveRange = true;
        s_rangeLow = s_writtenLow;
        s_rangeHigh = s_writtenHigh;
    }
    if (s_cartPending) {
        if (g_cartKeyGiven && g_cartridgeMode) {
            for (uint32_t i = 0; i < 0x2000; ++i)
                g_memPages[6][i] ^= s_cartCode;
            for (uint32_t i = 0x10; i < 0x2000; ++i)
                g_memPages[7][i] ^= s_cartCode;
        }
        g_cartScrambleCode = s_cartCode;
        g_cartridgeLoaded = 1;
    }
}

void RunPass(uint8_t pass)
{
    g_asmPass = pass;
    ResetSourceReader();
    // Each pass starts from nothing, so that a build never depends on the one before.
    g_asmPc = 0;
    s_pcDefined = false;
    s_orgMissingLine = -1;
    g_cartridgeMode = 0;
    g_includeActive = 0;
    g_includeDepth = 0;
    ResetIncludes(false);
    if (pass == 2) {
        g_asmLine = 1;
        g_asmLabelOnLine = 0;
    }
    std::snprintf(g_errorText, sizeof g_errorText, "pass %d\n", pass);
    AddPaneText(g_errorText);

    AssembleInputLines(false);
}

}  // namespace

std::string BuildFilePath(const std::string& name)
{
    if (s_baseFolder.empty() || name.empty() || name[0] == '/')
        return name;
    return s_baseFolder.back() == '/' ? s_baseFolder + name : s_baseFolder + "/" + name;
}

void SetLocationDefined()
{
    s_pcDefined = true;
}

void SetCartridgeHeader(const uint8_t* header, uint8_t scrambleCode)
{
    std::memcpy(s_cartHeader, header, sizeof s_cartHeader);
    s_cartCode = scrambleCode;
    s_cartPending = true;
}

bool LastBuildRange(uint32_t& low, uint32_t& high)
{
    low = s_rangeLow;
    high = s_rangeHigh;
    return s_haveRange;
}

uint32_t FindSymbol(const std::string& name)
{
    auto it = s_symbolIndex.find(std::string_view(name));
    g_symbolCursor = it == s_symbolIndex.end() ? nullptr : it->second;
    return g_symbolCursor ? 1 : 0;
}

void SetSymbolValue(AsmSymbolNode* node, int32_t value)
{
    node->value = value;
    *LabelValueAt(node->slot) = static_cast<double>(static_cast<uint32_t>(value));
}

uint32_t AddError(uint8_t code)
{
    if (g_asmPass != 1) {
        // Recorded in pass 1 already; the line emits nothing in pass 2 either.
        ClearSlots();
        return 0;
    }
    AppendError(code, 1);
    ClearSlots();
    return kNoValue;
}

bool LineHasError(int32_t line)
{
    return s_errorLines.count(line) != 0;
}

bool LineRefusedInPass1(int32_t line)
{
    // Not the label's own refusals (the line still assembles), nor the driver's: code before
    // ORG and a location counter above the RAM top act alike in both passes.
    constexpr uint32_t kNotTheLine = 1u << kErrOrgMissing | 1u << kErrUnknownOpcode | 1u << kErrLabelCharacters |
                                     1u << kErrLabelDefined | 1u << kErrLabelTooLong | 1u << kErrPcAboveRamTop;
    auto it = s_pass1Codes.find(line);
    return it != s_pass1Codes.end() && (it->second & ~kNotTheLine) != 0;
}

void ReportLineError(uint8_t code)
{
    if (g_asmPass == 1) {
        AddError(code);
        return;
    }
    if (!LineHasError(g_asmLine))
        AppendError(code, 2);
    ClearSlots();
}

/// JR's own pass-2 report: always a node of its line.
void ReportPass2Error(uint8_t code)
{
    AppendError(code, 2);
    ClearSlots();
}

uint32_t DefineLabel()
{
    g_asmLabelOnLine = 1;
    if (g_asmPass != 1)
        return 0;
    for (char c : g_asmLabelField) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
        if (!ok)
            return AddError(kErrLabelCharacters);
    }
    if (g_asmLabelField.size() > 32) {
        g_asmLabelField.clear();
        return AddError(kErrLabelTooLong);
    }
    if (FindSymbol(g_asmLabelField))
        return AddError(kErrLabelDefined);
    auto* node = new AsmSymbolNode{g_asmLabelField, static_cast<int32_t>(g_asmPc), nullptr, 0};
    *NewLabelValue(node->slot) = static_cast<double>(g_asmPc);
    if (g_asmState->lastSymbol)
        g_asmState->lastSymbol->next = node;
    else
        g_asmState->firstSymbol = node;
    g_asmState->lastSymbol = node;
    ++g_asmState->symbolCount;
    s_symbolIndex.emplace(std::string_view(node->name), node);
    return 0;
}

void EmitByte(uint32_t value)
{
    if (!s_pcDefined) {
        if (s_orgMissingLine != g_asmLine) {
            s_orgMissingLine = g_asmLine;
            ReportLineError(kErrOrgMissing);
        }
        return;
    }
    if (g_asmPass == 2 && g_asmState->errorCount == 0 && g_asmPc < 0x10000) {
        s_image[g_asmPc] = static_cast<uint8_t>(value);
        s_written[g_asmPc] = 1;
        if (g_asmPc < s_writtenLow)
            s_writtenLow = g_asmPc;
        if (g_asmPc > s_writtenHigh)
            s_writtenHigh = g_asmPc;
    }
    ++g_asmPc;
}

namespace {

/// The emission of the line's five slots and the location check; false ends the input.
bool EmitLineAndCheck()
{
    for (int i = 0; i < 5; ++i)
        if (g_asmBytes[i] != -1)
            EmitByte(static_cast<uint32_t>(g_asmBytes[i]) & 0xFF);
    // Outside cartridge mode the program must stay below the RAM top; in cartridge mode it
    // must not run past the end of the address space into the system ROM's page.
    bool above = g_cartridgeMode ? g_asmPc > 0x10000 : g_asmPc > g_ramTop;
    if (above) {
        bool reported = g_asmState->lastError && g_asmState->lastError->line == g_asmLine &&
                        g_asmState->lastError->code == kErrPcAboveRamTop;
        if (!reported)
            ReportLineError(kErrPcAboveRamTop);
        g_asmMnemonicField = "END";
        return false;
    }
    return true;
}

}  // namespace

namespace {

/// The next line; an included one counts against the pass's cap. False: the pass ends.
bool ReadCountedLine(bool included)
{
    ReadSourceLine();
    return !included || SourceAtEnd() || CountIncluded(1, 0);
}

}  // namespace

void AssembleInputLines(bool included)
{
    if (!ReadCountedLine(included))
        return;
    while (g_asmMnemonicField != "END" && !SourceAtEnd()) {
        AssembleLine();
        if (PassStopped())
            break;
        if (included)
            g_includeActive = 1;  // a nested INCLUDE clears it when it ends
        if (g_asmPass == 2)
            WriteListingLine();
        if (!EmitLineAndCheck())
            break;
        ++g_asmLine;
        if (!ReadCountedLine(included))
            break;
    }
}

bool WriteSourceToTempFile(const std::string& document, std::string* why)
{
    AsmFileSystem& files = *AsmEnv().files;
    std::string folder = files.PrivateTempFolder();
    g_tempSourcePath = folder.empty() ? std::string() : folder + "/out.temp";
    if (g_tempSourcePath.empty()) {
        if (why) {
            *why = files.TempFolderProblem();
            if (why->empty())
                *why = "The temporary folder cannot be made";
        }
        return false;
    }
    const std::string cannot = "The temporary copy of the source cannot be written: " + g_tempSourcePath;
    std::unique_ptr<AsmOutputFile> out = files.OpenWrite(g_tempSourcePath);
    if (!out) {
        if (why)
            *why = cannot;
        return false;
    }
    out->Write(document);
    out->Write(std::string_view("\0\n", 2));
    std::string reason;
    if (out->Close(reason))
        return true;
    if (why)
        *why = reason.empty() ? cannot : cannot + " (" + reason + ")";
    return false;
}

void AssembleSource(const std::string& baseFolder)
{
    const AsmEnvironment& env = AsmEnv();
    if (!env.editor || !env.editor->HasCurrentTab())
        return;
    s_baseFolder = baseFolder;
    while (s_baseFolder.size() > 1 && s_baseFolder.back() == '/')
        s_baseFolder.pop_back();
    env.pane->Clear();
    env.clock->Sleep(1000);
    std::string document = env.editor->CurrentDocument();
    if (OnlyBlankText(document))
        return;
    g_buildStartTicks = static_cast<uint32_t>(env.clock->TickCount64());
    ++g_asmBuildCount;

    ReleaseState();
    ResetIncludes(true);
    ResetLabelValues();
    s_symbolIndex.clear();
    s_errorLines.clear();
    s_pass1Codes.clear();
    g_asmState = new AssemblerState();
    g_asmLine = 1;
    g_asmPass = 1;
    g_includeDepth = 0;
    g_cartridgeMode = 0;
    s_cartPending = false;
    std::memset(s_written, 0, sizeof s_written);
    s_writtenLow = 0x10000;
    s_writtenHigh = 0;
    s_haveRange = false;

    g_listingFile.reset();
    g_listingError.clear();
    if (g_listingEnabled) {
        g_listingPath = env.editor->ListingPath(s_baseFolder.empty() ? env.files->CurrentDirectory() : s_baseFolder);
        g_listingFile = env.files->OpenWrite(g_listingPath);
    }

    std::string why;
    bool readable = WriteSourceToTempFile(document, &why);
    if (readable && !env.files->ReadFile(g_tempSourcePath, g_sourceFile)) {
        readable = false;
        why = "The temporary copy of the source cannot be read: " + g_tempSourcePath;
    }
    if (!readable)
        g_sourceFile.clear();
    SetSourceText(&g_sourceFile);
    std::string tabPath = env.editor->CurrentTabPath();
    SetTopLevelIdentity(tabPath.empty() ? std::string() : env.files->FileIdentity(tabPath));

    std::snprintf(g_errorText, sizeof g_errorText, "Pelloran Z80 Cross Assembler version 1.0\n\n");
    AddPaneText(g_errorText);
    ListingWrite(g_errorText);
    AsmLocalTime now = env.clock->LocalTime();
    std::snprintf(g_errorText, sizeof g_errorText, "Build started at %d/%d/%d %02u:%02u:%02d\n\n", now.day,
                  now.month, now.year, static_cast<unsigned>(now.hour), static_cast<unsigned>(now.minute),
                  now.second);
    AddPaneText(g_errorText);

    if (!readable) {
        // The build has nothing to read: an error of the build, not of a line of the source.
        auto* node = new AsmErrorNode{kErrCannotOpenFile, 1, 0, nullptr, 0, std::string(), why};
        g_asmState->firstError = g_asmState->lastError = node;
        g_asmState->errorCount = 1;
    }
    RunPass(1);
    RunPass(2);

    if (g_asmState->errorCount == 0)
        CommitBuild();

    g_buildTicks = static_cast<uint32_t>(env.clock->TickCount64()) - g_buildStartTicks;
    WriteSymbolTable();
    ReportErrors();
    ReportAssemblyTime();
    WriteListingFooter();

    std::string reason;
    if (g_listingFile && !g_listingFile->Close(reason)) {
        g_listingError = reason.empty() ? "not written" : reason;
        AddPaneText("Listing file not written: " + g_listingPath + " (" + g_listingError + ")\n");
    }
    g_listingFile.reset();
    SetSourceText(nullptr);
    ResetIncludes(true);
    g_sourceFile.clear();
    g_sourceFile.shrink_to_fit();
    if (!g_tempSourcePath.empty())
        env.files->RemoveFile(g_tempSourcePath);
}
