// The console program `tarnwick`: one command per run.
#include "cli/run.h"

int main(int argc, char** argv) { return tw::cli::main(argc, argv); }
