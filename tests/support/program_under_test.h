// The whole windowed program for a test: started on a settings folder of its own with the
// start-up boxes answered, then closed with the folder removed. Window tests only.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"

class ProgramUnderTest {
public:
    using BoxAnswer = std::function<void(const std::string& title, const std::string& text)>;

    ProgramUnderTest() = default;
    /// Starts at once (see Start).
    explicit ProgramUnderTest(const std::string& name) { Start(name); }
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;
    ~ProgramUnderTest() { Close(); }

    /// Makes an empty settings folder named after `name` and the process, and starts the program
    /// on it; `showBox` takes every box (by default they are answered silently). window stays
    /// null when the start fails.
    void Start(const std::string& name, BoxAnswer showBox = [](const std::string&, const std::string&) {})
    {
        config = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
        std::filesystem::remove_all(config);
        std::filesystem::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.string().c_str(), 1);
        g_uiQuestions = UiQuestions{};
        g_uiQuestions.showBox = std::move(showBox);
        window = StartProgram({});
    }

    /// Closes the program, forgets the test's answers and removes the settings folder.
    void Close()
    {
        delete window;
        window = nullptr;
        g_uiQuestions = UiQuestions{};
        if (!config.empty())
            std::filesystem::remove_all(config);
        config.clear();
    }

    std::filesystem::path config;
    MainWindow* window = nullptr;
};
