// The keyword tables of the three BASICs: the system ROM's own, the Micro Expander's and
// Extended BASIC's. The tokeniser crunches with them and a listing reads tokens back with them.
#pragma once

#include <cstdint>
#include <span>

struct BasicKeyword {
    const char* word;
    uint32_t length;
    uint8_t token;
};

constexpr uint8_t kTokenData = 0x83;
constexpr uint8_t kTokenRem = 0x8E;
constexpr uint8_t kTokenPrint = 0x95;

extern const BasicKeyword g_standardKeywords[76];   // 0x80-0xCA, then "?" as PRINT
extern const BasicKeyword g_mxKeywords[26];         // 0xD0-0xE9
extern const BasicKeyword g_extendedKeywords[10];

/// The keyword of a token in a table, or nullptr.
const char* BasicKeywordForToken(std::span<const BasicKeyword> table, uint8_t token);
