#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("Pelloran 1.39: core built; the machine does not run headless yet.\n");
    return 0;
}
