#include "media/load_file.h"

std::string g_currentFilePath;
std::string g_lastLoadedPath;
std::string g_loadStatusText;

// Until the loaders arrive a file is taken as one of the types that do nothing.
int LoadFile(const std::string& path)
{
    g_currentFilePath = path;
    return 0;
}

int LoadBasicText(const std::string& text)
{
    (void)text;
    return 0;
}

std::string LastLoadedPath() { return g_lastLoadedPath; }

std::string LoadStatusText() { return g_loadStatusText; }
