// The launcher framework's demo: a launcher with five pages in an SDL3 window.
//   zel_launcher_demo [--driver NAME] [--renderer NAME] [--size WxH] [--frames N]
//                     [--shot-frame N] [--screenshot FILE.png] [--page N]
//                     [--theme midnight|ocean|ember] [--prompt] [--status TEXT] [--scale F]
//                     [--set KEY=VALUE]...
// Exit status: 0 after the frames ran or Quit, 10 when Play was accepted, 1 on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo_host.h"

int main(int argc, char **argv) {
  zel_demo::DemoOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    auto take = [&]() -> const char * {
      if (!next) {
        std::fprintf(stderr, "zel_launcher_demo: %s needs a value\n", a.c_str());
        std::exit(1);
      }
      ++i;
      return next;
    };
    if (a == "--driver")
      o.video_driver = take();
    else if (a == "--renderer")
      o.renderer = take();
    else if (a == "--size") {
      if (std::sscanf(take(), "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1) {
        std::fprintf(stderr, "zel_launcher_demo: --size wants WxH\n");
        return 1;
      }
    } else if (a == "--frames")
      o.frames = std::atoi(take());
    else if (a == "--shot-frame")
      o.screenshot_frame = std::atoi(take());
    else if (a == "--screenshot")
      o.screenshot = take();
    else if (a == "--page")
      o.page = std::atoi(take());
    else if (a == "--theme")
      o.theme = take();
    else if (a == "--prompt")
      o.prompt = true;
    else if (a == "--status")
      o.status = take();
    else if (a == "--set") {
      const std::string kv = take();
      const std::size_t eq = kv.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "zel_launcher_demo: --set wants KEY=VALUE\n");
        return 1;
      }
      o.settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (a == "--scale")
      o.font_scale = static_cast<float>(std::atof(take()));
    else {
      std::fprintf(stderr, "zel_launcher_demo: unknown option %s\n", a.c_str());
      return 1;
    }
  }
  const zel_demo::DemoResult r = zel_demo::RunDemo(o);
  if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
  std::printf("driver %s, renderer %s, frames %d, result %d\n", r.driver.c_str(), r.renderer_name.c_str(),
              r.frames_run, r.code);
  if (r.code < 0 || !r.error.empty()) return 1;
  return r.code == 1 ? 10 : 0;
}
