/*
 * Decodes Z80 machine code from a map of eight pages into text, byte values and a length. Decode
 * counts the DD and FD prefixes, then a Decoder reads the opcode and picks the CB, ED or main
 * table by it, writing the text as it reads the operands. FormatLine lays the result out as one
 * line. FormatDisassemblyLine and GetInstructionLength do this for the machine's own memory and
 * copy the result into the g_disasm globals, which the next decode overwrites. Operand addresses
 * turn into label names when the label options are on.
 */
#include "debugger/disassembler.h"

#include <cstring>

#include "base/options.h"
#include "debugger/debugger_state.h"
#include "debugger/labels.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

uint32_t g_disasmAddress;
uint8_t g_disasmByte;
uint32_t g_disasmTable;
uint32_t g_disasmIndexMode;
// -1 marks a byte the instruction does not have, since 0 is a valid byte.
int32_t g_disasmPrefixByte = -1;
int32_t g_disasmOpcodeByte = -1;
int32_t g_disasmSecondByte = -1;
int32_t g_disasmThirdByte = -1;
int32_t g_disasmFourthByte = -1;
char g_disasmText[48];
char g_disasmByteColumn[16];
char g_disasmPadColumn[12];
char g_disasmLine[72];
uint8_t g_disasmRadix = 16;
uint32_t g_labelRomFile;
uint32_t g_labelSysVarFile;

namespace {

// ---- Operand names, indexed by the opcode's fields ------------------------------------------
const char* const kR[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const kRp[4] = {"BC", "DE", "HL", "SP"};
const char* const kRp2[4] = {"BC", "DE", "HL", "AF"};
const char* const kCc[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
const char* const kAlu[8] = {"ADD   A,", "ADC   A,", "SUB   ", "SBC   A,", "AND   ", "XOR   ", "OR    ", "CP    "};
const char* const kRot[8] = {"RLC   ", "RRC   ", "RL    ", "RR    ", "SLA   ", "SRA   ", "SLL   ", "SRL   "};
const char* const kRotShort[8] = {"RLC ", "RRC ", "RL ", "RR ", "SLA ", "SRA ", "SLL ", "SRL "};
const char* const kAccGroup[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
const char* const kRst[8] = {"#00", "#08", "#10", "#18", "#20", "#28", "#30", "#38"};
const char* const kIm[8] = {"IM    0", "*", "IM    1", "IM    2", "*", "*", "*", "*"};
const char* const kEdColumn7[8] = {"LD    I,A", "LD    R,A", "LD    A,I", "LD    A,R", "RRD", "RLD", "*", "*"};
const char* const kBlockBase[8] = {"LD", "CP", "IN", "OUT", "*", "*", "*", "*"};
const char* const kBlockSuffix[8] = {"*", "*", "*", "*", "I", "D", "IR", "DR"};
const char kHexDigits[] = "0123456789ABCDEF";

// Numeric addresses of the label tables, worked out once from their texts.
struct LabelIndex {
    uint16_t rom[kRomLabelCount];
    uint16_t sysVar[kSysVarLabelCount];
    uint16_t usb[kUsbLabelCount];

    // The label texts must be four upper-case hexadecimal digits; "38A0" builds up as 3, 0x38,
    // 0x38A, 0x38A0.
    static uint16_t Parse(const char* text)
    {
        uint16_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[i];
            v = static_cast<uint16_t>(v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10));
        }
        return v;
    }
    LabelIndex()
    {
        for (int i = 0; i < kRomLabelCount; ++i)
            rom[i] = Parse(g_romLabels[i].address);
        for (int i = 0; i < kSysVarLabelCount; ++i)
            sysVar[i] = Parse(g_sysVarLabels[i].address);
        for (int i = 0; i < kUsbLabelCount; ++i)
            usb[i] = Parse(g_usbLabels[i].address);
    }
};

const LabelIndex& Labels()
{
    static const LabelIndex s_index;
    return s_index;
}

/// One decoding: reads bytes after the opcode, records them and writes the text.
class Decoder {
public:
    // The prefixes are already behind opcodeAddress, and mode carries their effect: 0 for HL, 1
    // for IX, otherwise IY. m_end keeps one character back for the terminator that Run writes.
    Decoder(DisasmPages pages, uint32_t opcodeAddress, uint8_t mode, DecodedInstruction& out)
        : m_pages(pages), m_pos(opcodeAddress & 0xFFFF), m_opcodeAddress(opcodeAddress & 0xFFFF), m_mode(mode),
          m_out(out), m_text(out.text), m_end(out.text + sizeof(out.text) - 1)
    {
    }

    /// Decodes from the opcode; returns the number of bytes read, the opcode included.
    uint32_t Run()
    {
        const uint8_t op = Peek(m_pos);
        m_out.bytes[0] = op;
        m_slot = 1;
        m_read = 1;
        if (op == 0xCB) {
            m_out.table = 1;
            if (m_mode) {
                // After DD CB or FD CB the displacement comes before the operation byte. It is
                // read in its own statement because C++ does not fix the order in which two Next()
                // arguments would run.
                const uint8_t d = Next();
                IndexedBitOp(d, Next());
            } else {
                BitOp(Next());
            }
        } else if (op == 0xED) {
            // Extended names HL outright, so an index prefix before ED shows in the byte column
            // but does not change the text.
            m_out.table = 2;
            Extended(Next());
        } else {
            m_out.table = 0;
            Main(op);
        }
        *m_text = '\0';
        return m_read;
    }

private:
    uint8_t Peek(uint32_t a) const { return m_pages[(a >> 13) & 7][a & 0x1FFF]; }

    uint8_t Next()
    {
        m_pos = (m_pos + 1) & 0xFFFF;
        const uint8_t b = Peek(m_pos);
        // Four slots hold the longest form, such as ED 43 lo hi. m_read counts on regardless,
        // since the length of the instruction depends on it.
        if (m_slot < 4)
            m_out.bytes[m_slot++] = b;
        ++m_read;
        return b;
    }

    void Put(const char* s)
    {
        while (*s && m_text < m_end)
            *m_text++ = *s++;
    }
    void PutChar(char c)
    {
        if (m_text < m_end)
            *m_text++ = c;
    }
    void Hex2(uint8_t v)
    {
        PutChar(kHexDigits[v >> 4]);
        PutChar(kHexDigits[v & 15]);
    }
    void ByteOperand(uint8_t v)
    {
        PutChar('#');
        Hex2(v);
    }
    void Address(uint16_t a)
    {
        if (const char* label = LookUpLabel(a)) {
            Put(label);
            return;
        }
        PutChar('#');
        Hex2(static_cast<uint8_t>(a >> 8));
        Hex2(static_cast<uint8_t>(a));
    }
    void Word()
    {
        // Low byte first in memory: 34 12 becomes 0x1234. Two statements keep the reads in that
        // order.
        const uint8_t lo = Next();
        const uint8_t hi = Next();
        Address(static_cast<uint16_t>(hi << 8 | lo));
    }
    void Relative()
    {
        const int8_t e = static_cast<int8_t>(Next());
        // Jumps count from the byte after the two-byte instruction: FE is -2, so at 0x1000 the
        // target is 0x1000 itself. The cast wraps at 64 KB.
        Address(static_cast<uint16_t>(m_opcodeAddress + 2 + e));
    }
    void HlName() { Put(m_mode == 0 ? "HL" : m_mode == 1 ? "IX" : "IY"); }
    void IndexedText(uint8_t d)
    {
        Put(m_mode == 1 ? "(IX" : "(IY");
        // The displacement is a signed byte shown as sign and size: FE gives -#02, and 80 gives
        // -#80.
        if (d & 0x80) {
            PutChar('-');
            ByteOperand(static_cast<uint8_t>(0x100 - d));
        } else {
            PutChar('+');
            ByteOperand(d);
        }
        PutChar(')');
    }
    /// An 8-bit register field: (HL) becomes the indexed operand (reading its displacement);
    /// H and L become the index halves when `halves` is set.
    void Reg8(uint8_t r, bool halves)
    {
        if (m_mode != 0) {
            // The displacement is read at the moment the operand is written, so callers must write
            // operands in the order their bytes stand: LD (IX+d),n needs Reg8 before the
            // immediate's Next().
            if (r == 6) {
                IndexedText(Next());
                return;
            }
            if (halves && (r == 4 || r == 5)) {
                Put(m_mode == 1 ? "IX" : "IY");
                PutChar(r == 4 ? 'H' : 'L');
                return;
            }
        }
        Put(kR[r]);
    }
    void Pair(uint8_t p)
    {
        if (p == 2)
            HlName();
        else
            Put(kRp[p]);
    }

    void Main(uint8_t op)
    {
        // The opcode splits as xx yyy zzz, with y split again into pp q. 0x7E is 01 111 110: x 1,
        // y 7, z 6, which gives LD A,(HL).
        const uint8_t x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        switch (x) {
        case 0:
            switch (z) {
            case 0:
                if (y == 0) Put("NOP");
                else if (y == 1) Put("EX    AF,AF'");
                else if (y == 2) { Put("DJNZ  "); Relative(); }
                else if (y == 3) { Put("JR    "); Relative(); }
                else { Put("JR    "); Put(kCc[y - 4]); PutChar(','); Relative(); }
                return;
            case 1:
                if (q == 0) { Put("LD    "); Pair(p); PutChar(','); Word(); }
                else { Put("ADD   "); HlName(); PutChar(','); Pair(p); }
                return;
            case 2:
                switch (y) {
                case 0: Put("LD    (BC),A"); return;
                case 1: Put("LD    A,(BC)"); return;
                case 2: Put("LD    (DE),A"); return;
                case 3: Put("LD    A,(DE)"); return;
                case 4: Put("LD    ("); Word(); Put("),"); HlName(); return;
                case 5: Put("LD    "); HlName(); Put(",("); Word(); PutChar(')'); return;
                case 6: Put("LD    ("); Word(); Put("),A"); return;
                default: Put("LD    A,("); Word(); PutChar(')'); return;
                }
            case 3:
                Put(q == 0 ? "INC   " : "DEC   ");
                Pair(p);
                return;
            case 4:
                Put("INC   ");
                Reg8(y, true);
                return;
            case 5:
                Put("DEC   ");
                Reg8(y, true);
                return;
            case 6:
                Put("LD    ");
                Reg8(y, true);
                PutChar(',');
                ByteOperand(Next());
                return;
            default:
                Put(kAccGroup[y]);
                return;
            }
        case 1:
            // By its fields this would be LD (HL),(HL); the Z80 uses the code for HALT.
            if (op == 0x76) {
                Put("HALT");
                return;
            }
            Put("LD    ");
            {
                // With an indexed operand the other register stays H or L.
                const bool halves = !(y == 6 || z == 6);
                Reg8(y, halves);
                PutChar(',');
                Reg8(z, halves);
            }
            return;
        case 2:
            Put(kAlu[y]);
            Reg8(z, true);
            return;
        default:
            break;
        }
        // Only x 3 gets here; the cases above all return.
        switch (z) {
        case 0:
            Put("RET   ");
            Put(kCc[y]);
            return;
        case 1:
            if (q == 0) {
                Put("POP   ");
                if (p == 2) HlName(); else Put(kRp2[p]);
            } else if (p == 0) {
                Put("RET");
            } else if (p == 1) {
                Put("EXX");
            } else if (p == 2) {
                // JP (IX) takes no displacement, so the name is written directly; Reg8 would read
                // a byte too many.
                Put("JP    (");
                HlName();
                PutChar(')');
            } else {
                Put("LD    SP,");
                HlName();
            }
            return;
        case 2:
            Put("JP    ");
            Put(kCc[y]);
            PutChar(',');
            Word();
            return;
        case 3:
            switch (y) {
            case 0: Put("JP    "); Word(); return;
            case 2: Put("OUT   ("); ByteOperand(Next()); Put("),A"); return;
            case 3: Put("IN    A,("); ByteOperand(Next()); PutChar(')'); return;
            case 4: Put("EX    (SP),"); HlName(); return;
            // Stays DE,HL under an index prefix, as on the Z80.
            case 5: Put("EX    DE,HL"); return;
            case 6: Put("DI"); return;
            case 7: Put("EI"); return;
            default: return;  // CB is decoded before
            }
        case 4:
            Put("CALL  ");
            Put(kCc[y]);
            PutChar(',');
            Word();
            return;
        case 5:
            if (q == 0) {
                Put("PUSH  ");
                if (p == 2) HlName(); else Put(kRp2[p]);
            } else {
                Put("CALL  ");  // p 0; the other rows are prefixes, decoded before
                Word();
            }
            return;
        case 6:
            Put(kAlu[y]);
            ByteOperand(Next());
            return;
        default:
            Put("RST   ");
            Put(kRst[y]);
            return;
        }
    }

    void BitOp(uint8_t op)
    {
        // Same field split as in Main. y is the rotation for x 0, otherwise the bit number: 7E
        // gives BIT 7,(HL).
        const uint8_t x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        if (x == 0) {
            Put(kRot[y]);
        } else {
            Put(x == 1 ? "BIT   " : x == 2 ? "RES   " : "SET   ");
            PutChar(static_cast<char>('0' + y));
            PutChar(',');
        }
        Put(kR[z]);
    }

    void IndexedBitOp(uint8_t d, uint8_t op)
    {
        const uint8_t x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        if (x == 0) {
            // For z other than 6 the rotated memory byte also goes to a register, shown as a load:
            // displacement 05 and operation 00 with IX give LD B,RLC (IX+#05).
            if (z == 6) {
                Put(kRot[y]);
            } else {
                Put("LD    ");
                Put(kR[z]);
                PutChar(',');
                Put(kRotShort[y]);
            }
        } else {
            Put(x == 1 ? "BIT   " : x == 2 ? "RES   " : "SET   ");
            PutChar(static_cast<char>('0' + y));
            PutChar(',');
        }
        IndexedText(d);
    }

    void Extended(uint8_t op)
    {
        const uint8_t x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        if (x == 1) {
            switch (z) {
            case 0: Put("IN    "); Put(kR[y]); Put(",(C)"); return;
            case 1: Put("OUT   (C),"); Put(kR[y]); return;
            case 2: Put(q == 0 ? "SBC   HL," : "ADC   HL,"); Put(kRp[p]); return;
            case 3:
                if (q == 0) { Put("LD    ("); Word(); Put("),"); Put(kRp[p]); }
                else { Put("LD    "); Put(kRp[p]); Put(",("); Word(); PutChar(')'); }
                return;
            case 4: Put("NEG"); return;
            case 5: Put(q == 0 ? "RETN" : "RETI"); return;
            case 6: Put(kIm[y]); return;
            default: Put(kEdColumn7[y]); return;
            }
        }
        if (x == 2) {
            // Joining the two tables gives names such as LD + IR for LDIR, but OUT + IR would read
            // OUTIR, so these two are spelled out.
            if (z == 3 && y >= 6) {
                Put(y == 6 ? "OTIR" : "OTDR");
            } else {
                Put(kBlockBase[z]);
                Put(kBlockSuffix[y]);
            }
            return;
        }
        // x 0 and 3 have no names here; both bytes still count, so the next line starts after
        // them.
        Put("*");
    }

    DisasmPages m_pages;
    uint32_t m_pos;
    uint32_t m_opcodeAddress;
    uint8_t m_mode;
    DecodedInstruction& m_out;
    char* m_text;
    char* const m_end;
    int m_slot = 0;
    uint32_t m_read = 0;
};

// Sets unread bytes to -1, which FormatLine and FormatDisassemblyLine skip; Decoder fills only the
// slots it reads.
void ResetDecoded(DecodedInstruction& out)
{
    out.text[0] = '\0';
    out.prefix = -1;
    for (int16_t& b : out.bytes)
        b = -1;
    out.length = 0;
    out.indexMode = 0;
    out.table = 0;
}

DisasmPages MachinePages() { return g_memPages; }

void CopyToGlobals(const DecodedInstruction& d)
{
    g_disasmTable = d.table;
    g_disasmIndexMode = d.indexMode;
    g_disasmPrefixByte = d.prefix;
    g_disasmOpcodeByte = d.bytes[0];
    g_disasmSecondByte = d.bytes[1];
    g_disasmThirdByte = d.bytes[2];
    g_disasmFourthByte = d.bytes[3];
    // Copies 48 bytes whatever the text's length, so DecodedInstruction's text must be at least
    // that large.
    std::memcpy(g_disasmText, d.text, sizeof(g_disasmText));
}

}  // namespace

const char* LookUpLabel(uint16_t address)
{
    if (!(opt_dis_rom || g_labelRomFile || opt_dis_sv || g_labelSysVarFile || g_optDisMicroExpander))
        return nullptr;
    const LabelIndex& index = Labels();
    if (opt_dis_rom || g_labelRomFile) {
        // The first match wins, so at a shared address an earlier entry hides a later one, and ROM
        // labels come before system variables and those before the last table.
        for (int i = 0; i < kRomLabelCount; ++i)
            if (index.rom[i] == address)
                return g_romLabels[i].name;
    }
    if (opt_dis_sv || g_labelSysVarFile) {
        for (int i = 0; i < kSysVarLabelCount; ++i)
            if (index.sysVar[i] == address)
                return g_sysVarLabels[i].name;
    }
    if (g_optDisMicroExpander) {
        for (int i = 0; i < kUsbLabelCount; ++i)
            if (index.usb[i] == address)
                return g_usbLabels[i].name;
    }
    return nullptr;
}

void Decode(DisasmPages pages, uint32_t address, DecodedInstruction& out)
{
    ResetDecoded(out);
    uint32_t a = address & 0xFFFF;
    uint32_t prefixes = 0;
    for (;;) {
        const uint8_t b = pages[a >> 13][a & 0x1FFF];
        if (b != 0xDD && b != 0xFD)
            break;
        // Tested before counting, so the length is kMaxDisasmPrefixes and the byte that stopped
        // the run is left for the next line.
        if (prefixes == kMaxDisasmPrefixes) {
            // A run this long is data; show it as prefixes alone so the next line moves on.
            std::strcpy(out.text, out.prefix == 0xDD ? "DEFB  DD ?" : "DEFB  FD ?");
            out.length = prefixes;
            out.indexMode = 0;
            return;
        }
        // The last prefix wins but all are counted: where the limit allows two, DD FD 21 34 12
        // loads IY and has a length of 5, with FD alone kept in prefix.
        out.prefix = b;
        out.indexMode = b == 0xDD ? 1 : 3;
        ++prefixes;
        a = (a + 1) & 0xFFFF;
    }
    Decoder decoder(pages, a, out.indexMode, out);
    out.length = prefixes + decoder.Run();
}

// line must have room for the whole result, as its size is not passed. The text normally starts at
// column 15: four digits, two blanks, eight columns of bytes, one blank.
void FormatLine(uint32_t address, const DecodedInstruction& d, char* line)
{
    char* p = line;
    const uint16_t a = static_cast<uint16_t>(address);
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = kHexDigits[(a >> shift) & 15];
    *p++ = ' ';
    *p++ = ' ';
    int columns = 0;
    auto hex = [&](int16_t v) {
        if (v < 0)
            return;
        *p++ = kHexDigits[(v >> 4) & 15];
        *p++ = kHexDigits[v & 15];
        columns += 2;
    };
    hex(d.prefix);
    for (int16_t b : d.bytes)
        hex(b);
    // Pads to four bytes' width. A prefix before a four-byte form, as in DD ED 43 34 12, fills ten
    // columns, so nothing is added and the text moves two columns right.
    for (; columns < 8; ++columns)
        *p++ = ' ';
    *p++ = ' ';
    for (const char* t = d.text; *t; ++t)
        *p++ = *t;
    *p = '\0';
}

uint32_t DisasmAddressLimit() { return g_cartridgeLoaded ? 0xFFFF : ViewRamTop(); }

void AppendOpcodeByteHex(uint8_t value)
{
    const size_t n = std::strlen(g_disasmByteColumn);
    if (n + 2 >= sizeof(g_disasmByteColumn))
        return;
    g_disasmByteColumn[n] = kHexDigits[value >> 4];
    g_disasmByteColumn[n + 1] = kHexDigits[value & 15];
    g_disasmByteColumn[n + 2] = '\0';
}

uint32_t DecodeZ80Instruction()
{
    // Works a byte at a time: a prefix only sets the index mode and returns 0, telling the caller
    // to go on with the next byte; 1 means an instruction is complete. The prefix is taken from
    // g_disasmOpcodeByte, so the caller must have stored it there.
    if (g_disasmByte == 0xDD || g_disasmByte == 0xFD) {
        g_disasmPrefixByte = g_disasmOpcodeByte;
        g_disasmIndexMode = g_disasmByte == 0xDD ? 1 : 3;
        return 0;
    }
    DecodedInstruction d;
    ResetDecoded(d);
    d.indexMode = static_cast<uint8_t>(g_disasmIndexMode);
    d.prefix = static_cast<int16_t>(g_disasmPrefixByte);
    Decoder decoder(MachinePages(), g_disasmAddress, d.indexMode, d);
    const uint32_t read = decoder.Run();
    CopyToGlobals(d);
    // Ends on the instruction's last byte, not past it: three bytes from 0x1000 leave 0x1002.
    g_disasmAddress += read - 1;
    return 1;
}

uint32_t FormatDisassemblyLine(uint32_t address)
{
    const uint32_t limit = DisasmAddressLimit();
    // One above the limit is not higher than address here, so callers that test next > address
    // know to stop. The globals keep their previous contents.
    if (address > limit)
        return limit + 1;
    DecodedInstruction d;
    Decode(MachinePages(), address, d);
    CopyToGlobals(d);

    // The two halves of the byte column as the shared buffers hold them.
    g_disasmByteColumn[0] = ' ';
    g_disasmByteColumn[1] = '\0';
    int shown = 0;
    if (d.prefix >= 0) {
        AppendOpcodeByteHex(static_cast<uint8_t>(d.prefix));
        ++shown;
    }
    for (int16_t b : d.bytes)
        if (b >= 0) {
            AppendOpcodeByteHex(static_cast<uint8_t>(b));
            ++shown;
        }
    char* pad = g_disasmPadColumn;
    for (int i = shown; i < 4; ++i) {
        *pad++ = ' ';
        *pad++ = ' ';
    }
    *pad++ = ' ';
    *pad = '\0';

    FormatLine(address, d, g_disasmLine);
    // Not wrapped to 16 bits: one byte at 0xFFFF gives 0x10000, which callers still see as
    // progress, and the next call then stops.
    g_disasmAddress = address + d.length;
    return g_disasmAddress;
}

// Returns 0 above the limit, a length no decoded instruction has. Leaves g_disasmAddress alone but
// overwrites the other g_disasm decode fields.
uint32_t GetInstructionLength(uint32_t address)
{
    if (address > DisasmAddressLimit())
        return 0;
    DecodedInstruction d;
    Decode(MachinePages(), address, d);
    CopyToGlobals(d);
    return d.length;
}
