// The editor's entry: everything happens in ProgramMain.
#include "app/program.h"

int main(int argc, char** argv) { return tobra::ProgramMain(argc, argv); }
