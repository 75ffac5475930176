/* The quick save header is a C header: this file only has to compile as C. */
#include "lx_quick.h"

int quicksave_headers_c_check(void) { return LX_QS_SCRATCH_SIZE; }
