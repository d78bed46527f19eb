// The assembler's command-line driver (see assembler/asm_cli.h).
#include "assembler/asm_cli.h"

int main(int argc, char** argv)
{
    return RunAssemblerCli(argc, argv);
}
