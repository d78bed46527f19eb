// A host that records what the core asked of it.
#pragma once

#include <string>
#include <vector>

#include "machine/host.h"

struct RecordingHost : HostInterface {
    struct Box { std::string title, text; };
    std::vector<Box> boxes;
    std::vector<std::string> calls;   // "pause", "show", "resume", ... in order

    void ShowMessage(const char* title, const char* text) override
    {
        boxes.push_back({title, text});
        calls.push_back("show");
    }
    void PauseSound() override { calls.push_back("pause"); }
    void ResumeSound() override { calls.push_back("resume"); }

    RecordingHost() { SetHost(this); }
    ~RecordingHost() override { SetHost(nullptr); }
};
