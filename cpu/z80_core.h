// The Z80 instruction set, written once and compiled against a bus type.
//
// A bus is a type with static inline functions; the core never reaches memory or ports otherwise:
//   uint8_t FetchByte(uint16_t a)       opcode byte, after the core has charged the fetch's 4 T-states
//   uint8_t PeekByte(uint16_t a)        the displacement and final opcode of DD CB / FD CB: read from
//                                       the page table, no bus cycle (the core charges the time)
//   void    SkipRead(uint16_t a)        an operand a not-taken relative jump counts but does not read:
//                                       charges 3 T-states, touches nothing
//   uint8_t Read(uint16_t a)            data, operand and stack reads; charges 3 T-states
//   void    Write(uint16_t a, uint8_t)  data and stack writes; charges 3 T-states
//   uint8_t In(uint16_t port)           full 16-bit port address; charges 4 T-states
//   void    Out(uint16_t port, uint8_t) charges 4 T-states
// The core adds the fetches and each instruction's internal cycles to g_tstate itself. Because every
// bus function is a static member resolved at compile time, the Aquarius instantiation calls the
// machine's inline functions directly: no pointer is followed per access.
//
// Conventions kept throughout: a 16-bit operand or stack word is read high byte first; a 16-bit
// store writes low byte first; a push writes the high byte first. F written by an instruction is also
// stored in Q (SCF and CCF look at the previous instruction's Q). No interrupt is ever accepted.
#pragma once

#include <cstdint>

#include "cpu/z80.h"

#if defined(__GNUC__)
// The attribute makes GCC and Clang inline even where their size limits would refuse, which
// matters because Main and its helpers are expanded once per opcode.
#define Z80_ALWAYS_INLINE inline __attribute__((always_inline))
#else
// Elsewhere plain `inline` is only a hint; results are the same and only speed may differ.
#define Z80_ALWAYS_INLINE inline
#endif

// Holds no data: every member is static and works on g_z80Regs and the global counters, so all
// instantiations share one register file and clock. Step fetches an opcode and switches to a Main
// specialised for it; the prefix opcodes fetch again and switch to their own tables.
template <class Bus>
struct Z80Core {
    // These are the bit positions in F. FC is bit 0, so `F & FC` is already 0 or 1 and can be
    // added or shifted as the carry. FP serves as both parity and overflow; F3 and F5 are the
    // undocumented flags X and Y.
    enum : uint8_t { FC = 0x01, FN = 0x02, FP = 0x04, F3 = 0x08, FH = 0x10, F5 = 0x20, FZ = 0x40, FS = 0x80 };

    static Z80_ALWAYS_INLINE Z80Registers& Regs() { return g_z80Regs; }

    // ---- fetch and bus helpers ------------------------------------------------------------------

    static Z80_ALWAYS_INLINE uint8_t Fetch()
    {
        Z80Registers& r = Regs();
        // Time is charged before the bus call, so a bus function that looks at g_tstate sees the
        // clock at the end of the fetch.
        g_tstate += 4;
        const uint8_t op = Bus::FetchByte(r.PC);
        // R counts in all 8 bits here, while the chip counts only 7; LD A,R puts the right bit 7
        // back from R7.
        r.R++;
        r.prevPC = r.PC;
        r.PC++;
        // Q starts each instruction at 0 and becomes non-zero only through SetF. Step must
        // therefore save the old Q before it fetches.
        r.Q = 0;
        return op;
    }

    // For cycles without a bus access. Bus functions charge their own time, so passing an access's
    // T-states here as well would count them twice.
    static Z80_ALWAYS_INLINE void Internal(unsigned tstates) { g_tstate += tstates; }

    // Reads an operand byte at PC and steps past it. Unlike Fetch it leaves R, prevPC and Q alone,
    // and the 3 T-states come from Bus::Read.
    static Z80_ALWAYS_INLINE uint8_t ReadN()
    {
        Z80Registers& r = Regs();
        const uint8_t n = Bus::Read(r.PC);
        r.PC++;
        return n;
    }

    /// The 16-bit operand at PC, high byte first.
    static Z80_ALWAYS_INLINE uint16_t ReadNN()
    {
        Z80Registers& r = Regs();
        // Memory is little-endian, so the high byte is at PC + 1 although it is read first. Bytes
        // 34 12 at PC give 0x1234. PC moves only after both reads.
        const uint8_t hi = Bus::Read(static_cast<uint16_t>(r.PC + 1));
        const uint8_t lo = Bus::Read(r.PC);
        r.PC = static_cast<uint16_t>(r.PC + 2);
        return static_cast<uint16_t>(hi << 8 | lo);
    }

    // The second address wraps at 64 KB: a word at 0xFFFF takes its high byte from 0x0000.
    static Z80_ALWAYS_INLINE uint16_t ReadWord(uint16_t a)
    {
        const uint8_t hi = Bus::Read(static_cast<uint16_t>(a + 1));
        const uint8_t lo = Bus::Read(a);
        return static_cast<uint16_t>(hi << 8 | lo);
    }

    // Low byte first, the reverse of ReadWord's order. A bus with side effects on writes sees this
    // order, and an address of 0xFFFF puts the high byte at 0x0000.
    static Z80_ALWAYS_INLINE void WriteWord(uint16_t a, uint16_t v)
    {
        Bus::Write(a, static_cast<uint8_t>(v));
        Bus::Write(static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
    }

    // SP is lowered before each write, so it always points at the last byte stored. With SP at
    // 0x3800, pushing 0x1234 puts 0x12 at 0x37FF and 0x34 at 0x37FE, the layout ReadWord expects.
    static Z80_ALWAYS_INLINE void Push(uint16_t v)
    {
        Z80Registers& r = Regs();
        r.SP--;
        Bus::Write(r.SP, static_cast<uint8_t>(v >> 8));
        r.SP--;
        Bus::Write(r.SP, static_cast<uint8_t>(v));
    }

    // SP moves only after both reads, and wraps at 64 KB. The caller decides where the word goes,
    // and POP AF has to split it into bytes.
    static Z80_ALWAYS_INLINE uint16_t Pop()
    {
        Z80Registers& r = Regs();
        const uint16_t v = ReadWord(r.SP);
        r.SP = static_cast<uint16_t>(r.SP + 2);
        return v;
    }

    // Instructions that compute flags must write F through here, or a following SCF or CCF would
    // see a stale Q. EX AF,AF' and POP AF replace F without it on purpose, leaving Q at 0.
    static Z80_ALWAYS_INLINE void SetF(uint8_t f)
    {
        Regs().AF.b.l = f;
        Regs().Q = f;
    }

    // ---- register selection by opcode field -----------------------------------------------------

    /// HL, IX or IY as the H/L substitute of index X (0 none, 1 DD, 2 FD).
    template <int X>
    static Z80_ALWAYS_INLINE Z80Pair& HLX()
    {
        // X is a template argument, so the choice is made at compile time and an unprefixed opcode
        // pays nothing for the index forms.
        if constexpr (X == 0)
            return Regs().HL;
        else if constexpr (X == 1)
            return Regs().IX;
        else
            return Regs().IY;
    }

    /// 8-bit register of field value idx (0 B .. 7 A, 6 not allowed); H and L become IXH/IXL under X.
    template <int idx, int X = 0>
    static Z80_ALWAYS_INLINE uint8_t& Reg8()
    {
        Z80Registers& r = Regs();
        // Field value 6 stands for the memory operand (HL), which has no register to refer to;
        // callers must branch it off first, and the assertion catches one that does not.
        static_assert(idx != 6);
        if constexpr (idx == 0)
            return r.BC.b.h;
        else if constexpr (idx == 1)
            return r.BC.b.l;
        else if constexpr (idx == 2)
            return r.DE.b.h;
        else if constexpr (idx == 3)
            return r.DE.b.l;
        else if constexpr (idx == 4)
            return HLX<X>().b.h;
        else if constexpr (idx == 5)
            return HLX<X>().b.l;
        else
            return r.AF.b.h;
    }

    /// Register pair of field p: BC, DE, HL (or IX/IY), SP.
    template <int p, int X = 0>
    static Z80_ALWAYS_INLINE uint16_t& Pair()
    {
        // Field value 3 gives SP. PUSH and POP use the same value for AF, so they have to handle
        // it before calling this.
        Z80Registers& r = Regs();
        if constexpr (p == 0)
            return r.BC.w;
        else if constexpr (p == 1)
            return r.DE.w;
        else if constexpr (p == 2)
            return HLX<X>().w;
        else
            return r.SP;
    }


    // The codes run NZ, Z, NC, C, PO, PE, P, M: an even code wants its flag clear, the odd one
    // after it wants the same flag set. JR uses only the first four.
    template <int cc>
    static Z80_ALWAYS_INLINE bool Cond()
    {
        const uint8_t f = Regs().AF.b.l;
        if constexpr (cc == 0)
            return !(f & FZ);
        else if constexpr (cc == 1)
            return f & FZ;
        else if constexpr (cc == 2)
            return !(f & FC);
        else if constexpr (cc == 3)
            return f & FC;
        else if constexpr (cc == 4)
            return !(f & FP);
        else if constexpr (cc == 5)
            return f & FP;
        else if constexpr (cc == 6)
            return !(f & FS);
        else
            return f & FS;
    }

    /// The (HL) operand address: HL itself, or IX/IY plus the displacement read at PC. The index
    /// forms set WZ to the address and spend `internal` cycles computing it.
    template <int X>
    static Z80_ALWAYS_INLINE uint16_t OperandAddress(unsigned internal)
    {
        if constexpr (X == 0) {
            (void)internal;
            // Plain HL costs no time and leaves WZ alone.
            return Regs().HL.w;
        } else {
            // The displacement is signed: 0xFE is -2, so IX = 0x3000 addresses 0x2FFE. The sum
            // wraps at 64 KB.
            const int8_t d = static_cast<int8_t>(ReadN());
            Internal(internal);
            const uint16_t a = static_cast<uint16_t>(HLX<X>().w + d);
            Regs().WZ.w = a;
            return a;
        }
    }

    // ---- arithmetic and logic -------------------------------------------------------------------

    static Z80_ALWAYS_INLINE unsigned Lookup8(unsigned a, unsigned b, unsigned t)
    {
        // Packs bits 3 and 7 of both operands and the result into two table indices: bits 0-2 hold
        // the three bit 3s for half-carry, bits 4-6 the three bit 7s for overflow. For 0x7F + 0x01
        // = 0x80 the value is 0x41, so the half-carry index is 1 and the overflow index 4.
        return ((a & 0x88) >> 3) | ((b & 0x88) >> 2) | ((t & 0x88) >> 1);
    }

    static Z80_ALWAYS_INLINE void Add8(uint8_t v, unsigned carry)
    {
        uint8_t& A = Regs().AF.b.h;
        const unsigned t = A + v + carry;
        // The lookup needs the old A, so it must come before A is overwritten.
        const unsigned lk = Lookup8(A, v, t);
        A = static_cast<uint8_t>(t);
        // t is wider than a byte, so the carry out is simply its bit 8: 0xFF + 0x01 gives 0x100.
        SetF(static_cast<uint8_t>(((t >> 8) & FC) | g_halfcarryAddTable[lk & 7] | g_overflowAddTable[lk >> 4] |
                                  g_sz53Table[A]));
    }

    static Z80_ALWAYS_INLINE void Sub8(uint8_t v, unsigned carry)
    {
        uint8_t& A = Regs().AF.b.h;
        // A borrow wraps the unsigned result and leaves bit 8 set: 0x10 - 0x20 ends in 0x1F0, so C
        // is set. Even 0 - 0xFF - 1 still has bit 8 set.
        const unsigned t = A - v - carry;
        const unsigned lk = Lookup8(A, v, t);
        A = static_cast<uint8_t>(t);
        SetF(static_cast<uint8_t>(((t >> 8) & FC) | FN | g_halfcarrySubTable[lk & 7] |
                                  g_overflowSubTable[lk >> 4] | g_sz53Table[A]));
    }

    // Subtracts as Sub8 does but leaves A alone. Flags X and Y come from the operand and not from
    // the difference, so g_sz53Table cannot be used and S and Z are worked out by hand.
    static Z80_ALWAYS_INLINE void Cp8(uint8_t v)
    {
        const uint8_t A = Regs().AF.b.h;
        const unsigned t = A - v;
        const unsigned lk = Lookup8(A, v, t);
        SetF(static_cast<uint8_t>(((t >> 8) & FC) | FN | g_halfcarrySubTable[lk & 7] |
                                  g_overflowSubTable[lk >> 4] | (v & (F3 | F5)) | (t & FS) |
                                  ((t & 0xFF) ? 0 : FZ)));
    }

    /// The eight ALU operations of opcode field y: ADD ADC SUB SBC AND XOR OR CP.
    template <int y>
    static Z80_ALWAYS_INLINE void Alu(uint8_t v)
    {
        // For ADC and SBC the carry is read from F before Add8 or Sub8 replaces the flags.
        Z80Registers& r = Regs();
        if constexpr (y == 0)
            Add8(v, 0);
        else if constexpr (y == 1)
            Add8(v, r.AF.b.l & FC);
        else if constexpr (y == 2)
            Sub8(v, 0);
        else if constexpr (y == 3)
            Sub8(v, r.AF.b.l & FC);
        else if constexpr (y == 4) {
            // AND sets H, while XOR and OR leave it clear. None of the three passes on the old
            // carry, so XOR A yields zero with C clear.
            r.AF.b.h &= v;
            SetF(FH | g_sz53pTable[r.AF.b.h]);
        } else if constexpr (y == 5) {
            r.AF.b.h ^= v;
            SetF(g_sz53pTable[r.AF.b.h]);
        } else if constexpr (y == 6) {
            r.AF.b.h |= v;
            SetF(g_sz53pTable[r.AF.b.h]);
        } else
            Cp8(v);
    }

    // Returns the result for the caller to store, so one routine serves registers and memory. The
    // carry is kept, as INC never touches it. Overflow happens only on 0x7F to 0x80, and H is set
    // when the low nibble wraps to 0, as in 0x0F to 0x10.
    static Z80_ALWAYS_INLINE uint8_t Inc8(uint8_t v)
    {
        const uint8_t n = static_cast<uint8_t>(v + 1);
        SetF(static_cast<uint8_t>((Regs().AF.b.l & FC) | (n == 0x80 ? FP : 0) | ((n & 0x0F) ? 0 : FH) |
                                  g_sz53Table[n]));
        return n;
    }

    // The half-borrow is judged on the old value: a low nibble of 0 has to borrow, as in 0x10 to
    // 0x0F. Overflow happens only on 0x80 to 0x7F.
    static Z80_ALWAYS_INLINE uint8_t Dec8(uint8_t v)
    {
        const uint8_t n = static_cast<uint8_t>(v - 1);
        SetF(static_cast<uint8_t>((Regs().AF.b.l & FC) | FN | ((v & 0x0F) ? 0 : FH) | (n == 0x7F ? FP : 0) |
                                  g_sz53Table[n]));
        return n;
    }

    /// ADD HL/IX/IY,rr without its 7 internal cycles.
    static Z80_ALWAYS_INLINE void Add16(uint16_t& dst, uint16_t v)
    {
        Z80Registers& r = Regs();
        const unsigned a = dst;
        const unsigned t = a + v;
        // Half-carry is the carry out of bit 11, so bit 11 of both operands and of the sum form
        // the 3-bit index.
        const unsigned lk = ((a & 0x0800) >> 11) | ((v & 0x0800) >> 10) | ((t & 0x0800) >> 9);
        // WZ takes the old destination plus one, from the copy made before `dst` changes.
        r.WZ.w = static_cast<uint16_t>(a + 1);
        dst = static_cast<uint16_t>(t);
        // S, Z and P/V survive a 16-bit ADD, and X and Y come from the high byte of the sum.
        SetF(static_cast<uint8_t>((r.AF.b.l & (FS | FZ | FP)) | ((t >> 16) & FC) | ((t >> 8) & (F5 | F3)) |
                                  g_halfcarryAddTable[lk]));
    }

    // Unlike Add16 this sets every flag. The 7 internal cycles are left to the caller.
    static Z80_ALWAYS_INLINE void Adc16(uint16_t v)
    {
        Z80Registers& r = Regs();
        const unsigned a = r.HL.w;
        const unsigned t = a + v + (r.AF.b.l & FC);
        // The layout is that of Lookup8, taken from bits 11 and 15, so the same tables serve
        // 16-bit operands.
        const unsigned lk = ((a & 0x8800) >> 11) | ((v & 0x8800) >> 10) | ((t & 0x8800) >> 9);
        r.WZ.w = static_cast<uint16_t>(a + 1);
        // HL is stored before SetF because S, X and Y are read back from its high byte. Z looks at
        // all 16 bits: 0x0100 is not zero although its low byte is.
        r.HL.w = static_cast<uint16_t>(t);
        SetF(static_cast<uint8_t>(((t >> 16) & FC) | g_overflowAddTable[lk >> 4] | (r.HL.b.h & (FS | F5 | F3)) |
                                  g_halfcarryAddTable[lk & 7] | (r.HL.w ? 0 : FZ)));
    }

    static Z80_ALWAYS_INLINE void Sbc16(uint16_t v)
    {
        Z80Registers& r = Regs();
        const unsigned a = r.HL.w;
        // As in Sub8, a borrow wraps the unsigned value, here leaving bit 16 set: 0x0000 - 0x0001
        // gives HL = 0xFFFF with C set.
        const unsigned t = a - v - (r.AF.b.l & FC);
        const unsigned lk = ((a & 0x8800) >> 11) | ((v & 0x8800) >> 10) | ((t & 0x8800) >> 9);
        r.WZ.w = static_cast<uint16_t>(a + 1);
        r.HL.w = static_cast<uint16_t>(t);
        SetF(static_cast<uint8_t>(((t >> 16) & FC) | FN | g_overflowSubTable[lk >> 4] |
                                  (r.HL.b.h & (FS | F5 | F3)) | g_halfcarrySubTable[lk & 7] |
                                  (r.HL.w ? 0 : FZ)));
    }

    /// The rotate and shift group of CB, operation y; sets F and returns the result.
    template <int y>
    static Z80_ALWAYS_INLINE uint8_t Rot(uint8_t v)
    {
        // n may carry bits above bit 7, which are cut off when it is narrowed to `result`; c is
        // the bit that left the byte. RRC of 0x01 gives 0x80 with carry 1.
        unsigned n;
        unsigned c;
        if constexpr (y == 0) {
            n = (v << 1) | (v >> 7);
            c = v >> 7;
        } else if constexpr (y == 1) {
            n = (v >> 1) | (v << 7);
            c = v & 1;
        } else if constexpr (y == 2) {
            // RL and RR bring in the old carry, so F must be read here, before SetF below replaces
            // it.
            n = (v << 1) | (Regs().AF.b.l & FC);
            c = v >> 7;
        } else if constexpr (y == 3) {
            n = (v >> 1) | ((Regs().AF.b.l & FC) << 7);
            c = v & 1;
        } else if constexpr (y == 4) {
            n = v << 1;
            c = v >> 7;
        } else if constexpr (y == 5) {
            // SRA repeats the sign bit: 0x82 becomes 0xC1.
            n = (v >> 1) | (v & 0x80);
            c = v & 1;
        } else if constexpr (y == 6) {
            // The undocumented shift between SRA and SRL: a left shift that brings in a 1, so 0x00
            // becomes 0x01.
            n = (v << 1) | 1;
            c = v >> 7;
        } else {
            n = v >> 1;
            c = v & 1;
        }
        const uint8_t result = static_cast<uint8_t>(n);
        // `c` is 0 or 1, which is exactly the position of FC.
        SetF(static_cast<uint8_t>(g_sz53pTable[result] | c));
        return result;
    }

    /// BIT b: `xy` supplies flags Y and X (the value itself, WZ's high byte or the address's).
    template <int b>
    static Z80_ALWAYS_INLINE void Bit(uint8_t v, uint8_t xy)
    {
        // The tested bit keeps its place, so `bit & FS` can be set only for bit 7. P/V repeats Z,
        // and C is kept.
        const unsigned bit = v & (1u << b);
        SetF(static_cast<uint8_t>((Regs().AF.b.l & FC) | FH | (xy & (F5 | F3)) | (bit ? 0 : (FZ | FP)) |
                                  (bit & FS)));
    }

    /// Y and X of SCF and CCF: from A after an instruction that wrote flags, else from A OR F.
    static Z80_ALWAYS_INLINE uint8_t ScfXY(uint8_t prevQ)
    {
        const Z80Registers& r = Regs();
        // A Q of 0 also covers an instruction that wrote F as 0. That is harmless: F then adds
        // nothing, and A OR F equals A.
        return static_cast<uint8_t>((prevQ ? r.AF.b.h : (r.AF.b.h | r.AF.b.l)) & (F5 | F3));
    }

    static Z80_ALWAYS_INLINE void Daa()
    {
        Z80Registers& r = Regs();
        const uint8_t a = r.AF.b.h;
        const uint8_t f = r.AF.b.l;
        uint8_t c = f & FC;
        uint8_t correction = 0;
        // Each decimal digit is judged separately. 0x15 + 0x27 leaves 0x3C, whose low digit is
        // above 9, so 0x06 is added and A becomes 0x42.
        if ((f & FH) || (a & 0x0F) > 9)
            correction = 0x06;
        if (c || a > 0x99)
            correction |= 0x60;
        // A carry already present stays, and a value above 0x99 creates one. 0x9A is corrected by
        // 0x66 to 0x00 with C set.
        if (a > 0x99)
            c = FC;
        // The add and subtract routines change A and supply H, N, S, Z, X and Y for the
        // correction.
        if (f & FN)
            Sub8(correction, 0);
        else
            Add8(correction, 0);
        // Their carry and overflow are not DAA's: C is replaced by the one worked out above, P/V
        // by the parity of A. SetF runs again so that Q matches the final F.
        SetF(static_cast<uint8_t>((r.AF.b.l & ~(FC | FP)) | c | g_parityTable[r.AF.b.h]));
    }

    static Z80_ALWAYS_INLINE void RelativeJump()
    {
        Z80Registers& r = Regs();
        // ReadN moves PC past the operand first, so the distance counts from the next instruction.
        // In the bytes DB FC 18 FC the jump byte is -4, and PC goes from 4 back to 0.
        const int8_t d = static_cast<int8_t>(ReadN());
        Internal(5);
        r.PC = static_cast<uint16_t>(r.PC + d);
        r.WZ.w = r.PC;
    }

    // The untaken half of JR cc and DJNZ: it costs 3 T-states instead of the 8 of RelativeJump,
    // and WZ stays as it was.
    static Z80_ALWAYS_INLINE void SkipDisplacement()
    {
        Z80Registers& r = Regs();
        Bus::SkipRead(r.PC);
        r.PC++;
    }

    // ---- the unprefixed table, also the DD/FD tables (X = 1/2) ----------------------------------

    /// Second bytes that DD and FD give a meaning; every other byte leaves the prefix on its own.
    static constexpr bool IndexUsed(unsigned op)
    {
        // The listed opcodes are those that name H, L, HL or (HL). EB (EX DE,HL) is absent, so it
        // swaps the real HL even after a prefix; DD, ED and FD are absent too, so in a run of
        // prefixes only the last can take effect.
        switch (op) {
        case 0x09: case 0x19: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x34: case 0x35:
        case 0x36: case 0x39: case 0x44: case 0x45: case 0x46: case 0x4C: case 0x4D: case 0x4E:
        case 0x54: case 0x55: case 0x56: case 0x5C: case 0x5D: case 0x5E: case 0x70: case 0x71:
        case 0x72: case 0x73: case 0x74: case 0x75: case 0x77: case 0x7C: case 0x7D: case 0x7E:
        case 0x84: case 0x85: case 0x86: case 0x8C: case 0x8D: case 0x8E: case 0x94: case 0x95:
        case 0x96: case 0x9C: case 0x9D: case 0x9E: case 0xA4: case 0xA5: case 0xA6: case 0xAC:
        case 0xAD: case 0xAE: case 0xB4: case 0xB5: case 0xB6: case 0xBC: case 0xBD: case 0xBE:
        case 0xCB: case 0xE1: case 0xE3: case 0xE5: case 0xE9: case 0xF9:
            return true;
        default:
            // The whole LD H,r and LD L,r rows belong here, since their destination alone is
            // affected by the prefix.
            return op >= 0x60 && op <= 0x6F;
        }
    }

    // Runs one opcode whose byte has already been fetched. The opcode is a template argument, so
    // the tests below are settled at compile time and each instance keeps just its own branch.
    // prevQ matters only to SCF and CCF, which no index prefix reaches.
    template <unsigned op, int X>
    static Z80_ALWAYS_INLINE void Main(uint8_t prevQ)
    {
        Z80Registers& r = Regs();
        // The usual split of a Z80 opcode: x is bits 7-6, y bits 5-3, z bits 2-0, and y splits
        // again into p and q. 0x34 gives x 0, y 6, z 4: INC (HL).
        constexpr int x = op >> 6;
        constexpr int y = (op >> 3) & 7;
        constexpr int z = op & 7;
        constexpr int p = y >> 1;
        constexpr int q = y & 1;
        uint8_t& A = r.AF.b.h;
        uint8_t& F = r.AF.b.l;

        if constexpr (x == 1) {
            if constexpr (op == 0x76) {
                // HALT: PC goes back onto the HALT, so each further step fetches it again, a
                // 4-T-state cycle with R counting; only a reset ends it (nothing here raises an
                // interrupt). The fetch path stays free of a halted test.
                r.halted = 1;
                r.PC--;
            } else if constexpr (z == 6) {
                const uint16_t a = OperandAddress<X>(5);
                // X is left out of Reg8 on purpose: with a memory operand, H and L mean the real
                // registers, so DD 66 d loads H and not IXH. The store below follows the same
                // rule.
                Reg8<y>() = Bus::Read(a);
            } else if constexpr (y == 6) {
                const uint16_t a = OperandAddress<X>(5);
                Bus::Write(a, Reg8<z>());
            } else if constexpr (y != z) {
                // Both sides take X, so under a prefix H and L turn into index halves on either
                // side. A register loaded from itself needs no code.
                Reg8<y, X>() = Reg8<z, X>();
            }
        } else if constexpr (x == 2) {
            if constexpr (z == 6)
                Alu<y>(Bus::Read(OperandAddress<X>(5)));
            else
                Alu<y>(Reg8<z, X>());
        } else if constexpr (x == 0) {
            if constexpr (z == 0) {
                if constexpr (y == 0) {
                } else if constexpr (y == 1) {
                    // The swap goes byte by byte and bypasses SetF, so Q stays 0 and a following
                    // SCF treats F as not freshly written.
                    const uint8_t a = A;
                    const uint8_t f = F;
                    A = r.AF_.b.h;
                    F = r.AF_.b.l;
                    r.AF_.b.h = a;
                    r.AF_.b.l = f;
                } else if constexpr (y == 2) {
                    // DJNZ changes no flags. B is lowered before the test, so a B of 0 wraps to
                    // 255 and loops 256 times. It takes 13 T-states when it jumps and 8 when it
                    // does not.
                    Internal(1);
                    if (--r.BC.b.h)
                        RelativeJump();
                    else
                        SkipDisplacement();
                } else if constexpr (y == 3) {
                    RelativeJump();
                } else {
                    // JR cc has y from 4 to 7, which maps to conditions 0 to 3: NZ, Z, NC, C.
                    if (Cond<y - 4>())
                        RelativeJump();
                    else
                        SkipDisplacement();
                }
            } else if constexpr (z == 1) {
                if constexpr (q == 0) {
                    Pair<p, X>() = ReadNN();
                } else {
                    // Under a prefix, pair 2 is the index register itself, so 0x29 becomes ADD
                    // IX,IX and never mixes HL with IX.
                    Add16(HLX<X>().w, Pair<p, X>());
                    Internal(7);
                }
            } else if constexpr (z == 2) {
                if constexpr (op == 0x02 || op == 0x12) {
                    const uint16_t a = Pair<p>();
                    Bus::Write(a, A);
                    // A store of A leaves WZ with A in its high byte and only the low byte of the
                    // address plus one. With A = 0x12 and BC = 0x30FF, WZ becomes 0x1200.
                    r.WZ.w = static_cast<uint16_t>(((a + 1) & 0xFF) | (A << 8));
                } else if constexpr (op == 0x0A || op == 0x1A) {
                    const uint16_t a = Pair<p>();
                    A = Bus::Read(a);
                    // Loading A has no such mix: WZ is the full address plus one, carry into the
                    // high byte included.
                    r.WZ.w = static_cast<uint16_t>(a + 1);
                } else if constexpr (op == 0x22) {
                    const uint16_t a = ReadNN();
                    WriteWord(a, HLX<X>().w);
                    r.WZ.w = static_cast<uint16_t>(a + 1);
                } else if constexpr (op == 0x2A) {
                    // The address is complete before the destination changes, and both bytes are
                    // read before the pair is assigned.
                    const uint16_t a = ReadNN();
                    HLX<X>().w = ReadWord(a);
                    r.WZ.w = static_cast<uint16_t>(a + 1);
                } else if constexpr (op == 0x32) {
                    const uint16_t a = ReadNN();
                    Bus::Write(a, A);
                    // The same rule for WZ as in LD (BC),A.
                    r.WZ.w = static_cast<uint16_t>(((a + 1) & 0xFF) | (A << 8));
                } else {
                    const uint16_t a = ReadNN();
                    A = Bus::Read(a);
                    r.WZ.w = static_cast<uint16_t>(a + 1);
                }
            } else if constexpr (z == 3) {
                // 16-bit INC and DEC touch no flags and wrap silently; the 2 extra cycles make 6
                // T-states.
                Internal(2);
                if constexpr (q == 0)
                    Pair<p, X>()++;
                else
                    Pair<p, X>()--;
            } else if constexpr (z == 4 || z == 5) {
                if constexpr (y == 6) {
                    const uint16_t a = OperandAddress<X>(5);
                    const uint8_t v = Bus::Read(a);
                    // The extra cycle lies between read and write, as it does on the chip. INC
                    // (HL) takes 4 + 3 + 1 + 3 = 11 T-states, the index form 23.
                    Internal(1);
                    Bus::Write(a, z == 4 ? Inc8(v) : Dec8(v));
                } else {
                    uint8_t& reg = Reg8<y, X>();
                    reg = z == 4 ? Inc8(reg) : Dec8(reg);
                }
            } else if constexpr (z == 6) {
                if constexpr (y == 6) {
                    if constexpr (X == 0) {
                        const uint8_t n = ReadN();
                        Bus::Write(r.HL.w, n);
                    } else {
                        // OperandAddress does not fit here: the immediate follows the displacement
                        // and must be read before the address is used, and only 2 internal cycles
                        // remain instead of 5. The total is 4 + 4 + 3 + 3 + 2 + 3 = 19 T-states.
                        const int8_t d = static_cast<int8_t>(ReadN());
                        const uint8_t n = ReadN();
                        Internal(2);
                        const uint16_t a = static_cast<uint16_t>(HLX<X>().w + d);
                        r.WZ.w = a;
                        Bus::Write(a, n);
                    }
                } else {
                    Reg8<y, X>() = ReadN();
                }
            } else {
                // The one-byte rotates of A keep S, Z and P/V, unlike the CB versions that go
                // through Rot, so they build F here.
                if constexpr (y == 0) {
                    A = static_cast<uint8_t>((A << 1) | (A >> 7));
                    // After RLCA the old bit 7 sits in bit 0 of A, so masking A with FC already
                    // gives the carry.
                    SetF(static_cast<uint8_t>((F & (FP | FZ | FS)) | (A & (F5 | F3 | FC))));
                } else if constexpr (y == 1) {
                    const uint8_t c = A & FC;
                    A = static_cast<uint8_t>((A >> 1) | (A << 7));
                    SetF(static_cast<uint8_t>((F & (FP | FZ | FS)) | (A & (F5 | F3)) | c));
                } else if constexpr (y == 2) {
                    // The outgoing bit is saved first, because the next line overwrites A with the
                    // old carry shifted in.
                    const uint8_t c = A >> 7;
                    A = static_cast<uint8_t>((A << 1) | (F & FC));
                    SetF(static_cast<uint8_t>((F & (FP | FZ | FS)) | (A & (F5 | F3)) | c));
                } else if constexpr (y == 3) {
                    const uint8_t c = A & FC;
                    // Only bit 0 of F survives the shift and the narrowing, so the rest of F does
                    // not leak into A.
                    A = static_cast<uint8_t>((A >> 1) | (F << 7));
                    SetF(static_cast<uint8_t>((F & (FP | FZ | FS)) | (A & (F5 | F3)) | c));
                } else if constexpr (y == 4) {
                    Daa();
                } else if constexpr (y == 5) {
                    A = static_cast<uint8_t>(~A);
                    SetF(static_cast<uint8_t>((F & (FC | FP | FZ | FS)) | (A & (F5 | F3)) | FH | FN));
                } else if constexpr (y == 6) {
                    SetF(static_cast<uint8_t>((F & (FP | FZ | FS)) | ScfXY(prevQ) | FC));
                } else {
                    // CCF moves the old carry into H and inverts C.
                    SetF(static_cast<uint8_t>((F & (FP | FZ | FS)) | ScfXY(prevQ) | ((F & FC) ? FH : FC)));
                }
            }
        } else {
            if constexpr (z == 0) {
                // The condition check costs a cycle even when it fails: RET cc takes 5 T-states
                // untaken and 11 taken.
                Internal(1);
                if (Cond<y>())
                    r.PC = r.WZ.w = Pop();
            } else if constexpr (z == 1) {
                if constexpr (q == 0 && p == 3) {
                    // A and F are only ever touched as bytes, which lets a run loop keep them in
                    // machine registers.
                    const uint16_t v = Pop();
                    A = static_cast<uint8_t>(v >> 8);
                    F = static_cast<uint8_t>(v);
                } else if constexpr (q == 0) {
                    Pair<p, X>() = Pop();
                } else if constexpr (p == 0) {
                    r.PC = r.WZ.w = Pop();
                } else if constexpr (p == 1) {
                    // EXX exchanges BC, DE and HL only; AF has its own exchange, and IX and IY
                    // have no alternates.
                    uint16_t t = r.BC.w;
                    r.BC.w = r.BC_.w;
                    r.BC_.w = t;
                    t = r.DE.w;
                    r.DE.w = r.DE_.w;
                    r.DE_.w = t;
                    t = r.HL.w;
                    r.HL.w = r.HL_.w;
                    r.HL_.w = t;
                } else if constexpr (p == 2) {
                    // JP (HL) jumps to the value of the register; despite the notation nothing is
                    // read from memory, and WZ stays.
                    r.PC = HLX<X>().w;
                } else {
                    Internal(2);
                    r.SP = HLX<X>().w;
                }
            } else if constexpr (z == 2) {
                // Both outcomes read the operand, as the chip does, so WZ holds nn either way.
                const uint16_t nn = ReadNN();
                r.WZ.w = nn;
                if (Cond<y>())
                    r.PC = nn;
            } else if constexpr (z == 3) {
                if constexpr (y == 0) {
                    r.PC = r.WZ.w = ReadNN();
                } else if constexpr (y == 1) {
                    // After DD or FD, a CB is followed by the displacement and then the final
                    // opcode, so it needs a decoder of its own; the index register's value is
                    // passed on as the base.
                    if constexpr (X == 0)
                        ExecuteCB();
                    else
                        ExecuteIndexCB(HLX<X>().w);
                } else if constexpr (y == 2) {
                    const uint8_t n = ReadN();
                    // A appears on the upper half of the port address as well as on the data bus.
                    Bus::Out(static_cast<uint16_t>((A << 8) | n), A);
                    r.WZ.w = static_cast<uint16_t>(((n + 1) & 0xFF) | (A << 8));
                } else if constexpr (y == 3) {
                    // The port must be formed before In replaces A. With A = 0x12 and operand 0xFC
                    // the port is 0x12FC, and WZ ends as 0x12FD.
                    const uint16_t port = static_cast<uint16_t>((A << 8) | ReadN());
                    A = Bus::In(port);
                    r.WZ.w = static_cast<uint16_t>(port + 1);
                } else if constexpr (y == 4) {
                    Z80Pair& hl = HLX<X>();
                    // The old value is kept and both stack bytes are read before either is
                    // overwritten. SP itself does not move. The plain form takes 4 + 3 + 3 + 1 + 3
                    // + 3 + 2 = 19 T-states.
                    const uint16_t old = hl.w;
                    const uint8_t lo = Bus::Read(r.SP);
                    const uint8_t hi = Bus::Read(static_cast<uint16_t>(r.SP + 1));
                    Internal(1);
                    if constexpr (X == 0) {
                        Bus::Write(static_cast<uint16_t>(r.SP + 1), static_cast<uint8_t>(old >> 8));
                        Bus::Write(r.SP, static_cast<uint8_t>(old));
                    } else {
                        // The index forms write low byte first; memory ends up the same and only
                        // the order seen by the bus differs.
                        Bus::Write(r.SP, static_cast<uint8_t>(old));
                        Bus::Write(static_cast<uint16_t>(r.SP + 1), static_cast<uint8_t>(old >> 8));
                    }
                    Internal(2);
                    hl.w = static_cast<uint16_t>(hi << 8 | lo);
                    r.WZ.w = hl.w;
                } else if constexpr (y == 5) {
                    const uint16_t t = r.DE.w;
                    r.DE.w = r.HL.w;
                    r.HL.w = t;
                } else if constexpr (y == 6) {
                    r.IFF1 = r.IFF2 = 0;
                    r.eiFlag = 0;
                } else {
                    r.IFF1 = r.IFF2 = 1;
                    r.eiFlag = 1;
                }
            } else if constexpr (z == 4) {
                // As JP cc: the operand is read whether or not the call is made.
                const uint16_t nn = ReadNN();
                r.WZ.w = nn;
                if (Cond<y>()) {
                    Internal(1);
                    // PC is already past the operand, so what is pushed is the return address. A
                    // call made takes 17 T-states, one not made 10.
                    Push(r.PC);
                    r.PC = nn;
                }
            } else if constexpr (z == 5) {
                if constexpr (q == 0) {
                    // PUSH has one more cycle than POP: 11 T-states against 10.
                    Internal(1);
                    if constexpr (p == 3)
                        Push(static_cast<uint16_t>(A << 8 | F));
                    else
                        Push(Pair<p, X>());
                } else if constexpr (p == 0) {
                    const uint16_t nn = ReadNN();
                    Internal(1);
                    Push(r.PC);
                    r.PC = r.WZ.w = nn;
                } else if constexpr (p == 1) {
                    ExecuteIndex<1>();
                } else if constexpr (p == 2) {
                    ExecuteED();
                } else {
                    ExecuteIndex<2>();
                }
            } else if constexpr (z == 6) {
                Alu<y>(ReadN());
            } else {
                // RST is a one-byte call to y * 8: opcode 0xFF has y = 7 and goes to 0x38.
                Internal(1);
                Push(r.PC);
                r.PC = r.WZ.w = static_cast<uint16_t>(y * 8);
            }
        }
    }

// M receives sums without parentheses, such as 0 + 16 + 1, so it may use its argument only where a
// plain sum fits: a case label, a template argument or a function argument.
#define Z80_CASES4(M, n) M(n) M(n + 1) M(n + 2) M(n + 3)
#define Z80_CASES16(M, n) Z80_CASES4(M, n) Z80_CASES4(M, n + 4) Z80_CASES4(M, n + 8) Z80_CASES4(M, n + 12)
#define Z80_CASES64(M, n) Z80_CASES16(M, n) Z80_CASES16(M, n + 16) Z80_CASES16(M, n + 32) Z80_CASES16(M, n + 48)
// Covers 0 to 255 once each, so a switch over a uint8_t built from it needs no default.
#define Z80_CASES256(M) Z80_CASES64(M, 0) Z80_CASES64(M, 64) Z80_CASES64(M, 128) Z80_CASES64(M, 192)

    /// A DD or FD prefix: the next byte either uses IX/IY or makes the prefix act alone.
    template <int X>
    static void ExecuteIndex()
    {
        // This is a full opcode fetch: a prefixed instruction counts R twice and pays 4 T-states
        // for each byte.
        const uint8_t op = Fetch();
        switch (op) {
#define Z80_INDEX_CASE(n)                       \
    case n:                                     \
        if constexpr (IndexUsed(n))             \
            Main<n, X>(0);                      \
        else                                    \
            LonePrefix();                       \
        break;
            Z80_CASES256(Z80_INDEX_CASE)
#undef Z80_INDEX_CASE
        }
    }

    /// Undoes the fetch of the byte after a prefix, which runs as the next instruction.
    static Z80_ALWAYS_INLINE void LonePrefix()
    {
        // PC, R and the clock go back as if the second byte had not been fetched, leaving a 4
        // T-state instruction. The next Step fetches that byte again, which is harmless because
        // opcode fetches have no side effects on the bus. prevPC keeps the address of the undone
        // byte.
        Z80Registers& r = Regs();
        r.R--;
        r.PC--;
        g_tstate -= 4;
        r.prefixOnly = 1;
    }

    // ---- CB and DD CB / FD CB -------------------------------------------------------------------

    template <unsigned op>
    static Z80_ALWAYS_INLINE void CB()
    {
        constexpr int x = op >> 6;
        constexpr int y = (op >> 3) & 7;
        constexpr int z = op & 7;
        Z80Registers& r = Regs();
        // The memory forms read, spend one cycle, then write back. BIT skips the write, so it
        // takes 12 T-states against 15, and it takes X and Y from WZ's high byte, which an earlier
        // instruction left there.
        if constexpr (z == 6) {
            const uint16_t a = r.HL.w;
            const uint8_t v = Bus::Read(a);
            Internal(1);
            if constexpr (x == 0)
                Bus::Write(a, Rot<y>(v));
            else if constexpr (x == 1)
                Bit<y>(v, static_cast<uint8_t>(r.WZ.w >> 8));
            else if constexpr (x == 2)
                Bus::Write(a, static_cast<uint8_t>(v & ~(1u << y)));
            else
                Bus::Write(a, static_cast<uint8_t>(v | (1u << y)));
        } else {
            // The reference lets the result go straight back into the register. H and L are the
            // real ones; indexed CB opcodes never come here.
            uint8_t& reg = Reg8<z>();
            if constexpr (x == 0)
                reg = Rot<y>(reg);
            else if constexpr (x == 1)
                Bit<y>(reg, reg);
            else if constexpr (x == 2)
                reg = static_cast<uint8_t>(reg & ~(1u << y));
            else
                reg = static_cast<uint8_t>(reg | (1u << y));
        }
    }

    static void ExecuteCB()
    {
        // The second byte is an ordinary fetch, so R counts twice and 8 T-states are spent before
        // any operand.
        const uint8_t op = Fetch();
        switch (op) {
#define Z80_CB_CASE(n) \
    case n:            \
        CB<n>();       \
        break;
            Z80_CASES256(Z80_CB_CASE)
#undef Z80_CB_CASE
        }
    }

    template <unsigned op>
    static Z80_ALWAYS_INLINE void IndexCB(uint16_t a, uint8_t v)
    {
        constexpr int x = op >> 6;
        constexpr int y = (op >> 3) & 7;
        constexpr int z = op & 7;
        // BIT writes nothing and ignores the register field, so eight opcodes do the same test. X
        // and Y come from the high byte of the address.
        if constexpr (x == 1) {
            Bit<y>(v, static_cast<uint8_t>(a >> 8));
        } else {
            uint8_t n;
            if constexpr (x == 0)
                n = Rot<y>(v);
            else if constexpr (x == 2)
                n = static_cast<uint8_t>(v & ~(1u << y));
            else
                n = static_cast<uint8_t>(v | (1u << y));
            Bus::Write(a, n);
            // The undocumented forms also copy the result into a register: DD CB d 00 rotates the
            // byte at IX + d and leaves it in B as well.
            if constexpr (z != 6)
                Reg8<z>() = n;  // the real register, never IXH/IXL
        }
    }

    /// DD CB d op / FD CB d op; `base` is IX or IY.
    static void ExecuteIndexCB(uint16_t base)
    {
        Z80Registers& r = Regs();
        // d and op come from the page table without bus cycles; their 8 T-states are 3 + 3 + 2.
        Internal(3);
        const int8_t d = static_cast<int8_t>(Bus::PeekByte(r.PC));
        Internal(3);
        const uint8_t op = Bus::PeekByte(static_cast<uint16_t>(r.PC + 1));
        Internal(2);
        // The last two bytes bypass Fetch, so R counts just the DD or FD and the CB, and prevPC
        // stays on the CB.
        r.PC = static_cast<uint16_t>(r.PC + 2);
        const uint16_t a = static_cast<uint16_t>(base + d);
        r.WZ.w = a;
        const uint8_t v = Bus::Read(a);
        // The instruction totals 8 + 8 + 3 + 1 = 20 T-states for BIT, and 3 more for the write of
        // the other forms.
        Internal(1);
        switch (op) {
#define Z80_IDXCB_CASE(n) \
    case n:               \
        IndexCB<n>(a, v); \
        break;
            Z80_CASES256(Z80_IDXCB_CASE)
#undef Z80_IDXCB_CASE
        }
    }

    // ---- ED -------------------------------------------------------------------------------------

    /// The flags that INI, IND, OUTI and OUTD leave; k is the value plus the adjusted C or L.
    static Z80_ALWAYS_INLINE void BlockIoFlags(uint8_t v, unsigned k)
    {
        Z80Registers& r = Regs();
        // B must already be decremented when this is called: Z, S, X, Y and the parity all use the
        // new count.
        const uint8_t b = r.BC.b.h;
        // The three partial results are kept in the register file because BlockIoRepeat builds the
        // repeating form's flags from them.
        r.ioN = (v & 0x80) ? FN : 0;
        r.ioHC = k > 255 ? (FH | FC) : 0;
        r.ioP = static_cast<uint8_t>((k & 7) ^ b);
        SetF(static_cast<uint8_t>(g_sz53Table[b] | r.ioN | r.ioHC | g_parityTable[r.ioP]));
    }

    /// INIR/INDR/OTIR/OTDR going round again: P/V and H as the chip leaves them mid-transfer,
    /// WZ as LDIR leaves it.
    static Z80_ALWAYS_INLINE void BlockIoRepeat()
    {
        // Must follow BlockIoFlags of the same instruction, whose ioN, ioHC and ioP it reads.
        Z80Registers& r = Regs();
        const uint8_t b = r.BC.b.h;
        Internal(5);
        // PC goes back onto the ED byte, so the next Step runs the instruction again. A repeating
        // pass takes 21 T-states, the last one 16.
        r.PC = static_cast<uint16_t>(r.PC - 2);
        r.WZ.w = static_cast<uint16_t>(r.PC + 1);
        // X and Y come from the high byte of the rewound PC, so this has to follow the change to
        // PC. Z is left out because B is not zero here.
        uint8_t f = static_cast<uint8_t>((b & FS) | ((r.PC >> 8) & (F5 | F3)) | r.ioN | (r.ioHC & FC));
        if (r.ioHC) {
            if (r.ioN) {
                // With a carry, the parity is adjusted as though B moved one further step, down
                // when N is set and up otherwise; H is set when that step would cross the low
                // nibble, such as from 0x10 down or from 0x0F up.
                f |= g_parityTable[((b - 1) & 7) ^ r.ioP];
                if ((b & 0x0F) == 0x00)
                    f |= FH;
            } else {
                f |= g_parityTable[((b + 1) & 7) ^ r.ioP];
                if ((b & 0x0F) == 0x0F)
                    f |= FH;
            }
        } else {
            f |= g_parityTable[(b & 7) ^ r.ioP];
        }
        SetF(f);
    }

    /// LDI (dir 1) and LDD (dir -1).
    static Z80_ALWAYS_INLINE void BlockLoad(int dir)
    {
        Z80Registers& r = Regs();
        const uint8_t v = Bus::Read(r.HL.w);
        // A BC of 0 wraps to 0xFFFF, so LDIR started with 0 copies 65536 bytes.
        r.BC.w--;
        Bus::Write(r.DE.w, v);
        Internal(2);
        r.DE.w = static_cast<uint16_t>(r.DE.w + dir);
        r.HL.w = static_cast<uint16_t>(r.HL.w + dir);
        // X and Y come from the byte copied plus A: bit 3 gives X and bit 1, moved up by 4, gives
        // Y. With both equal to 1 the sum is 2, and Y alone is set.
        const unsigned n = (v + r.AF.b.h) & 0xFF;
        SetF(static_cast<uint8_t>((r.AF.b.l & (FS | FZ | FC)) | (r.BC.w ? FP : 0) | (n & F3) | ((n & 0x02) << 4)));
    }

    /// CPI (dir 1) and CPD (dir -1); returns whether A differed from the byte.
    static Z80_ALWAYS_INLINE bool BlockCompare(int dir)
    {
        Z80Registers& r = Regs();
        const uint8_t a = r.AF.b.h;
        const uint8_t v = Bus::Read(r.HL.w);
        const unsigned t = (a - v) & 0xFF;
        // Only half-carry needs a lookup; P/V reports whether BC has run out, not overflow.
        const unsigned lk = ((a & 0x08) >> 3) | ((v & 0x08) >> 2) | ((t & 0x08) >> 1);
        Internal(5);
        r.HL.w = static_cast<uint16_t>(r.HL.w + dir);
        r.BC.w--;
        // C is kept, so a search can sit inside a multi-byte addition without losing its carry.
        uint8_t f = static_cast<uint8_t>((r.AF.b.l & FC) | (r.BC.w ? FP : 0) | FN | g_halfcarrySubTable[lk] |
                                         (t ? 0 : FZ) | (t & FS));
        // X and Y use the difference less the half-borrow, so H has to be known first.
        const unsigned n = (f & FH) ? t - 1 : t;
        f = static_cast<uint8_t>(f | (n & F3) | ((n & 0x02) << 4));
        SetF(f);
        r.WZ.w = static_cast<uint16_t>(r.WZ.w + dir);
        return t != 0;
    }

    /// INI (dir 1) and IND (dir -1).
    static Z80_ALWAYS_INLINE void BlockIn(int dir)
    {
        Z80Registers& r = Regs();
        Internal(1);
        const uint8_t v = Bus::In(r.BC.w);
        Bus::Write(r.HL.w, v);
        // Both the port address and WZ use B before it is decremented, so this line must stay
        // ahead of the decrement.
        r.WZ.w = static_cast<uint16_t>(r.BC.w + dir);
        r.BC.b.h--;
        r.HL.w = static_cast<uint16_t>(r.HL.w + dir);
        // The sum uses C one step on, cut to a byte; for C = 0xFF and dir 1 it adds 0.
        BlockIoFlags(v, v + ((r.BC.b.l + dir) & 0xFF));
    }

    /// OUTI (dir 1) and OUTD (dir -1).
    static Z80_ALWAYS_INLINE void BlockOut(int dir)
    {
        Z80Registers& r = Regs();
        Internal(1);
        const uint8_t v = Bus::Read(r.HL.w);
        // Output lowers B before the port address goes out, the reverse of BlockIn. With BC =
        // 0x05FC, INI reads port 0x05FC while OUTI writes port 0x04FC.
        r.BC.b.h--;
        Bus::Out(r.BC.w, v);
        r.WZ.w = static_cast<uint16_t>(r.BC.w + dir);
        r.HL.w = static_cast<uint16_t>(r.HL.w + dir);
        // Here k uses L after the step, so HL must have moved already.
        BlockIoFlags(v, v + r.HL.b.l);
    }

    // Gives a repeating LDIR, LDDR, CPIR or CPDR its X and Y from PC's high byte. Call it after PC
    // has been moved back, and after the block step, whose flags it amends.
    static Z80_ALWAYS_INLINE void RepeatXY()
    {
        Z80Registers& r = Regs();
        SetF(static_cast<uint8_t>((r.AF.b.l & ~(F5 | F3)) | ((r.PC >> 8) & (F5 | F3))));
    }

    static void ExecuteED()
    {
        Z80Registers& r = Regs();
        uint8_t& A = r.AF.b.h;
        uint8_t& F = r.AF.b.l;
        const uint8_t op = Fetch();
        switch (op) {
// WZ is computed before `reg` is assigned, because reg may be B or C and would change the address.
// Unlike IN A,(n), these forms set the flags and keep only C.
#define Z80_ED_IN(n, reg)                                                 \
    case n: {                                                             \
        const uint8_t v = Bus::In(r.BC.w);                                \
        r.WZ.w = static_cast<uint16_t>(r.BC.w + 1);                       \
        reg = v;                                                          \
        SetF(static_cast<uint8_t>((F & FC) | g_sz53pTable[v]));          \
        break;                                                            \
    }
#define Z80_ED_OUT(n, val)                                                \
    case n:                                                               \
        Bus::Out(r.BC.w, val);                                            \
        r.WZ.w = static_cast<uint16_t>(r.BC.w + 1);                       \
        break;
            Z80_ED_IN(0x40, r.BC.b.h)
            Z80_ED_IN(0x48, r.BC.b.l)
            Z80_ED_IN(0x50, r.DE.b.h)
            Z80_ED_IN(0x58, r.DE.b.l)
            Z80_ED_IN(0x60, r.HL.b.h)
            Z80_ED_IN(0x68, r.HL.b.l)
            Z80_ED_IN(0x78, A)
        case 0x70: {
            // The form without a register: the port is read and the flags are set, but the value
            // is dropped.
            const uint8_t v = Bus::In(r.BC.w);
            SetF(static_cast<uint8_t>((F & FC) | g_sz53pTable[v]));
            r.WZ.w = static_cast<uint16_t>(r.BC.w + 1);
            break;
        }
            Z80_ED_OUT(0x41, r.BC.b.h)
            Z80_ED_OUT(0x49, r.BC.b.l)
            Z80_ED_OUT(0x51, r.DE.b.h)
            Z80_ED_OUT(0x59, r.DE.b.l)
            Z80_ED_OUT(0x61, r.HL.b.h)
            Z80_ED_OUT(0x69, r.HL.b.l)
            Z80_ED_OUT(0x71, 0)
            Z80_ED_OUT(0x79, A)
#undef Z80_ED_IN
#undef Z80_ED_OUT

        case 0x42: Sbc16(r.BC.w); Internal(7); break;
        case 0x52: Sbc16(r.DE.w); Internal(7); break;
        // Subtracting HL from itself leaves only the carry: HL becomes 0x0000 with C clear, or
        // 0xFFFF with C set.
        case 0x62: Sbc16(r.HL.w); Internal(7); break;
        case 0x72: Sbc16(r.SP); Internal(7); break;
        case 0x4A: Adc16(r.BC.w); Internal(7); break;
        case 0x5A: Adc16(r.DE.w); Internal(7); break;
        case 0x6A: Adc16(r.HL.w); Internal(7); break;
        case 0x7A: Adc16(r.SP); Internal(7); break;

// With two opcode bytes, two operand bytes and two data bytes these take 20 T-states; the HL forms
// do the work of 0x22 and 0x2A, which take 16.
#define Z80_ED_STORE(n, val)                               \
    case n: {                                              \
        const uint16_t a = ReadNN();                       \
        WriteWord(a, val);                                 \
        r.WZ.w = static_cast<uint16_t>(a + 1);             \
        break;                                             \
    }
#define Z80_ED_LOAD(n, dst)                                \
    case n: {                                              \
        const uint16_t a = ReadNN();                       \
        dst = ReadWord(a);                                 \
        r.WZ.w = static_cast<uint16_t>(a + 1);             \
        break;                                             \
    }
            Z80_ED_STORE(0x43, r.BC.w)
            Z80_ED_STORE(0x53, r.DE.w)
            Z80_ED_STORE(0x63, r.HL.w)
            Z80_ED_STORE(0x73, r.SP)
            Z80_ED_LOAD(0x4B, r.BC.w)
            Z80_ED_LOAD(0x5B, r.DE.w)
            Z80_ED_LOAD(0x6B, r.HL.w)
            Z80_ED_LOAD(0x7B, r.SP)
#undef Z80_ED_STORE
#undef Z80_ED_LOAD

        case 0x44: case 0x4C: case 0x54: case 0x5C: case 0x64: case 0x6C: case 0x74: case 0x7C: {
            // NEG is 0 - A, so Sub8 supplies all flags. C is set unless A was 0, and 0x80 stays
            // 0x80 with overflow set.
            const uint8_t v = A;
            A = 0;
            Sub8(v, 0);
            break;
        }
        case 0x45: case 0x4D: case 0x55: case 0x5D: case 0x65: case 0x6D: case 0x75: case 0x7D:
            // RETN and RETI behave alike here: all eight opcodes copy IFF2 back to IFF1.
            r.IFF1 = r.IFF2;
            r.PC = r.WZ.w = Pop();
            break;
        case 0x46: case 0x4E: case 0x66: case 0x6E: r.IM = 0; break;
        case 0x56: case 0x76: r.IM = 1; break;
        case 0x5E: case 0x7E: r.IM = 2; break;
        case 0x47: Internal(1); r.I = A; break;
        // The two fetches of this instruction have already counted, so R starts at exactly A. R7
        // remembers bit 7, which counting must not change.
        case 0x4F: Internal(1); r.R = A; r.R7 = A; break;
        case 0x57:
            Internal(1);
            A = r.I;
            // P/V reports IFF2, which is how a program finds out whether interrupts are enabled.
            SetF(static_cast<uint8_t>((F & FC) | g_sz53Table[A] | (r.IFF2 ? FP : 0)));
            break;
        case 0x5F:
            Internal(1);
            // The low 7 bits come from the running count, bit 7 from the last LD R,A. If that
            // loaded 0 and R has counted to 0x80, A reads 0x00.
            A = static_cast<uint8_t>((r.R & 0x7F) | (r.R7 & 0x80));
            SetF(static_cast<uint8_t>((F & FC) | g_sz53Table[A] | (r.IFF2 ? FP : 0)));
            break;
        case 0x67: {
            const uint8_t v = Bus::Read(r.HL.w);
            Internal(4);
            // RRD moves three nibbles to the right through A's low half and the byte: A = 0x12 and
            // (HL) = 0x34 become A = 0x14 and (HL) = 0x23. The write uses the old A, so it comes
            // before A changes.
            Bus::Write(r.HL.w, static_cast<uint8_t>((A << 4) | (v >> 4)));
            A = static_cast<uint8_t>((A & 0xF0) | (v & 0x0F));
            SetF(static_cast<uint8_t>((F & FC) | g_sz53pTable[A]));
            r.WZ.w = static_cast<uint16_t>(r.HL.w + 1);
            break;
        }
        case 0x6F: {
            const uint8_t v = Bus::Read(r.HL.w);
            Internal(4);
            // RLD goes the other way: A = 0x12 and (HL) = 0x34 become A = 0x13 and (HL) = 0x42.
            Bus::Write(r.HL.w, static_cast<uint8_t>((v << 4) | (A & 0x0F)));
            A = static_cast<uint8_t>((A & 0xF0) | (v >> 4));
            SetF(static_cast<uint8_t>((F & FC) | g_sz53pTable[A]));
            r.WZ.w = static_cast<uint16_t>(r.HL.w + 1);
            break;
        }

        case 0xA0: BlockLoad(1); break;
        case 0xA8: BlockLoad(-1); break;
        case 0xB0:
        case 0xB8:
            BlockLoad(op == 0xB0 ? 1 : -1);
            // A repeating instruction does one pass per Step and then moves PC back onto itself.
            // The two opcode bytes are fetched again for every pass, so R keeps counting and
            // RunStretch counts passes, not whole blocks.
            if (r.BC.w) {
                Internal(5);
                r.PC = static_cast<uint16_t>(r.PC - 2);
                r.WZ.w = static_cast<uint16_t>(r.PC + 1);
                RepeatXY();
            }
            break;
        case 0xA1: BlockCompare(1); break;
        case 0xA9: BlockCompare(-1); break;
        case 0xB1:
        case 0xB9:
            // BlockCompare stands on the left of && so that it always runs. The search ends on a
            // match or when BC reaches 0; Z tells the two apart.
            if (BlockCompare(op == 0xB1 ? 1 : -1) && r.BC.w) {
                Internal(5);
                r.PC = static_cast<uint16_t>(r.PC - 2);
                r.WZ.w = static_cast<uint16_t>(r.PC + 1);
                RepeatXY();
            }
            break;
        case 0xA2: BlockIn(1); break;
        case 0xAA: BlockIn(-1); break;
        case 0xA3: BlockOut(1); break;
        case 0xAB: BlockOut(-1); break;
        case 0xB2:
        case 0xBA:
            BlockIn(op == 0xB2 ? 1 : -1);
            // B is tested after its decrement, so starting with 0 makes 256 passes.
            if (r.BC.b.h)
                BlockIoRepeat();
            break;
        case 0xB3:
        case 0xBB:
            BlockOut(op == 0xB3 ? 1 : -1);
            if (r.BC.b.h)
                BlockIoRepeat();
            break;
        default:
            break;  // undefined: 8 T-states doing nothing
        }
    }

    // ---- the instruction cycle ------------------------------------------------------------------

    static Z80_ALWAYS_INLINE void Close()
    {
        // Needs the g_instrStartTstate that Step sets, so it must run once after each Step. The
        // unsigned difference holds even if g_tstate wraps.
        g_lastInstrTstates = g_tstate - g_instrStartTstate;
        g_tapeTstateAcc += g_lastInstrTstates;
    }

    /// One instruction without the closing accounts of Close.
    static Z80_ALWAYS_INLINE void Step()
    {
        Z80Registers& r = Regs();
        g_instrStartTstate = g_tstate;
        // Fetch clears Q, so the previous instruction's value has to be saved first for SCF and
        // CCF.
        const uint8_t prevQ = r.Q;
        const uint8_t op = Fetch();
        switch (op) {
#define Z80_MAIN_CASE(n)  \
    case n:               \
        Main<n, 0>(prevQ); \
        break;
            Z80_CASES256(Z80_MAIN_CASE)
#undef Z80_MAIN_CASE
        }
    }

    static Z80_ALWAYS_INLINE void Execute()
    {
        // Use this where the counters must be right after every instruction; RunStretch gives the
        // same totals over many.
        Step();
        Close();
    }

    /// Executes instructions until PC equals stopA or stopB before one, or maxInstructions (at
    /// most 2^26, so that the 32-bit difference holds) have run; returns the T-states taken.
    /// Afterwards every counter stands as after as many Execute calls, but the closing accounts
    /// are settled once at the end: nothing inside an instruction reads them.
    static Z80_ALWAYS_INLINE uint32_t RunStretch(uint16_t stopA, uint16_t stopB, uint32_t maxInstructions)
    {
        const uint32_t start = g_tstate;
        uint32_t left = maxInstructions;
        for (; left != 0; --left) {
            // The test comes before each instruction, so a stretch that begins on a stop address
            // runs nothing. To go past one, the caller must first execute a single instruction.
            const uint16_t pc = Regs().PC;
            if (pc == stopA || pc == stopB)
                break;
            Step();
        }
        // Nothing ran, so g_instrStartTstate still belongs to an earlier instruction, and the
        // accounts are left untouched.
        if (left == maxInstructions)
            return 0;
        // The longest instructions take 23 T-states, so 2^26 of them come to about 1.54 billion,
        // well within 32 bits.
        const uint32_t taken = g_tstate - start;
        // Step left the start of the last instruction in g_instrStartTstate, so this is that
        // instruction's length and not the stretch's.
        g_lastInstrTstates = g_tstate - g_instrStartTstate;
        g_tapeTstateAcc += taken;
        return taken;
    }
};

#undef Z80_CASES4
#undef Z80_CASES16
#undef Z80_CASES64
#undef Z80_CASES256
