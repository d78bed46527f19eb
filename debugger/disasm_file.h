// Disassemble To File: a range of memory written as disassembly lines, one line feed each.
#pragma once

#include <cstdint>
#include <string>

extern std::string g_disasmFileName;   // the last chosen file name, pre-fills the next dialog

enum class DisasmFileResult { Written, CannotCreate, WriteFailed };

/// Checks the dialog's two address texts: 0 with both set, else 0x5C (the error code to show).
/// An end one below the start is an empty range.
int CheckDisasmFileRange(const std::string& startText, const std::string& endText, uint32_t& start,
                         uint32_t& end);

/// Writes FormatDisassemblyLine's lines from start while the address is at most end; stops where
/// the address no longer advances (above the view limit). The file appears whole or not at all;
/// `reason` receives why it did not.
DisasmFileResult DisassembleToFile(const std::string& path, uint32_t start, uint32_t end, std::string* reason = nullptr);
