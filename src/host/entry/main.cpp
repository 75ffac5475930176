/*
 * Hands the argument vector to lx_entry_main and returns its exit code.
 */
#include "lx_entry.h"

int main(int argc, char **argv) {
  return lx_entry_main(argc, argv);
}
