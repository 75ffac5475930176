// Opens each third-party library once for real, so that a broken install or a wrong version
// shows here rather than deep inside a subsystem.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <squirrel.h>
#include <vulkan/vulkan.h>
#include <zip.h>

extern "C" {
#include <7z.h>
#include <7zAlloc.h>
#include <7zCrc.h>
#include <7zFile.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Puts each library through one small real job, from start-up to clean-up, and checks a result
// that only a working library gives: lit pixels, a Vulkan 1.2 device, script output, archive
// names, decoded bytes. The tests are independent; the two that use SDL each start it and quit it
// themselves. The archive tests read small fixtures from the folder that DEPS_FIXTURES names, and
// the others make their input in the code. Failures that would make later calls pointless are
// ASSERTs, which leave the test at once, while plain result checks are EXPECTs.
TEST(Deps, SdlOffscreenWindowDrawsAnImGuiFrame) {
  ASSERT_TRUE(SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen"));
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("smoke", 320, 200, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer *renderer = SDL_CreateRenderer(window, "software");
  ASSERT_NE(renderer, nullptr) << SDL_GetError();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  // With no ini file name, ImGui neither reads nor writes its layout in the working folder, so no
  // earlier run can move the window.
  ImGui::GetIO().IniFilename = nullptr;
  ASSERT_TRUE(ImGui_ImplSDL3_InitForSDLRenderer(window, renderer));
  ASSERT_TRUE(ImGui_ImplSDLRenderer3_Init(renderer));
  // Both backends go before ImGui::NewFrame, which needs the display size that the SDL3 backend
  // puts into the IO.
  ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(320, 200));
  ImGui::Begin("smoke");
  ImGui::Button("Play", ImVec2(200, 100));
  ImGui::End();
  ImGui::Render();
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);

  // The button's face must have reached the pixels: not every pixel is the clear colour.
  SDL_Surface *shot = SDL_RenderReadPixels(renderer, nullptr);
  ASSERT_NE(shot, nullptr) << SDL_GetError();
  // The surface read back has whatever format the renderer uses; RGBA32 fixes the byte order in
  // memory as R, G, B, A for the loop below.
  SDL_Surface *rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(rgba, nullptr);
  const auto *px = static_cast<const Uint8 *>(rgba->pixels);
  int lit = 0;
  for (int y = 0; y < rgba->h; ++y)
    for (int x = 0; x < rgba->w; ++x) {
      // Rows are pitch bytes apart, which may exceed width * 4. With a pitch of 1280, pixel (10,
      // 2) starts at 2 * 1280 + 10 * 4 = 2600.
      const Uint8 *p = px + y * rgba->pitch + x * 4;
      // Alpha is left out: the clear colour is opaque, so counting it would make every pixel lit.
      lit += (p[0] | p[1] | p[2]) != 0;
    }
  EXPECT_GT(lit, 1000) << "lit pixels " << lit;
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(shot);

  // The backends shut down while the ImGui context and the renderer they use still exist.
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

TEST(Deps, VulkanInstanceThroughSdlLoader) {
  ASSERT_TRUE(SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen"));
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  ASSERT_TRUE(SDL_Vulkan_LoadLibrary(nullptr)) << SDL_GetError();
  auto get_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  ASSERT_NE(get_proc, nullptr);
  // vkCreateInstance is one of the few functions that can be looked up without an instance; those
  // below need the instance.
  auto create = reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance"));
  ASSERT_NE(create, nullptr);

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(create(&info, nullptr, &instance), VK_SUCCESS);

  auto enumerate =
      reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get_proc(instance, "vkEnumeratePhysicalDevices"));
  auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      get_proc(instance, "vkGetPhysicalDeviceProperties"));
  uint32_t count = 0;
  ASSERT_EQ(enumerate(instance, &count, nullptr), VK_SUCCESS);
  ASSERT_GE(count, 1u);
  VkPhysicalDevice device = VK_NULL_HANDLE;
  // Room for one device is enough. With several present this call returns VK_INCOMPLETE, which is
  // no failure here, so its result is not compared.
  count = 1;
  enumerate(instance, &count, &device);
  VkPhysicalDeviceProperties props{};
  properties(device, &props);
  // A device may support less than the instance asked for, so its own version counts: 1.3 gives 3
  // and passes, 1.1 gives 1 and fails.
  EXPECT_GE(VK_API_VERSION_MINOR(props.apiVersion), 2u) << props.deviceName;

  // Must come before the library is unloaded, since the function pointer leads into it.
  reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"))(instance, nullptr);
  SDL_Vulkan_UnloadLibrary();
  SDL_Quit();
}

std::string g_squirrel_out;
// Serves as both the print and the error function of the VM, so an error message would also land
// in the compared text. Each call adds at most 255 characters; vsnprintf cuts the rest.
[[gnu::format(printf, 2, 3)]] void squirrel_print(HSQUIRRELVM, const SQChar *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_squirrel_out += line;
}

TEST(Deps, SquirrelRunsOneLine) {
  HSQUIRRELVM vm = sq_open(1024);
  ASSERT_NE(vm, nullptr);
  sq_setprintfunc(vm, squirrel_print, squirrel_print);
  const char *code = "print(6 * 7);";
  sq_pushroottable(vm);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm, code, SQInteger(std::strlen(code)), "smoke", SQTrue)));
  // Compiling left the closure on the stack. This root table becomes its "this", the single
  // argument counted by sq_call, and is where the script finds print.
  sq_pushroottable(vm);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue)));
  EXPECT_EQ(g_squirrel_out, "42");
  sq_close(vm);
}

TEST(Deps, LzmaSdkOpensA7zArchive) {
  // The SDK checks archive headers by CRC, so its table must be filled before the open.
  CrcGenerateTable();
  CFileInStream file;
  ASSERT_EQ(InFile_Open(&file.file, DEPS_FIXTURES "/smoke.7z"), 0);
  FileInStream_CreateVTable(&file);
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  Byte buffer[1 << 14];
  // The look-ahead stream reads through this buffer from the file stream; both are set before
  // LookToRead2_INIT resets its position.
  look.buf = buffer;
  look.bufSize = sizeof buffer;
  look.realStream = &file.vt;
  LookToRead2_INIT(&look);

  ISzAlloc alloc = {SzAlloc, SzFree};
  CSzArEx db;
  SzArEx_Init(&db);
  ASSERT_EQ(SzArEx_Open(&db, &look.vt, &alloc, &alloc), SZ_OK);
  std::set<std::string> names;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (SzArEx_IsDir(&db, i)) continue;
    UInt16 name[256];
    // With a null buffer the call only returns the length in UTF-16 units, the ending zero
    // included: 6 for "a.txt".
    size_t len = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    ASSERT_LE(len, 256u);
    SzArEx_GetFileNameUtf16(&db, i, name);
    std::string ascii;
    // Stops before the ending zero; the narrowing cast suits only ASCII names like the fixture's.
    for (size_t k = 0; k + 1 < len; ++k) ascii += char(name[k]);
    names.insert(ascii);
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub/b.txt"}));

  // Decode the first file's block and compare the bytes.
  UInt32 block = 0xFFFFFFFF;
  Byte *out = nullptr;
  size_t out_size = 0, offset = 0, size = 0;
  UInt32 index = 0;
  while (SzArEx_IsDir(&db, index)) ++index;
  // A block number matching no block, with a null buffer, makes the call decode and allocate. The
  // buffer receives the whole block, which may hold several files; offset and size locate this
  // one.
  ASSERT_EQ(SzArEx_Extract(&db, &look.vt, index, &block, &out, &out_size, &offset, &size, &alloc, &alloc),
            SZ_OK);
  std::string text(reinterpret_cast<char *>(out + offset), size);
  // Either text is accepted, as the archive's order decides which file comes first.
  EXPECT_TRUE(text == "hello archive\n" || text == "second file\n") << text;
  ISzAlloc_Free(&alloc, out);
  SzArEx_Free(&db, &alloc);
  File_Close(&file.file);
}

TEST(Deps, LibzipListsAZipArchive) {
  int error = 0;
  zip_t *archive = zip_open(DEPS_FIXTURES "/smoke.zip", ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << "zip error " << error;
  std::set<std::string> names;
  // Names are copied into the set, so they do not depend on the archive staying open.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.insert(zip_get_name(archive, i, 0));
  EXPECT_TRUE(names.count("a.txt") && names.count("sub/b.txt")) << names.size();
  zip_close(archive);
}

}  // namespace

// The header-only libraries: nanosvg parses and rasterises, stb writes and reads a PNG.
#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>
#include <nanosvgrast.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

#include <vector>

namespace {

TEST(Deps, NanosvgRasterisesAndStbRoundTripsAPng) {
  // A writable array, because nsvgParse changes the text while parsing.
  char svg[] =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
      "<rect x='0' y='0' width='8' height='16' fill='#ff0000'/></svg>";
  NSVGimage *image = nsvgParse(svg, "px", 96.0f);
  ASSERT_NE(image, nullptr);
  EXPECT_FLOAT_EQ(image->width, 16.0f);
  std::vector<unsigned char> pixels(16 * 16 * 4);
  NSVGrasterizer *rast = nsvgCreateRasterizer();
  nsvgRasterize(rast, image, 0, 0, 1.0f, pixels.data(), 16, 16, 16 * 4);
  EXPECT_EQ(pixels[0], 255);                    // left half red
  // Row 8, column 12: (8 * 16 + 12) * 4 + 3 = 563, the alpha byte.
  EXPECT_EQ(pixels[(8 * 16 + 12) * 4 + 3], 0);  // right half empty
  nsvgDeleteRasterizer(rast);
  nsvgDelete(image);

  int length = 0;
  unsigned char *png = stbi_write_png_to_mem(pixels.data(), 16 * 4, 16, 16, 4, &length);
  ASSERT_NE(png, nullptr);
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels gives 16 * 16 * 4 = 1024 bytes, the size compared below; PNG is
  // lossless, so they must match exactly.
  unsigned char *back = stbi_load_from_memory(png, length, &w, &h, &n, 4);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(0, std::memcmp(back, pixels.data(), pixels.size()));
  stbi_image_free(back);
  STBIW_FREE(png);
}

}  // namespace
