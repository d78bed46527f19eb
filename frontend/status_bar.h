// The texts of the main window's four status-bar parts.
#pragma once

#include <cstdint>
#include <string>

constexpr int kStatusPartEdges[4] = {115, 260, 365, 1029};   // right edges, pixels

/// " Aquarius I 16K RAM": model and RAM expansion.
std::string StatusModelText();
/// " Frames Per Second: 50  "
std::string StatusFramesText(uint32_t frames);
/// " Speed: 100%": twice the frames under PAL, frames x 1.666 + 1 otherwise.
std::string StatusSpeedText(uint32_t frames);
