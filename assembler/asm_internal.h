// The assembler's line state and the routines its parts share. Everything here describes the
// current line only and is rewritten by the next ReadSourceLine / AssembleLine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "assembler/assembler.h"

inline constexpr uint32_t kNoValue = 0x10000;  // an operand without value

// ---- the current line (reader) ----
extern std::string g_asmSourceLine;     // the line; at the end of reading, its operand text
extern std::string g_asmLabelField;     // upper case, without one trailing ':'
extern std::string g_asmMnemonicField;  // upper case
extern std::string g_asmOperandField;   // the whole operand
extern std::string g_asmFirstOperand;   // two-operand lines: before the first comma
extern std::string g_asmSecondOperand;  // two-operand lines: after it, without blanks
extern std::string g_asmCommentField;   // from the ';' on
extern uint8_t g_asmCommentKind;        // 0 none, 1 whole-line comment, 2 after other text
extern uint32_t g_asmEmptyLine;
extern uint32_t g_asmOperandHasComma;
extern uint8_t g_asmLabelOnLine;
extern uint8_t g_asmLineKind;           // 0 instruction, 1 ORG/EQU, 2 lists itself
extern int32_t g_operandValue;

// ---- dispatch and encoder parameters ----
extern uint32_t g_mnemonicIndex;
extern uint32_t g_arithHasEdForm;
extern uint32_t g_opcodeBase8;
extern uint32_t g_opcodeBase16;
extern uint32_t g_logicOffset;
extern uint32_t g_bitOpBase;
extern uint32_t g_rotateOffset;
extern uint32_t g_ioBase;
extern uint32_t g_ioIsOut;
extern uint32_t g_firstOperandLength;
extern int32_t g_ldDestCode;
extern int32_t g_ldSourceCode;

// ---- operand parser results ----
extern uint32_t g_operandIsA;
extern uint32_t g_pairIsSp;
extern uint32_t g_pairIsAf;
extern uint32_t g_pairIsIndex;
extern int32_t g_indexDisplacement;
extern uint32_t g_hasCondition;
extern uint32_t g_conditionCode;

// ---- include files ----
extern uint32_t g_includeActive;
extern std::string g_sourceFile;      // the text of the temporary copy being built
inline constexpr int kMaxIncludeDepth = 255;
/// Counts what INCLUDE files bring into the pass; past kMaxIncludedLines or kMaxIncludedBytes
/// it reports "Included Text Over ..." on the current line and ends the pass: false.
bool CountIncluded(uint64_t lines, uint64_t bytes);
/// The include cap ended the current pass.
bool PassStopped();
/// A pass starts with nothing included; a build (true) also forgets the files it read.
void ResetIncludes(bool build);

/// Rows of the mnemonic table, 1-based; 86 is END and also "no mnemonic".
enum Mnemonic : uint32_t {
    kAdc = 1, kAdd, kAnd, kBit, kCall, kCcf, kCp, kCpd, kCpdr, kCpi, kCpir, kCpl, kDaa, kDec, kDi,
    kDjnz, kEi, kEx, kExx, kHalt, kIm, kIn, kInc, kInd, kIndr, kIni, kInir, kJp, kJr, kLd, kLdd,
    kLddr, kLdi, kLdir, kNeg, kNop, kOr, kOtdr, kOtir, kOut, kOutd, kOuti, kPop, kPush, kRes, kRet,
    kReti, kRetn, kRl, kRla, kRlc, kRlca, kRld, kRr, kRra, kRrc, kRrca, kRrd, kRst, kSbc, kScf,
    kSet, kSla, kSll, kSra, kSrl, kSub, kXor, kOrg, kEqu, kDefb, kDb, kDefs, kDs, kDefw, kDw, kDefm,
    kDm, kDefStr, kDStr, kDefr, kDr, kDefcart, kInclude, kIncbin, kEnd
};
inline constexpr uint32_t kMnemonicCount = 86;

struct MnemonicEntry {
    const char* name;
    uint32_t length;
    uint8_t isData;  // the reader takes the operand text whole
};
extern const MnemonicEntry g_mnemonicTable[kMnemonicCount];
extern const char* const g_mnemonicNames[kMnemonicCount + 1];  // [0] is " "

/// The 1-based row of an exact mnemonic name (86 for END), 0 when it is none.
uint32_t LookupMnemonic(std::string_view word);

// ---- reader and evaluation ----
void ReadSourceLine();
/// The reader reached the end of its input (no line was read).
bool SourceAtEnd();
uint32_t EvaluateOperand(const std::string& text);
uint32_t EvaluateExpression(const std::string& text);
std::string RemoveSpaces(std::string_view text);
/// The line read last, numbered within its own file (1-based; 0 before the first line).
int32_t CurrentSourceLine();
/// The INCLUDE level the reader takes its lines from (0: the document).
uint8_t CurrentSourceLevel();
/// The file a build opens for an INCLUDE or INCBIN name: a relative name in the build's base
/// folder (as given, when the build has none), an absolute one as it is.
std::string BuildFilePath(const std::string& name);
/// The file name an INCLUDE level reads, as the INCLUDE line wrote it.
const std::string& IncludeName(uint8_t depth);
/// The source text of a pass, installed by the driver.
void SetSourceText(const std::string* text);
void ResetSourceReader();
/// The evaluator's and the fast path's view of the labels; called when a build starts.
void ResetLabelValues();
double* NewLabelValue(uint32_t& slot);
double* LabelValueAt(uint32_t slot);

// ---- line assembly ----
void AssembleLine();
/// An error found by a line's assembly: pass 1 AddError; pass 2 a node of origin 2 unless the
/// line already has an error. Empties the slots in both cases.
void ReportLineError(uint8_t code);
/// The error list holds an error of this line.
bool LineHasError(int32_t line);
/// Pass 1 refused the line's instruction or directive (its label's errors do not count).
bool LineRefusedInPass1(int32_t line);
/// JR's pass-2 report: a node of origin 2 for the line, slots emptied.
void ReportPass2Error(uint8_t code);
/// One byte of a directive: stored (pass 2, no error so far), location counter + 1.
void EmitByte(uint32_t value);
/// The line loop of the source and of an INCLUDE file: each line up to END or the end of the
/// input is assembled, listed (pass 2) and emitted; a location counter past its limit ends it.
void AssembleInputLines(bool included);

// ---- operand parsers ----
int32_t LookupRegister8(uint32_t allowIR, const std::string& text);
int32_t RegisterCode(uint32_t allowIR, const std::string& text);
int32_t RegisterCodeShifted(uint32_t allowIR, const std::string& text);
int32_t LookupRegisterPair(const std::string& text);
int32_t RegisterPairCode(const std::string& text);
int32_t RegisterPairCodeShifted(uint32_t allowSP, const std::string& text);
std::string StripParentheses(const std::string& text);
int32_t ParseIndexedOperand(const std::string& text);
int32_t ParseJrCondition(const std::string& text);
int32_t ParseRetCondition(const std::string& text);
int32_t EncodeRelativeJump();
int32_t ParseConditionAddress();

/// Fills a byte slot of the line with the low byte of a value.
inline void SetByte(int slot, uint32_t value)
{
    g_asmBytes[slot] = static_cast<int32_t>(value & 0xFF);
}
inline bool StartsWithParen(const std::string& text)
{
    return !text.empty() && text[0] == '(';
}
/// Starts with '(' and holds no ')'.
inline bool Unclosed(const std::string& text)
{
    return StartsWithParen(text) && text.find(')') == std::string::npos;
}
inline bool IsPairName(const std::string& text)
{
    return text == "BC" || text == "DE" || text == "HL" || text == "SP" || text == "AF" || text == "IX" ||
           text == "IY";
}

// ---- encoders ----
int32_t EncodeLd();
int32_t EncodeLdMemoryOperand();
int32_t EncodeArithmetic();
int32_t EncodeLogical();
int32_t EncodeIncDec();
int32_t EncodePushPop();
int32_t EncodeRotateShift();
int32_t EncodeBitOp();
int32_t EncodeExchangeBlock();
int32_t EncodeInOut();

// ---- directives ----
void AssembleDefb();
void AssembleDefw();
void AssembleDefr();
void AssembleDefs();
void AssembleDefm(uint32_t textFlag);
void AssembleDefcart();
void AssembleInclude();
void AssembleIncbin();
/// The identity of the document's own file, so that it cannot include itself.
void SetTopLevelIdentity(const std::string& identity);
/// DEFCART's header, installed with the bytes at the end of a successful build.
void SetCartridgeHeader(const uint8_t* header, uint8_t scrambleCode);
/// ORG or DEFCART gave the location counter a value in this pass.
void SetLocationDefined();
/// Makes an include level read from the start of a text; null closes it.
void SetIncludeText(uint8_t depth, const std::string* text);

// ---- listing and reports ----
extern std::unique_ptr<AsmOutputFile> g_listingFile;
std::string FormatHex(uint32_t value);
void WriteListingLine();
void ListingWrite(std::string_view text);
bool ListingOn();
/// The listing lines of a data directive: bytes in groups of four.
void DataListingBegin();
void ListHexByte(uint32_t value);
void DataListingEnd();
void WriteIncbinListingLine();
/// A directive starts without its listing line.
void BeginDirectiveListing();
/// A data directive or INCBIN refused before it listed anything still shows its source line
/// (without bytes), like every other line of pass 2.
void ListRefusedDirective(bool incbin);
void WriteSymbolTable();
void ReportErrors();
void ReportAssemblyTime();
void WriteListingFooter();
/// The banner, the output pane's and the listing's first text.
void AddPaneText(std::string_view text);
std::string MakeListingPath(const std::string& directory, const std::string& tabName);
