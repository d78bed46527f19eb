// The two-pass Z80 cross assembler: one build of the editor's current tab into emulated memory.
//
// Pass 1 defines the labels and records the errors; pass 2 re-reads the same text, lists it and
// produces the bytes. The bytes reach emulated memory, through the page table, only at the end
// of a build that recorded no error; a failed build leaves every byte of memory as it was.
#pragma once

#include <cstdint>
#include <string>

#include "assembler/asm_environment.h"

struct AsmErrorNode {
    uint8_t code;    // index into g_asmErrorMessages
    uint8_t origin;  // 1: found in pass 1, 2: found only in pass 2
    int32_t line;    // g_asmLine when it was recorded (the listing's numbering)
    AsmErrorNode* next;
    int32_t sourceLine = 0;  // the line within its own file, as the reports name it
    std::string file;        // the INCLUDE file holding the line; empty for the document
    std::string detail;      // an error of the build rather than of a line: what and where
};

struct AsmSymbolNode {
    std::string name;  // upper case, at most 32 characters
    int32_t value;     // location counter at the definition, or the EQU value
    AsmSymbolNode* next;
    uint32_t slot;     // index of the value the evaluator reads
};

struct AssemblerState {
    uint32_t errorCount = 0;
    AsmErrorNode* firstError = nullptr;
    AsmErrorNode* lastError = nullptr;
    uint32_t symbolCount = 0;
    AsmSymbolNode* firstSymbol = nullptr;
    AsmSymbolNode* lastSymbol = nullptr;
};

/// The largest source the editor opens, and the most that the INCLUDE files being read at once
/// may hold together: far beyond any Z80 program, yet small enough for a build to stay quick.
inline constexpr uint64_t kMaxSourceBytes = uint64_t{16} << 20;

/// The most that INCLUDE files may bring into one pass, all files and every time each is
/// included counted: a tree of files that include each other several times would otherwise
/// grow without end (twenty levels of two each are a million files a pass). Sixteen times the
/// lines of a program that fills the 64 KB of the machine with one-byte instructions, and four
/// times the largest source the editor opens; a pass that reaches them takes well under a
/// second.
inline constexpr uint64_t kMaxIncludedLines = 1000000;
inline constexpr uint64_t kMaxIncludedBytes = uint64_t{64} << 20;

inline constexpr int kAsmErrorCount = 31;
extern const char* const g_asmErrorMessages[kAsmErrorCount];

/// Error codes, the index into g_asmErrorMessages.
enum AsmError : uint8_t {
    kErrUnknown = 0,
    kErrOrgMissing = 1,
    kErrUnknownOpcode = 2,
    kErrUnknownOperand = 3,
    kErrLabelCharacters = 4,
    kErrOutOfRange = 5,
    kErrTooBig = 6,
    kErrLabelOnOrg = 7,
    kErrOpcodeCharacters = 8,
    kErrLabelDefined = 9,
    kErrUnknownLabel = 10,
    kErrRegisterNotAllowed = 11,
    kErrLineCharacters = 12,
    kErrUnknownRegister = 13,
    kErrJumpRange = 14,
    kErrDirectiveOperand = 15,
    kErrUndefinedDirective = 16,
    kErrLabelTooLong = 17,
    kErrNoClosingBracket = 18,
    kErrIllegalOperand = 19,
    kErrMissingOperand = 20,
    kErrNumberNotAllowed = 21,
    kErrCannotOpenFile = 22,
    kErrOrgNotAllowed = 23,
    kErrFileEnd = 24,
    kErrOrgAboveRamTop = 25,
    kErrPcAboveRamTop = 26,
    kErrOrgInRom = 27,
    kErrCartNameTooLong = 28,
    kErrParameterMissing = 29,
    kErrIncludeTotal = 30,
};

extern AssemblerState* g_asmState;   // the last build's lists, kept until the next build
extern AsmSymbolNode* g_symbolCursor;  // the node FindSymbol found last, or null

extern uint8_t g_asmPass;             // 1 or 2
extern int32_t g_asmLine;             // current source line, 1-based
extern uint32_t g_asmPc;              // location counter
extern int32_t g_asmBytes[5];         // the line's byte slots, -1 = empty
extern uint32_t g_asmStartAddress;    // value of the last accepted ORG
extern uint32_t g_cartridgeMode;      // DEFCART seen in this build
extern uint32_t g_cartKeyGiven;       // the last DEFCART named a key
extern uint8_t g_cartKey;             // low byte of that key
extern uint8_t g_includeDepth;        // INCLUDE nesting level
extern uint32_t g_buildStartTicks;    // low 32 bits of the tick count at the start of the build
extern uint32_t g_buildTicks;         // milliseconds the build took
extern uint32_t g_listingEnabled;     // the Assemble dialog's "Listing File" box
extern uint32_t g_asmBuildCount;      // builds run so far; a blank document runs none
extern char g_errorText[256];         // every report line is formatted here first
extern std::string g_tempSourcePath;  // the temporary copy of the document being built
extern std::string g_listingPath;     // the listing file of the last build
extern std::string g_listingError;    // why that listing could not be written; empty when it was

/// One complete build of the current editor tab. Relative INCLUDE and INCBIN names, also those
/// inside included files, and the listing are taken in `baseFolder` (the editor gives the
/// folder of the tab's file); empty: the program's working folder. Absolute names stay as
/// they are.
void AssembleSource(const std::string& baseFolder = std::string());

/// Writes the document into "out.temp" in the program's private temporary folder, followed by
/// a zero byte and a line feed; sets g_tempSourcePath. False when it cannot be written, with
/// what failed and where in `why` when given.
bool WriteSourceToTempFile(const std::string& document, std::string* why = nullptr);

/// Defines g_asmLabelField at g_asmPc (pass 1); 0 or the AddError result.
uint32_t DefineLabel();
/// 1 when a label of exactly that name exists; leaves g_symbolCursor on it.
uint32_t FindSymbol(const std::string& name);
/// Records an error of the current line in pass 1 (result 0x10000); pass 2: nothing, result 0.
uint32_t AddError(uint8_t code);
/// Changes a label's value, also as the expression evaluator sees it.
void SetSymbolValue(AsmSymbolNode* node, int32_t value);

/// The lowest and highest address the last successful build wrote; false when it wrote none.
bool LastBuildRange(uint32_t& low, uint32_t& high);
