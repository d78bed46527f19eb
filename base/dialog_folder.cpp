#include "base/dialog_folder.h"

#include <filesystem>
#include <system_error>

namespace {
std::string s_folder;
}

void NoteFileDialogChoice(const std::string& chosenPath)
{
    if (chosenPath.empty())
        return;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(chosenPath, ec);
    s_folder = (ec ? std::filesystem::path(chosenPath) : absolute).parent_path().string();
}

const std::string& LastFileDialogFolder() { return s_folder; }

void ForgetFileDialogFolder() { s_folder.clear(); }
