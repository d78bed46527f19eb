// A command-line front for the assembler, used by tests and benchmarks: assembles one source
// file into a fresh 64 KB image with a chosen RAM top and writes the assembled range.
#pragma once

/// asm_cli [-r RAMTOP] [-l LISTING] [-i IMAGE] [-q] SOURCE OUTPUT
/// Exit status 0 after a build without error, 1 after errors (nothing is written then: the
/// files of the last good build stay), 2 on bad usage or files (the listing among them).
int RunAssemblerCli(int argc, char** argv);
