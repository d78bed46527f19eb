// A fresh folder for each test of the save road, removed afterwards whatever the test left in
// it: folders made append-only or closed to their owner are opened again first.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/file_attributes.h"
#include "tests/support/test_folder.h"

// Gives each test an empty folder, made in SetUp and cleared in TearDown, with P, Write and Read
// taking names relative to it.
class SaveFolderTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = TestFolder("pelloran_save_");
        // Process ids come round again, so an earlier run that was killed may have left files
        // under this very name.
        Clear();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { Clear(); }

    std::string P(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void Clear() const
    {
        namespace fs = std::filesystem;
        // File system errors end up in ec and are dropped, so a failed cleanup does not throw.
        std::error_code ec;
        if (!fs::exists(dir, ec))
            return;
        // The flag goes before the mode: Linux refuses chmod on an append-only folder.
        SetAppendOnly(dir.string(), false);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                // The iterator descends only on the next increment, so a subfolder of mode 000 is
                // opened before its entries are listed. Links are passed over, as chmod would
                // change their targets.
                SetAppendOnly(it->path().string(), false);
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        fs::remove_all(dir, ec);
    }
};
