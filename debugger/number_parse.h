// The number parsers of every debugging dialog: '#' or '$' starts hexadecimal, otherwise
// decimal. 0x10000 is the failure value, so a caller with a 16-bit limit refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kNotANumber = 0x10000;

/// An unsigned number; more digits than 32 bits hold saturate at 0xFFFFFFFF.
uint32_t ParseAddressText(std::string_view text);

/// As ParseAddressText, but decimal text may start with a sign and is read as a signed 32-bit
/// number (returned as its bit pattern, saturating at the int32 range); a first character that
/// is neither sign nor digit gives 0.
uint32_t ParseValueText(std::string_view text);

/// The text without its whitespace characters.
std::string RemoveWhitespace(std::string_view text);
