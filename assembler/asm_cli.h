// A command-line front for the assembler, used by tests and benchmarks: assembles one source
// file into a fresh 64 KB image with a chosen RAM top and writes the assembled range.
#pragma once

/// asm_cli [-r RAMTOP] [-l LISTING] [-i IMAGE] [-q] SOURCE OUTPUT
/// Exit status 0 after a build without error, 1 after errors (nothing is written then: the
/// files of the last good build stay), 2 on bad usage or files (the listing among them). An
/// output, listing or image that is the same file as the source, as a file the build INCLUDEs
/// or INCBINs, or as another of the three (by any name, links followed) is refused with 2
/// before anything is written, naming both.
int RunAssemblerCli(int argc, char** argv);
