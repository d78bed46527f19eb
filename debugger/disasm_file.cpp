/*
 * Checks a typed address range and writes its disassembly to a file, one line at a time through
 * the shared g_disasmLine buffer.
 */
#include "debugger/disasm_file.h"

#include <cstdio>
#include <cstring>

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

DisasmFileResult DisassembleToFile(const std::string& path, uint32_t start, uint32_t end)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return DisasmFileResult::CannotCreate;
    bool ok = true;
    uint32_t address = start;
    while (address <= end) {
        const uint32_t next = FormatDisassemblyLine(address);
        // Above the address limit FormatDisassemblyLine returns a value that does not advance;
        // without this exit the loop would never end.
        if (next <= address)
            break;
        const size_t n = std::strlen(g_disasmLine);
        if (std::fwrite(g_disasmLine, 1, n, f) != n || std::fputc('\n', f) == EOF) {
            ok = false;
            break;
        }
        address = next;
    }
    // Buffered text may reach the disk only here, so a full disk can first show up as a failed
    // close.
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? DisasmFileResult::Written : DisasmFileResult::WriteFailed;
}
