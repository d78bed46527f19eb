// The pelloran program: the window, or with --headless the machine alone.
#include <cstring>

int RunHeadless(int argc, char** argv);
#ifdef PELLORAN_UI
int RunPelloran(int argc, char** argv);
#endif

int main(int argc, char** argv)
{
#ifdef PELLORAN_UI
    if (argc < 2 || std::strcmp(argv[1], "--headless") != 0)
        return RunPelloran(argc, argv);
#endif
    if (argc >= 2 && std::strcmp(argv[1], "--headless") == 0)
        return RunHeadless(argc - 1, argv + 1);
    return RunHeadless(argc, argv);
}
