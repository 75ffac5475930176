// Linked into every program of a leak-checked build: dlclose leaves each library mapped, so that
// the leak report at exit can still name the library of every frame (frames of an unloaded
// library have no name) and lsan.supp can suppress by library. SDL, the Vulkan loader and Mesa
// load and unload their back ends and drivers at run time.
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
