/* A stand-in AppImage: it writes its arguments and its environment, one a line, to the file
   named after itself with ".ran" added, and exits. The test marks its ELF header as type 2. */
#include <stdio.h>
#include <string.h>

extern char **environ;

int main(int argc, char **argv) {
  char path[4096];
  snprintf(path, sizeof path, "%s.ran", argv[0]);
  FILE *out = fopen(path, "w");
  if (!out) return 1;
  for (int i = 1; i < argc; ++i) fprintf(out, "arg %s\n", argv[i]);
  for (char **e = environ; *e; ++e) fprintf(out, "env %s\n", *e);
  fclose(out);
  return 0;
}
