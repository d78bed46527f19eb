// The one recording host of the tests: it keeps what the core asked of the host, and it
// installs itself for its lifetime. HookRecorder does the same for the machine's hook record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/host.h"
#include "machine/machine_hooks.h"

struct RecordingHost : HostInterface {
    struct Box {
        std::string title, text;
    };
    std::vector<Box> boxes;
    std::vector<std::string> messages;   // "title|text", in order
    std::vector<std::string> calls;      // "pause", "show", "resume", "display", ... in order
    int frames = 0;
    int joystickPolls = 0;
    std::map<ToolWindow, int> refreshes;
    std::vector<ToolWindow> shown;
    std::map<uint32_t, bool> commands;   // the last state each command was set to
    size_t soundSlots = 0;
    std::vector<uint8_t> soundBytes;     // every slot handed over, in order (when keepSound)
    size_t soundByteCount = 0;
    bool keepSound = false;

    RecordingHost() { SetHost(this); }
    ~RecordingHost() override { SetHost(nullptr); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    void PresentFrame() override { ++frames; }
    void ShowMessage(const char* title, const char* text) override
    {
        boxes.push_back({title, text});
        messages.push_back(std::string(title) + "|" + text);
        calls.push_back("show");
    }
    void PauseSound() override { calls.push_back("pause"); }
    void ResumeSound() override { calls.push_back("resume"); }
    void PollJoystick() override { ++joystickPolls; }
    void RefreshToolWindow(ToolWindow window) override { ++refreshes[window]; }
    void ShowToolWindow(ToolWindow window) override { shown.push_back(window); }
    void SetCommandEnabled(uint32_t id, bool enabled) override { commands[id] = enabled; }
    void TakeSoundSamples(const uint8_t* bytes, size_t count) override
    {
        ++soundSlots;
        soundByteCount += count;
        if (keepSound)
            soundBytes.insert(soundBytes.end(), bytes, bytes + count);
    }
    void InitDisplay() override { calls.push_back("display"); }

    int Refreshes(ToolWindow window) const
    {
        const auto it = refreshes.find(window);
        return it == refreshes.end() ? 0 : it->second;
    }
};

/// Counts the machine's hook calls while it lives; the hooks are as before afterwards.
/// The tape input reads `tapeBit`; port-log lines are kept.
struct HookRecorder {
    static inline int breakpointChecks = 0;
    static inline int traceLines = 0;
    static inline int tapeStarts = 0;
    static inline int tapeSamples = 0;
    static inline uint8_t tapeBit = 0;
    static inline std::vector<std::pair<uint8_t, uint8_t>> portLog;

    HookRecorder() : m_saved(g_machineHooks)
    {
        breakpointChecks = traceLines = tapeStarts = tapeSamples = 0;
        tapeBit = 0;
        portLog.clear();
        g_machineHooks.checkBreakpoints = [] { ++breakpointChecks; };
        g_machineHooks.writeTraceLog = [] { ++traceLines; };
        g_machineHooks.logPortAccess = [](uint8_t kind, uint8_t value) { portLog.emplace_back(kind, value); };
        g_machineHooks.startTapePlayback = [] { ++tapeStarts; };
        g_machineHooks.tapeSample = [] { ++tapeSamples; };
        g_machineHooks.readTapeBit = [](uint64_t) { return tapeBit; };
    }
    ~HookRecorder() { g_machineHooks = m_saved; }
    HookRecorder(const HookRecorder&) = delete;
    HookRecorder& operator=(const HookRecorder&) = delete;

private:
    MachineHooks m_saved;
};
