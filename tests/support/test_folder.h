// A fresh folder name per test under the temporary folder. A parameterised test's name holds a
// '/' ("Case/Value"), which would make the name two folders deep and leave the outer one behind.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

inline std::filesystem::path TestFolder(const std::string& prefix)
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" + name);
}
