/*
 * Turns processor state and port traffic into text lines and appends them to one buffered stream.
 * InitTraceLogHooks hands WriteTraceLog and LogPortAccess to the machine; each formats into a
 * stack buffer and writes it in one call. Both drop their line while g_traceLog is null, so the
 * hooks can be set before a log is opened. The formatters return a length and add no terminating
 * null.
 */
#include "debugger/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/host_files.h"
#include "cpu/z80.h"
#include "debugger/disassembler.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/z80_aquarius.h"

std::FILE* g_traceLog = nullptr;
std::string g_traceLogName;
uint8_t g_pcLogOneFrame = 0;
uint32_t g_pcLogLastWord = 0;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

char* Hex4(char* p, uint32_t v)
{
    p[0] = kHex[(v >> 12) & 15];
    p[1] = kHex[(v >> 8) & 15];
    p[2] = kHex[(v >> 4) & 15];
    p[3] = kHex[v & 15];
    return p + 4;
}

char* Put(char* p, const char* text, size_t n)
{
    std::memcpy(p, text, n);
    return p + n;
}

// For string literals: N counts the terminating null, so N - 1 characters are copied.
template <size_t N>
char* Put(char* p, const char (&text)[N])
{
    return Put(p, text, N - 1);
}

// "%05d": at least five digits.
char* Decimal5(char* p, uint32_t v)
{
    // Digits come out lowest first and are then reversed: 42 is stored as "24", padded to "24000"
    // and written as "00042". A 32-bit value has at most ten digits, so twelve cells suffice.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < 5)
        digits[n++] = '0';
    while (n)
        *p++ = digits[--n];
    return p;
}

uint8_t PageByte(uint32_t address)
{
    // The mask wraps the address, so the byte after 0xFFFF is read from 0x0000.
    address &= 0xFFFF;
    return g_memPages[address >> 13][address & 0x1FFF];
}

}  // namespace

bool OpenTraceLogStream(const std::string& path)
{
    // With a stream open, the new path is ignored and g_traceLogName keeps the old one.
    if (g_traceLog)
        return true;
    // "a+": existing content stays and every line goes to the end. A FIFO or device chosen as the
    // log is refused: lines written into it would stop the machine once nobody reads them.
    const int fd = OpenRegularFileAt(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_APPEND, 0666);
    if (fd < 0)
        return false;
    std::FILE* f = ::fdopen(fd, "a+");
    if (!f) {
        ::close(fd);
        return false;
    }
    // Lines collect in a 64 KB buffer, so they may reach the file only when it fills or
    // CloseTraceLog flushes it. setvbuf has to come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    g_traceLog = f;
    g_traceLogName = path;
    return true;
}

void CloseTraceLog()
{
    if (g_traceLog)
        std::fclose(g_traceLog);
    g_traceLog = nullptr;
}

bool TraceLogIsOpen() { return g_traceLog != nullptr; }

// The longest line is 125 characters: 64 up to the T-state number, 10 for its digits, 2 blanks, 48
// of text and the newline.
size_t FormatPcLogLine(char* line)
{
    const Z80Registers& r = g_z80Regs;
    DecodedInstruction d;
    Decode(g_memPages, r.PC, d);
    char* p = line;
    p = Put(p, "PC = ");
    p = Hex4(p, r.PC);
    p = Put(p, "  AF = ");
    p = Hex4(p, r.AF.w);
    p = Put(p, "  BC = ");
    p = Hex4(p, r.BC.w);
    p = Put(p, "  DE = ");
    p = Hex4(p, r.DE.w);
    p = Put(p, "  HL = ");
    p = Hex4(p, r.HL.w);
    p = Put(p, "  tstate = ");
    p = Decimal5(p, g_tstate);
    p = Put(p, "  ");
    p = Put(p, d.text, strnlen(d.text, sizeof d.text));
    *p++ = '\n';
    return static_cast<size_t>(p - line);
}

void WriteTraceLog()
{
    const uint16_t pc = g_z80Regs.PC;
    const uint8_t first = PageByte(pc);
    const uint8_t second = PageByte(pc + 1u);
    const uint32_t word = static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 8;
    const bool repeats = first == 0x76 || first == 0x10 || (first == 0xED && (second == 0xB0 || second == 0xB8));
    const bool same = word == g_pcLogLastWord;
    // Stored before the early return, so skipped passes and calls without a stream still update
    // it. LDIR (ED B0) gives 0xB0ED; a second call with that word in a row writes nothing.
    g_pcLogLastWord = word;
    if ((repeats && same) || !g_traceLog)
        return;
    char line[160];
    const size_t n = FormatPcLogLine(line);
    std::fwrite(line, 1, n, g_traceLog);
}

size_t FormatPortLogLine(uint8_t kind, uint8_t value, uint16_t pc, char* line)
{
    if (kind > 3)
        return 0;
    char* p = line;
    p = Put(p, "Byte: ");
    *p++ = kHex[value >> 4];
    *p++ = kHex[value & 15];
    p = Put(p, "  ");
    const bool data = kind == 0 || kind == 2;
    if (data && value >= 32 && value <= 127) {
        p = Put(p, "Ascii: ");
        *p++ = static_cast<char>(value);
        p = Put(p, "  ");
    } else {
        // Ten blanks match the width of "Ascii: ", the character and two blanks, which keeps the
        // I/O column aligned.
        p = Put(p, "          ");
    }
    p = Put(p, kind < 2 ? "I/O: R  " : "I/O: W  ", 8);
    p = Put(p, data ? "0xE6 - " : "0xE7 - ", 7);
    p = Hex4(p, pc);
    *p++ = '\n';
    return static_cast<size_t>(p - line);
}

void LogPortAccess(uint8_t kind, uint8_t value)
{
    if (!g_traceLog)
        return;  // port logging on without a stream: its lines go nowhere
    char line[64];
    const size_t n = FormatPortLogLine(kind, value, g_z80Regs.PC, line);
    if (n)
        std::fwrite(line, 1, n, g_traceLog);
}

void InitTraceLogHooks()
{
    g_machineHooks.writeTraceLog = &WriteTraceLog;
    g_machineHooks.logPortAccess = &LogPortAccess;
}
