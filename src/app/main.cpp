/*
 * Hands the process arguments to RunProgram and returns its exit code.
 */
#include "app/program_entry.h"

int main(int argc, char** argv) { return drev::engine::RunProgram(argc, argv); }
