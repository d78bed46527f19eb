/*
 * Drives the Z80 port space through ReadPort and WritePort and checks the returned values together
 * with the latches, T-states, AY registers, speaker level and recorded hook calls. The low byte of
 * the address picks the port; the high byte matters for the keyboard, where it selects columns.
 * The tests set device state directly in globals, so several put switches back at the end.
 */
#include "machine/printer.h"
#include "machine_fixture.h"

class Ports : public MachineFixture {};

// A column takes part when its address line is low, and the chosen columns are ANDed, so a pressed
// key (a 0 bit) in any of them shows. High byte 0xFC picks columns 0 and 1: 0xFE & 0xFD = 0xFC.
TEST_F(Ports, KeyboardColumnsAreSelectedByTheHighByte)
{
    for (int i = 0; i < 8; ++i)
        g_keyboardMatrix[i] = static_cast<uint8_t>(0xFF & ~(1 << (i % 6)));  // one key per column
    // Presses more keys in column 3, turning its 0xF7 into 0xC1, so that it differs clearly from
    // the single-key columns.
    g_keyboardMatrix[3] &= 0xC1;
    struct Case {
        uint8_t high;
        uint8_t expected;
    };
    const Case cases[] = {
        {0xFE, g_keyboardMatrix[0]},                          // A8 low: column 0
        {0x7F, g_keyboardMatrix[7]},                          // A15 low: column 7
        {0xF7, g_keyboardMatrix[3]},
        {0xFC, uint8_t(g_keyboardMatrix[0] & g_keyboardMatrix[1])},
        {0x00, uint8_t(0xFF & 0xFE & 0xFD & 0xFB & 0xF7 & 0xEF & 0xDF & 0xC1)},  // all columns
        {0xFF, 0xFF},                                         // no line low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "high byte " << std::hex << int(c.high));
        g_tstate = 0;
        EXPECT_EQ(ReadPort(static_cast<uint16_t>((c.high << 8) | 0xFF)), c.expected);
        EXPECT_EQ(g_tstate, 4u);
        EXPECT_EQ(g_portLatchFF, c.expected);
    }
}

// Several of these ports are direct neighbours of decoded ones, such as 0x3F beside 0x40 and 0xF8
// beside 0xF7. A read and a write cost 4 T-states each, hence 8.
TEST_F(Ports, UndecodedPortsReadFFAndTouchNothing)
{
    for (uint16_t port : {0x0000, 0x003F, 0x0080, 0x12E5, 0x00F8, 0xFF42}) {
        SCOPED_TRACE(testing::Message() << std::hex << port);
        g_tstate = 0;
        EXPECT_EQ(ReadPort(port), 0xFF);
        // A 0 would raise the speaker level if it reached port 0xFC by mistake.
        WritePort(port, 0x00);
        EXPECT_EQ(g_tstate, 8u);
        EXPECT_EQ(g_speakerLevel, 0);
        EXPECT_EQ(g_portLatchFC, 0);
        EXPECT_EQ(g_portLatchFE, 0);
    }
}

TEST_F(Ports, SpareLatchPortsKeepTheLastValue)
{
    WritePort(0x00E6, 0x12);
    EXPECT_EQ(g_portLatchE6, 0x12);
    // Reading stores its result in the latch as well, so the 0x12 written before is replaced by
    // 0xFF.
    EXPECT_EQ(ReadPort(0x00E6), 0xFF);
    EXPECT_EQ(g_portLatchE6, 0xFF);
    WritePort(0x00FD, 0x34);
    EXPECT_EQ(g_portLatchFD, 0x34);
    WritePort(0x00FF, 0x56);
    EXPECT_EQ(g_portLatchFF, 0x56);
}

// Port 0xF7 selects a register and port 0xF6 carries its data, so the select must come first.
// Registers keep only the bits they have: 0xFF reads back as 0x0F from register 1 and 0x1F from
// register 6, while the latch holds the full byte.
TEST_F(Ports, AyRegistersRoundTripWithTheirWidths)
{
    opt_snd_aysound = 1;
    struct Case {
        uint8_t reg, written, read;
    };
    const Case cases[] = {{0, 0xAB, 0xAB}, {1, 0xFF, 0x0F}, {6, 0xFF, 0x1F}, {7, 0x3E, 0x3E},
                          {8, 0xFF, 0x1F}, {12, 0x80, 0x80}, {13, 0xFE, 0x0E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reg));
        WritePort(0x00F7, c.reg);
        WritePort(0x00F6, c.written);
        EXPECT_EQ(g_portLatchF6, c.written);
        EXPECT_EQ(ReadPort(0x00F6), c.read);
    }
    // 0x1E selects register 14, which is not writable; IN 0xF7 reads it as stored.
    WritePort(0x00F7, 0x1E);
    // Only the low four bits count: 0x1E & 0x0F = 14.
    EXPECT_EQ(g_aySelectedRegister, 14);
    WritePort(0x00F6, 0x00);
    EXPECT_EQ(ReadPort(0x00F7), 0xFF);
    // R15 reads 0xFF while port B is an input.
    g_ay.regs[15] = 0x12;
    // Bit 7 of register 7 sets the direction of port B: with 0x00 the read gives 0xFF, with 0x80
    // the stored 0x12. Each select replaces the previous one, so 15 has to be chosen again after
    // every change to register 7.
    WritePort(0x00F7, 7);
    WritePort(0x00F6, 0x00);
    WritePort(0x00F7, 15);
    EXPECT_EQ(ReadPort(0x00F6), 0xFF);
    WritePort(0x00F7, 7);
    WritePort(0x00F6, 0x80);
    WritePort(0x00F7, 15);
    EXPECT_EQ(ReadPort(0x00F6), 0x12);
}

// Register 14 is set in the array because port writes do not store while the AY sound is off.
TEST_F(Ports, AySoundOffHidesTheDataPortButNotRegister14)
{
    opt_snd_aysound = 0;
    g_ay.regs[14] = 0x5A;
    WritePort(0x00F7, 14);
    EXPECT_EQ(ReadPort(0x00F6), 0xFF);
    EXPECT_EQ(ReadPort(0x00F7), 0x5A);
    WritePort(0x00F7, 0);
    WritePort(0x00F6, 0x77);
    EXPECT_EQ(g_ay.regs[0], 0) << "writes are dropped with the AY sound off";
    EXPECT_EQ(g_portLatchF6, 0x77);
    opt_snd_aysound = 1;
}

// Bit 0 goes to the recorder as it is and to the speaker inverted.
TEST_F(Ports, CassettePortDrivesSpeakerAndRecorderBit)
{
    WritePort(0x00FC, 0x01);
    EXPECT_EQ(g_speakerLevel, 0);
    EXPECT_EQ(g_cassetteOutBit, 1);
    WritePort(0x00FC, 0xFE);
    EXPECT_EQ(g_speakerLevel, 1);
    EXPECT_EQ(g_cassetteOutBit, 0);
    EXPECT_EQ(g_portLatchFC, 0xFE);
}

// After the last byte, one more read returns 0xFF, and by then the image is empty and the position
// is 0. Further reads keep giving 0xFF although g_cassetteLoaded is still set.
TEST_F(Ports, CassetteImageIsReadWholeByteThenDropped)
{
    g_caqImage = {0x10, 0x20, 0x30};
    g_caqLength = 3;
    g_caqPosition = 0;
    g_cassetteLoaded = 1;
    EXPECT_EQ(ReadPort(0x00FC), 0x10);
    EXPECT_EQ(ReadPort(0x00FC), 0x20);
    EXPECT_EQ(ReadPort(0x00FC), 0x30);
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    EXPECT_TRUE(g_caqImage.empty());
    EXPECT_EQ(g_caqPosition, 0u);
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    g_cassetteLoaded = 0;
}

// The sample arrives in bit 0 and drives the speaker inverted. The lamp stays at 0 for a first
// sample of 1 and turns red with the first 0.
TEST_F(Ports, WavTapeInputFollowsTheSample)
{
    g_tapePlaying = 1;
    g_tapeLedColour = 0;
    opt_wav_sound = 1;
    HookRecorder::tapeBit = 1;
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    EXPECT_EQ(g_speakerLevel, 0);
    EXPECT_EQ(g_tapeLedColour, 0u);
    HookRecorder::tapeBit = 0;
    EXPECT_EQ(ReadPort(0x00FC), 0xFE);
    EXPECT_EQ(g_speakerLevel, 1);
    EXPECT_EQ(g_tapeLedColour, 0xFF0000u);
    HookRecorder::tapeBit = 1;
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    EXPECT_EQ(g_tapeLedColour, 0xFF0000u) << "the lamp stays red";
    g_tapePlaying = 0;
    opt_wav_sound = 0;
}

// The value read also lands in the port's latch.
TEST_F(Ports, PrinterAnswersOnlyWhileItsWindowIsOpen)
{
    g_printerWindowOpen = 0;
    EXPECT_EQ(ReadPort(0x00FE), 0xFF);
    g_printerWindowOpen = 1;
    EXPECT_EQ(ReadPort(0x00FE), 1);
    EXPECT_EQ(g_portLatchFE, 1);
    g_printerWindowOpen = 0;
}

TEST_F(Ports, UsbPortsWithoutTheInterface)
{
    EXPECT_EQ(ReadPort(0x0040), 0xFF);
    EXPECT_EQ(ReadPort(0x0041), 0x00);
}

TEST_F(Ports, VsyncFollowsTheBeamLine)
{
    const uint32_t perLine = g_tstatesPerLine;
    struct Case {
        uint32_t line;
        uint8_t vsync;
    };
    const Case cases[] = {{10, 0}, {15, 0}, {16, 1}, {100, 1}, {215, 1}, {216, 0}, {220, 0}, {240, 0}, {311, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starts from the opposite value, so a beam that leaves the flag alone fails the case.
        g_vsync = 1 - c.vsync;
        // Run the beam through the first cell of every line up to this one, as a frame does.
        RunBeam(0, c.line * perLine + 1);
        EXPECT_EQ(ReadPort(0x00FD), c.vsync);
    }
    // Lines 232 and later keep the last value.
    g_vsync = 0;
    RunBeam(100 * perLine, 100 * perLine + 1);
    RunBeam(240 * perLine, 250 * perLine);
    EXPECT_EQ(ReadPort(0x00FD), 1);
}

// An entry pairs the kind of access with the byte moved: 0 and 1 for reads of ports 0x40 and 0x41,
// 2 and 3 for writes to them. The read of 0x1240 is logged as port 0x40, as the high byte is
// ignored.
TEST_F(Ports, UsbPortAccessesAreLoggedWhileLoggingIsOn)
{
    g_ioLogEnabled = 0;
    ReadPort(0x0040);
    EXPECT_TRUE(HookRecorder::portLog.empty());
    g_ioLogEnabled = 1;
    ReadPort(0x1240);
    ReadPort(0x0041);
    WritePort(0x0040, 0x55);
    WritePort(0x0041, 0x06);
    ReadPort(0x00FE);  // not a USB port
    g_ioLogEnabled = 0;
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0, 0xFF}, {1, 0x00}, {2, 0x55}, {3, 0x06}};
    EXPECT_EQ(HookRecorder::portLog, expected);
}
