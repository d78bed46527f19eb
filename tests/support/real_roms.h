// The user's real ROM images, read from the shared test data and never kept in the repository:
// tests that need them skip, naming the file, when one is not there.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

inline const std::string kRealRomDir = std::string(PELLORAN_TESTDATA_DIR) + "/roms/";

/// The path of the first of `names` missing from the real ROM folder; empty when all are there.
inline std::string MissingRealRom(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (!std::filesystem::exists(kRealRomDir + name))
            return kRealRomDir + name;
    return {};
}
