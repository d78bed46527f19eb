/*
 * Formats the status-bar texts from the live options and a frame count passed in by the caller,
 * keeping no state between calls.
 */
#include "frontend/status_bar.h"

#include <cstdio>

#include "base/options.h"

static const char* const kModelNames[2] = {"Aquarius I", "Aquarius II"};
static const char* const kRamNames[6] = {"0K RAM", "4K RAM", "16K RAM", "32K RAM", "64K RAM", "Cart"};

std::string StatusModelText()
{
    char text[64];
    // An option value past its table shows the first entry, so neither array is read out of
    // bounds.
    std::snprintf(text, sizeof text, " %s %s", kModelNames[opt_model < 2 ? opt_model : 0],
                  kRamNames[opt_model_type < 6 ? opt_model_type : 0]);
    return text;
}

std::string StatusFramesText(uint32_t frames)
{
    char text[64];
    std::snprintf(text, sizeof text, " Frames Per Second: %d  ", static_cast<int>(frames));
    return text;
}

std::string StatusSpeedText(uint32_t frames)
{
    // The cast truncates: 60 NTSC frames give 99.96 + 1 = 100.96, shown as 100; without the added
    // 1 it would be 99. Zero frames show 1 there, but 0 under PAL.
    const int speed = opt_timing_type == 1 ? static_cast<int>(frames * 2)
                                           : static_cast<int>(static_cast<double>(frames) * 1.666 + 1.0);
    char text[64];
    std::snprintf(text, sizeof text, " Speed: %d%%", speed);
    return text;
}
