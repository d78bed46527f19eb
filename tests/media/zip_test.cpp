// ZIP archives: members of every type through the picker's road, and archives that are
// damaged, empty, oversized or built to mislead.
#include "media_fixture.h"

#include <zip.h>

#include "machine/rom_facts.h"

namespace {

using Member = std::pair<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A canonical 8-bit mono PCM WAV of a few samples.
std::vector<uint8_t> TinyWav()
{
    std::vector<uint8_t> w = Bytes("RIFF");
    // Both helpers append little-endian, as WAV requires: u32(44) gives 2C 00 00 00.
    const auto u32 = [&w](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    const auto u16 = [&w](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
    // The RIFF size leaves out the first 8 bytes: 36 remain of the 44-byte header, plus 8 samples.
    u32(36 + 8);
    for (char c : std::string("WAVEfmt "))
        w.push_back(static_cast<uint8_t>(c));
    // In order: format block size, PCM, one channel, sample rate, bytes per second, bytes per
    // frame and bits. At one byte per sample the two rates are equal.
    u32(16); u16(1); u16(1); u32(44100); u32(44100); u16(1); u16(8);
    for (char c : std::string("data"))
        w.push_back(static_cast<uint8_t>(c));
    u32(8);
    // Unsigned 8-bit samples rest at 128, so 56 and 200 swing 72 to either side.
    for (int i = 0; i < 8; ++i)
        w.push_back(i & 1 ? 200 : 56);
    return w;
}

// Builds archives with libzip in the test folder and loads members as the picker would: LoadFile
// opens the archive, then LoadZipMemberAt takes a member by its index.
class Zip : public MediaFixture {
protected:
    std::string MakeZip(const std::string& name, const std::vector<Member>& members, bool store = false)
    {
        const std::string path = (dir / name).string();
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (const auto& [member, bytes] : members) {
            // The last argument 0 leaves the buffer with the caller. libzip does not copy it and
            // reads it only in zip_close, so the members must live until then.
            zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
            const zip_int64_t index = zip_file_add(z, member.c_str(), src, 0);
            EXPECT_GE(index, 0) << member;
            if (store)
                zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
    // Overwrites each match in place without changing the file size, so both strings must have the
    // same length. A member's name stands in its local header and in the central directory, and
    // both have to agree.
    static void Patch(const std::string& path, const std::string& from, const std::string& to)
    {
        std::vector<uint8_t> bytes = ReadFile(path);
        for (size_t i = 0; i + from.size() <= bytes.size(); ++i)
            if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<long>(i)))
                std::copy(to.begin(), to.end(), bytes.begin() + static_cast<long>(i));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    /// Opens the archive as the picker does.
    void Pick(const std::string& path)
    {
        ASSERT_EQ(LoadFile(path), 0);
        // Counts showings since the test began. A test that picks twice has to close the picker
        // and clear host.shown in between.
        ASSERT_EQ(ZipPickers(), 1);
        ASSERT_TRUE(g_zipPickerOpen);
    }
    uint64_t IndexOf(const std::string& name)
    {
        // Returns the first match, so equal names cannot be told apart here and need their index.
        for (const ZipMember& m : g_zipArchive.Members())
            if (m.name == name)
                return m.index;
        ADD_FAILURE() << name;
        // No archive has a member with this index, so a load that uses it fails as well.
        return ~0ull;
    }
};

}  // namespace

TEST_F(Zip, OneMemberOfEachType)
{
    std::vector<uint8_t> cart(8192);
    for (size_t i = 0; i < cart.size(); ++i)
        cart[i] = static_cast<uint8_t>(i);
    cart[15] = 0x4E + 3;   // header sum: code 0 (bytes 3..14 sum to 0xB2: 3+..+14 = 102, fixed below)
    // Bytes 3 to 14 hold their own offsets and sum to 102, or 0x66. With 0x4E that is 0xB4, which
    // goes into byte 15 so that the XOR gives 0.
    unsigned sum = 0x4E;
    for (int i = 3; i <= 14; ++i)
        sum += cart[i];
    cart[15] = static_cast<uint8_t>(sum & 0xFF);   // code 0: stored in the clear
    const std::vector<Member> members = {
        {"game.rom", cart},          {"tape.caq", std::vector<uint8_t>(64, 0xFF)},
        {"prog.txt", Bytes("10 PRINT \"ZIP\"\n")}, {"song.wav", TinyWav()},
        {"tune.pt3", {1, 2, 3}},     {"inner.zip", {'P', 'K'}},
        {"readme.doc", Bytes("hi")}, {"old.bas", Bytes("20 END\n")},
    };
    Pick(MakeZip("all.zip", members));
    std::vector<std::string> names;
    for (const ZipMember& m : g_zipArchive.Members())
        names.push_back(m.name);
    // Members of types that cannot be loaded are listed too; the type is looked at only on
    // loading.
    ASSERT_EQ(names.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(names[i], members[i].first) << "index order";

    EXPECT_EQ(LoadZipMemberAt(IndexOf("game.rom")), 0);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
    EXPECT_EQ(g_loadStatusText, "CARTRIDGE: game.rom");
    EXPECT_EQ(Memory(0xE000, 8192), cart);

    EXPECT_EQ(LoadZipMemberAt(IndexOf("prog.txt")), 0);
    EXPECT_EQ(g_textLoaded, 1u);
    EXPECT_EQ(g_cartridgeLoaded, 1u) << "a member clears no flags";
    EXPECT_EQ(g_loadStatusText, "TEXT FILE: prog.txt");
    // The stored line starts with its link at 0x3901, then the line number at 0x3903 and the text
    // from 0x3905, where 0x95 is the token for PRINT.
    EXPECT_EQ(Word(0x3903), 10);
    EXPECT_EQ(g_memoryImage[0x3905], 0x95);

    EXPECT_EQ(LoadZipMemberAt(IndexOf("old.bas")), 0);
    EXPECT_EQ(Word(0x3903), 20);

    EXPECT_EQ(LoadZipMemberAt(IndexOf("tape.caq")), 0);
    EXPECT_EQ(g_cassetteLoaded, 1u);
    EXPECT_EQ(g_loadStatusText, "CASSETTE: tape.caq");

    EXPECT_EQ(LoadZipMemberAt(IndexOf("song.wav")), 0);
    EXPECT_EQ(g_tapeLoaded, 1u);
    EXPECT_EQ(g_loadStatusText, "WAV FILE: song.wav");

    // Cleared so that the box checked below can only come from the loads that follow.
    host.messages.clear();
    EXPECT_EQ(LoadZipMemberAt(IndexOf("tune.pt3")), 0);
    EXPECT_EQ(LoadZipMemberAt(IndexOf("inner.zip")), 0);
    // The pt3 and zip members report success but load nothing, so the status still names the WAV.
    EXPECT_EQ(g_loadStatusText, "WAV FILE: song.wav");
    EXPECT_EQ(LoadZipMemberAt(IndexOf("readme.doc")), 1);
    // The same error as for a plain file, but members are reported under a different caption.
    EXPECT_EQ(LastBox(), "Pelloran Sound|16 - Tape Error: unknown extension");
    EXPECT_EQ(ZipPickers(), 1) << "a ZIP member opens no second picker";
}

struct BadZipCase {
    const char* what;
    std::string box;   // the box a load of member 0 shows; "" when the archive has no members
};

TEST_F(Zip, DamagedEmptyAndUnreadableArchivesShowNoMembers)
{
    const std::string good = MakeZip("good.zip", {{"a.rom", std::vector<uint8_t>(8192, 1)}});
    std::vector<uint8_t> bytes = ReadFile(good);
    // The central directory and end record are at the end of a ZIP, so the first half has no
    // member list.
    const std::string truncated = WriteFile("cut.zip", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    // An end record with its counts at zero: 22 bytes that form a well-formed archive without
    // members.
    std::vector<uint8_t> eocd = {'P', 'K', 5, 6};
    eocd.resize(22, 0);
    for (const std::string& path : {WriteFile("garbage.zip", Bytes("this is no archive at all")), WriteFile("empty.zip", eocd),
                                    WriteFile("zero.zip", {}), truncated, (dir / "missing.zip").string()}) {
        host.shown.clear();
        CloseZipPicker();
        const int result = LoadFile(path);
        // The one path that fails in LoadFile itself, as there is no file to read. The others open
        // a picker with an empty list.
        if (path.ends_with("missing.zip")) {
            EXPECT_EQ(result, 1);
            continue;
        }
        EXPECT_EQ(result, 0) << path;
        EXPECT_EQ(ZipPickers(), 1) << path;
        EXPECT_TRUE(g_zipArchive.Members().empty()) << path;
        EXPECT_EQ(LoadZipMemberAt(0), 1) << path;
        EXPECT_EQ(LastBox(), "Pelloran Sound|17 - Tape Error: Error reading from file");
    }
}

TEST_F(Zip, OversizedMembersAreRefusedUnread)
{
    // A member that inflates past the cap from a few kilobytes (a zip bomb), and a cartridge
    // one byte past 16 KB.
    const std::string path = MakeZip("bomb.zip", {{"bomb.txt", std::vector<uint8_t>(kMaxZipMemberBytes + 1, ' ')},
                                                  {"big.rom", std::vector<uint8_t>(16385, 7)},
                                                  {"max.rom", std::vector<uint8_t>(16384, 0)}});
    // Shows that the archive really is small, so a check on its file size would not stop the large
    // member.
    EXPECT_LT(fs::file_size(path), 200000u);
    Pick(path);
    // The whole 64 KB, since neither refused member may write anywhere.
    const std::vector<uint8_t> before(g_memoryImage, g_memoryImage + 0x10000);
    EXPECT_EQ(LoadZipMemberAt(IndexOf("bomb.txt")), 1);
    EXPECT_EQ(LastBox(), "Pelloran Sound|15 - Tape Error: Tape file incorrect length");
    EXPECT_EQ(LoadZipMemberAt(IndexOf("big.rom")), 1);
    // Cartridges have a tighter limit than the general cap, with an error of their own.
    EXPECT_EQ(LastBox(), "Pelloran Sound|09 - ROM File: File length should be 8192 or 16384 bytes");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g_memoryImage));
    EXPECT_EQ(g_cartridgeLoaded, 0u);
    // Exactly 16384 bytes is still accepted, and the two refusals before it do not get in the way.
    EXPECT_EQ(LoadZipMemberAt(IndexOf("max.rom")), 0);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
}

TEST_F(Zip, MemberWhoseStatedSizeLiesLoadsNothing)
{
    // Stated sizes 100 and 0x1000 patched over the real 0x300 bytes, in the central directory.
    for (const auto& [stated, store] : {std::pair<uint32_t, bool>{0x100, true}, {0x1000, false}, {0x100, false}}) {
        // 10 characters up to the opening quote, 756 of Q, then a quote and a line feed: 768, or
        // 0x300.
        const std::vector<uint8_t> text = Bytes(std::string("10 PRINT \"") + std::string(0x300 - 12, 'Q') + "\"\n");
        const std::string path = MakeZip("lie.zip", {{"lie.txt", text}}, store);
        std::vector<uint8_t> bytes = ReadFile(path);
        bool patched = false;
        // 46 bytes is the fixed part of a central directory entry, which begins with PK 1 2. Its
        // uncompressed size is the four little-endian bytes at offset 24.
        for (size_t i = 0; i + 46 <= bytes.size(); ++i)
            if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) {
                for (int k = 0; k < 4; ++k)
                    bytes[i + 24 + k] = static_cast<uint8_t>(stated >> (8 * k));
                patched = true;
            }
        ASSERT_TRUE(patched);
        WriteFile("lie.zip", bytes);
        CloseZipPicker();
        host.shown.clear();
        Pick(path);
        // The first text byte of a stored program. If it is unchanged, no part of the member
        // reached BASIC memory.
        g_memoryImage[0x3905] = 0xEE;
        if (g_zipArchive.Members().empty())
            continue;   // libzip refused the archive as inconsistent: nothing to load either
        // A size stated too small fails like one too large; the member is not cut to the stated
        // length and loaded.
        EXPECT_EQ(LoadZipMemberAt(0), 1) << stated << store;
        EXPECT_EQ(LastBox(), "Pelloran Sound|17 - Tape Error: Error reading from file");
        EXPECT_EQ(g_memoryImage[0x3905], 0xEE);
        EXPECT_EQ(g_textLoaded, 0u);
    }
}

TEST_F(Zip, DuplicateAndVeryLongNamesGoByIndex)
{
    // Close to the 65,535 bytes that the 16-bit name length of a ZIP allows.
    const std::string longName = std::string(60000, 'n') + ".rom";
    std::vector<uint8_t> first(8192, 0), second(8192, 0);
    first[15] = second[15] = 0x4E;   // code 0: in the clear
    // One differing byte tells which image was loaded.
    first[100] = 0x11;
    second[100] = 0x22;
    const std::string path = MakeZip("dup.zip", {{"one.rom", first}, {"two.rom", second}, {longName, first}});
    // libzip refuses to add a name twice, so the members get different names of equal length and
    // the second is renamed in the finished file. The checksum covers only the data and stays
    // valid.
    Patch(path, "two.rom", "one.rom");
    Pick(path);
    ASSERT_EQ(g_zipArchive.Members().size(), 3u);
    EXPECT_EQ(g_zipArchive.Members()[0].name, g_zipArchive.Members()[1].name);
    EXPECT_EQ(g_zipArchive.Members()[2].name, longName);
    EXPECT_EQ(LoadZipMemberAt(g_zipArchive.Members()[1].index), 0);
    EXPECT_EQ(g_memoryImage[0xE000 + 100], 0x22) << "the second of two equal names is the second member";
    EXPECT_EQ(LoadZipMemberAt(g_zipArchive.Members()[0].index), 0);
    EXPECT_EQ(g_memoryImage[0xE000 + 100], 0x11);
    EXPECT_EQ(LoadZipMemberAt(g_zipArchive.Members()[2].index), 0);
    EXPECT_EQ(g_loadStatusText, "CARTRIDGE: " + longName);
}

TEST_F(Zip, MemberNamesThatLookLikePathsWriteNoFile)
{
    // If names were used as paths, the first would lead two folders up and the second to the root
    // of the file system.
    const std::string path = MakeZip("path.zip", {{"../../escape.txt", Bytes("10 END\n")}, {"/abs/x.rom", std::vector<uint8_t>(8192, 3)}});
    Pick(path);
    const auto listing = [&] {
        std::vector<fs::path> all;
        for (const auto& e : fs::recursive_directory_iterator(dir.parent_path() / dir.filename()))
            all.push_back(e.path());
        return all;
    };
    const auto before = listing();
    EXPECT_EQ(LoadZipMemberAt(IndexOf("../../escape.txt")), 0);
    EXPECT_EQ(LoadZipMemberAt(IndexOf("/abs/x.rom")), 0);
    // Loading goes from archive to memory, so the test folder has to list the same files as
    // before.
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(fs::exists(dir.parent_path().parent_path() / "escape.txt"));
    // The name appears in the status exactly as stored, folders included.
    EXPECT_EQ(g_loadStatusText, "CARTRIDGE: /abs/x.rom");
}

TEST_F(Zip, PickerClosesItsArchive)
{
    Pick(MakeZip("a.zip", {{"a.rom", std::vector<uint8_t>(8192, 1)}}));
    CloseZipPicker();
    EXPECT_FALSE(g_zipArchive.IsOpen());
    EXPECT_TRUE(g_zipArchive.Members().empty());
    // An index that was valid a moment ago must fail once the archive is closed, rather than reach
    // old member data.
    EXPECT_EQ(LoadZipMemberAt(0), 1);
}
