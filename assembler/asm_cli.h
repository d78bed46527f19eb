// A command-line front for the assembler, used by tests and benchmarks: assembles one source
// file into a fresh 64 KB image with a chosen RAM top and writes the assembled range.
#pragma once

/// asm_cli [-r RAMTOP] [-l LISTING] [-i IMAGE] [-q] SOURCE OUTPUT
/// Exit status 0 after a build without error, 1 after errors, 2 on bad usage or files.
int RunAssemblerCli(int argc, char** argv);
