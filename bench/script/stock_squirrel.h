// Squirrel 3.1 as it comes from its source, without the project's patches, built as a shared
// library whose own symbols stay hidden beside the patched interpreter: the peer that the script
// bench compares the game's VM with. Only these functions are exported.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct stock_vm;

// A VM with the base, math, string and blob libraries and a print that writes nothing.
stock_vm *stock_open();
void stock_close(stock_vm *vm);
// Compiles `code` and runs it with the root table and the string arguments; true when it ran.
bool stock_run(stock_vm *vm, const char *code, size_t size, const char *const *args, int count);
// Calls the root function `name` with one integer; true when it ran.
bool stock_call(stock_vm *vm, const char *name, int64_t argument);
// Frees the cycles of objects that no one reaches any more (Squirrel's collector never runs unasked).
void stock_collect(stock_vm *vm);
}
