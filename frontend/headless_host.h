// The host of the headless program: boxes go to the standard error stream; everything else
// is the do-nothing default, since the core does its own work whichever host is installed.
#pragma once

#include <cstdio>

#include "base/host.h"

class HeadlessHost final : public HostInterface {
public:
    void ShowMessage(const char* title, const char* text) override { std::fprintf(stderr, "%s: %s\n", title, text); }
};
