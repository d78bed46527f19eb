// The questions the window puts to the user. Each is the real box or dialog unless a test
// answers it instead.
#pragma once

#include <functional>
#include <string>

struct UiQuestions {
    /// Shows an error or message box; null: the real modal box.
    std::function<void(const std::string& title, const std::string& text)> showBox;
    /// The quit question; null: the real "Exit" box. true: Yes.
    std::function<bool()> askQuit;
    /// A save-file name ("" for Cancel); null: the real file dialog.
    std::function<std::string(const std::string& title, const std::string& filter)> askSaveFile;
    /// An existing file to open ("" for Cancel); null: the real file dialog.
    std::function<std::string(const std::string& title, const std::string& filter)> askOpenFile;
};
extern UiQuestions g_uiQuestions;
