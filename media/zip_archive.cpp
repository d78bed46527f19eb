/*
 * Opens an archive, lists its named entries and unpacks single members into memory. Open fills the
 * member table that the picker shows, and Extract takes the index stored there, not a position in
 * the table. Close empties that table, so whoever displays it must let go first.
 */
#include "media/zip_archive.h"

#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

void KeepLocalTimeZone()
{
    if (!std::getenv("TZ")) {
        // The final 0 means an existing value is not replaced.
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
}

bool ZipArchive::Open(const std::string& path)
{
    Close();
    KeepLocalTimeZone();
    // Kept even when opening fails, so Path() alone does not show that an archive is open.
    m_path = path;
    std::error_code ec;
    // libzip would open a FIFO or device and wait on it.
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    int error = 0;
    m_archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!m_archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), 0);
        if (name)
            m_members.push_back({static_cast<uint64_t>(i), name});
    }
    return true;
}

void ZipArchive::Close()
{
    if (m_archive)
        zip_discard(m_archive);   // read-only: nothing to write back
    // Cleared so that a repeated Close, such as the destructor's, does not discard the handle
    // twice.
    m_archive = nullptr;
    m_members.clear();
}

ZipRead ZipArchive::Extract(uint64_t index, size_t cap, std::vector<uint8_t>& out) const
{
    if (!m_archive)
        return ZipRead::NotOpen;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_archive, index, 0, &st) != 0)
        return ZipRead::NoSuchMember;
    if (!(st.valid & ZIP_STAT_SIZE))
        return ZipRead::Damaged;
    // Checked before the buffer is allocated, so the stated size cannot demand more than cap + 1
    // bytes.
    if (st.size > cap)
        return ZipRead::TooLarge;
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file)
        return ZipRead::Damaged;
    // One byte more than stated is asked for, so a member that holds more than it says shows.
    std::vector<uint8_t> bytes(static_cast<size_t>(st.size) + 1);
    size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (zip_fclose(file) != 0)
        failed = true;
    // With 10 bytes stated, the buffer takes 11: reading 9 or 11 is refused, only 10 passes.
    if (failed || got != st.size)
        return ZipRead::Damaged;
    bytes.resize(got);
    out = std::move(bytes);
    return ZipRead::Ok;
}
