/*
 * Checks a typed address range, then walks it one instruction at a time with
 * FormatDisassemblyLine, sending each g_disasmLine to a ReplacementFile that is committed at the
 * end.
 */
#include "debugger/disasm_file.h"

#include <cstring>

#include "base/host_files.h"
#include "debugger/disassembler.h"
#include "debugger/number_parse.h"

std::string g_disasmFileName;

int CheckDisasmFileRange(const std::string& startText, const std::string& endText, uint32_t& start, uint32_t& end)
{
    start = ParseAddressText(startText.substr(0, 10));
    if (start > 0xFFFF)
        return 0x5C;
    end = ParseAddressText(endText.substr(0, 10));
    if (end > 0xFFFF || end + 1 < start)
        return 0x5C;
    return 0;
}

DisasmFileResult DisassembleToFile(const std::string& path, uint32_t start, uint32_t end, std::string* reason)
{
    ReplacementFile file(path);
    uint32_t address = start;
    // Only the start of an instruction is compared with end: with end at 0x1000, a three-byte
    // instruction there is still written whole, including its bytes at 0x1001 and 0x1002.
    while (file.Ok() && address <= end) {
        const uint32_t next = FormatDisassemblyLine(address);
        if (next <= address)
            break;
        file.Write(g_disasmLine, std::strlen(g_disasmLine));
        file.Write("\n", 1);
        address = next;
    }
    if (file.Commit())
        return DisasmFileResult::Written;
    if (reason)
        *reason = file.Reason();
    return file.Error() == HostFileError::WriteFailed ? DisasmFileResult::WriteFailed : DisasmFileResult::CannotCreate;
}
