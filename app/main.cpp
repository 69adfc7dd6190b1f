// The editor's entry: everything happens in ProgramMain, on a heap made
// ready for the start-up first.
#include "app/program.h"
#include "platform/core/os_memory.h"

int main(int argc, char** argv) {
  tobra::PrepareHeap();
  return tobra::ProgramMain(argc, argv);
}
