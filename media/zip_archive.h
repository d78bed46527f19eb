// ZIP archives read through libzip: members by index, each read against its stated size and a
// cap, so a damaged or hostile archive yields an error, never a wrong or unbounded load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct zip;

/// libzip turns each member's DOS time into a time_t with mktime(), and with TZ unset the C
/// library checks /etc/localtime on every call: a million members, a million stat calls (1.7 s of
/// a 2.2 s open). Naming that same zone file once keeps the zone it read. Opening an archive does
/// it; the program does it first, before any thread runs beside the environment change.
void KeepLocalTimeZone();

struct ZipMember {
    uint64_t index;     // libzip's index
    std::string name;   // as stored; only ever matched and shown, never used as a path
};

enum class ZipRead : uint8_t { Ok, NotOpen, NoSuchMember, TooLarge, Damaged };

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive() { Close(); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    /// Opens a regular file read-only; false (and no members) when libzip cannot read it.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_archive != nullptr; }
    const std::string& Path() const { return m_path; }
    /// The members in index order (entries without a name are left out).
    const std::vector<ZipMember>& Members() const { return m_members; }

    /// Reads a member whole into `out`: at most `cap` bytes, and exactly the size the archive
    /// states, else an error and `out` left as it was.
    ZipRead Extract(uint64_t index, size_t cap, std::vector<uint8_t>& out) const;

private:
    zip* m_archive = nullptr;
    std::string m_path;
    std::vector<ZipMember> m_members;
};
