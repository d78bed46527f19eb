// A ZIP writer for fixtures of any member count: stored (uncompressed) members, with the ZIP64
// end records that more than 65,535 members need. Written by hand so that a million members
// take a second, not the minutes a general archiver spends on them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct StoredZipMember {
    std::string name;
    std::vector<uint8_t> data;
};

namespace stored_zip {

inline uint32_t Crc32(const std::vector<uint8_t>& bytes)
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline void Put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace stored_zip

/// Writes `count` members, member(i) giving the i-th (it is asked twice per member, so it must
/// give the same answer both times). False when the file cannot be written.
inline bool WriteStoredZip(const std::string& path, uint64_t count,
                           const std::function<StoredZipMember(uint64_t)>& member)
{
    using stored_zip::Put;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    std::string out;
    auto flush = [&](bool always) {
        if (always || out.size() > (1u << 20)) {
            ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
            out.clear();
        }
    };
    std::vector<uint64_t> offsets(count);
    std::vector<uint32_t> crcs(count);
    uint64_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const StoredZipMember m = member(i);
        offsets[i] = at;
        crcs[i] = stored_zip::Crc32(m.data);
        const size_t before = out.size();
        Put(out, 0x04034b50, 4);
        Put(out, 20, 2);       // version needed
        Put(out, 0, 2);        // flags
        Put(out, 0, 2);        // stored
        Put(out, 0, 2);        // time
        Put(out, 0x21, 2);     // 1980-01-01
        Put(out, crcs[i], 4);
        Put(out, m.data.size(), 4);
        Put(out, m.data.size(), 4);
        Put(out, m.name.size(), 2);
        Put(out, 0, 2);        // no extra field
        out += m.name;
        out.append(reinterpret_cast<const char*>(m.data.data()), m.data.size());
        at += out.size() - before;
        flush(false);
    }
    const uint64_t directoryAt = at;
    for (uint64_t i = 0; i < count; ++i) {
        const StoredZipMember m = member(i);
        const size_t before = out.size();
        Put(out, 0x02014b50, 4);
        Put(out, 20, 2);       // made by
        Put(out, 20, 2);       // needed
        Put(out, 0, 2);
        Put(out, 0, 2);
        Put(out, 0, 2);
        Put(out, 0x21, 2);
        Put(out, crcs[i], 4);
        Put(out, m.data.size(), 4);
        Put(out, m.data.size(), 4);
        Put(out, m.name.size(), 2);
        Put(out, 0, 2);        // extra
        Put(out, 0, 2);        // comment
        Put(out, 0, 2);        // disk
        Put(out, 0, 2);        // internal attributes
        Put(out, 0, 4);        // external attributes
        Put(out, offsets[i], 4);
        out += m.name;
        at += out.size() - before;
        flush(false);
    }
    const uint64_t directorySize = at - directoryAt;
    const uint64_t end64At = at;
    Put(out, 0x06064b50, 4);   // ZIP64 end of central directory
    Put(out, 44, 8);
    Put(out, 45, 2);
    Put(out, 45, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, count, 8);
    Put(out, count, 8);
    Put(out, directorySize, 8);
    Put(out, directoryAt, 8);
    Put(out, 0x07064b50, 4);   // its locator
    Put(out, 0, 4);
    Put(out, end64At, 8);
    Put(out, 1, 4);
    Put(out, 0x06054b50, 4);   // end of central directory
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, count < 0xFFFF ? count : 0xFFFF, 2);
    Put(out, count < 0xFFFF ? count : 0xFFFF, 2);
    Put(out, directorySize, 4);
    Put(out, directoryAt, 4);
    Put(out, 0, 2);
    flush(true);
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
