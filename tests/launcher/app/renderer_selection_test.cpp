/*
 * Feeds scripted driver outcomes to SelectLauncherRenderer and checks the drivers it tries, the
 * releases it asks for and the exact log lines and failure text that follow. The helper Select
 * supplies the callbacks: an attempt that looks its result up in a map, a release that counts, and
 * a report of the current driver. No real renderer is created, so a case is fully described by its
 * table row. An empty driver name stands for the accelerated attempt.
 */
#include "renderer_selection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using dvh::RendererFailure;
using dvh::RendererStage;

// Runs a selection where `fails` maps a driver name to the failure its attempt gives; `current`
// is what the host reports after the working attempt.
struct Selected {
  dvh::RendererSelection selection;
  std::vector<std::string> tried;
  // Across the cases below this equals the number of failed attempts; a working attempt is not
  // released.
  int releases = 0;
};

Selected Select(const std::string &request, const std::map<std::string, RendererFailure> &fails,
           const std::string &current) {
  Selected r;
  r.selection = dvh::SelectLauncherRenderer(
      request, false,
      [&](const std::string &driver) -> std::optional<RendererFailure> {
        // Recorded before the lookup, so failing attempts are listed too.
        r.tried.push_back(driver);
        auto it = fails.find(driver);
        // A driver missing from the map works: nullopt means no failure.
        if (it == fails.end()) return std::nullopt;
        return it->second;
      },
      [&] { ++r.releases; }, [&] { return current; });
  return r;
}

TEST(RendererSelection, OrderAndLinesForEachCase) {
  const RendererFailure frame{RendererStage::FirstFrame, "present: lost"};
  const RendererFailure create{RendererStage::Create, "renderer: no driver"};
  struct Case {
    const char *what;
    std::string request;
    std::map<std::string, RendererFailure> fails;
    std::string current;
    std::vector<std::string> tried;
    std::string request_line, result_line, failure_text;
    int releases;
  };
  // In the second row the empty name fails at its first frame, is released once, and software then
  // works, giving fallback=1 with a reason. In the third row the first attempt works but the host
  // reports software, so fallback=1 stands without a reason.
  const Case cases[] = {
      {"auto works at once", "auto", {}, "opengl", {""},
       "startup: renderer requested=auto order=accelerated,software",
       "startup: renderer effective=opengl fallback=0", "", 0},
      {"auto falls back at the test frame", "auto", {{"", frame}}, "software", {"", "software"},
       "startup: renderer requested=auto order=accelerated,software",
       "startup: renderer effective=software fallback=1 fallback_reason=accelerated_first_frame",
       "accelerated: present: lost", 1},
      {"SDL's own choice is software", "auto", {}, "software", {""},
       "startup: renderer requested=auto order=accelerated,software",
       "startup: renderer effective=software fallback=1", "", 0},
      {"software fails", "software", {{"software", create}}, "", {"software"},
       "startup: renderer requested=software order=software", "startup: renderer effective=none",
       "software: renderer: no driver", 1},
      {"direct3d11 without Direct3D 11 is auto", "direct3d11", {}, "opengl", {""},
       "startup: renderer requested=direct3d11 order=accelerated,software",
       "startup: renderer effective=opengl fallback=0", "", 0},
      {"Software in capitals is not the software request", "Software", {}, "opengl", {""},
       "startup: renderer requested=Software order=accelerated,software",
       "startup: renderer effective=opengl fallback=0", "", 0},
      {"both fail", "auto", {{"", frame}, {"software", create}}, "", {"", "software"},
       "startup: renderer requested=auto order=accelerated,software", "startup: renderer effective=none",
       "accelerated: present: lost\nsoftware: renderer: no driver", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Selected r = Select(c.request, c.fails, c.current);
    EXPECT_EQ(r.tried, c.tried);
    EXPECT_EQ(r.releases, c.releases);
    // The flag has to match the false that Select passes, or the line would describe another order
    // than the one tried.
    EXPECT_EQ(dvh::RendererRequestLine(c.request, false), c.request_line);
    EXPECT_EQ(dvh::RendererResultLine(r.selection), c.result_line);
    EXPECT_EQ(dvh::RendererFailureText(r.selection), c.failure_text);
    // Derived from the expected line, so the table needs no separate column for success.
    EXPECT_EQ(r.selection.ok, c.result_line != "startup: renderer effective=none");
  }
}

TEST(RendererSelection, AttemptAndTryingLinesNameTheStage) {
  EXPECT_EQ(dvh::RendererTryingLine(""), "startup: renderer trying=accelerated");
  EXPECT_EQ(dvh::RendererAttemptLine({"software", std::nullopt}), "startup: renderer attempt=software result=ok");
  EXPECT_EQ(dvh::RendererAttemptLine({"", RendererFailure{RendererStage::FirstFrame, "present: x"}}),
            "startup: renderer attempt=accelerated result=failed stage=first_frame reason=present: x");
  // The value 9 lies outside the named stages and checks that the function still returns a word.
  EXPECT_STREQ(dvh::RendererStageWord(static_cast<RendererStage>(9)), "unknown");
  // With the flag true, an explicit direct3d11 request gets no software fallback, while auto tries
  // direct3d11 first and then software.
  EXPECT_EQ(dvh::LauncherRendererOrder(true, "direct3d11"), std::vector<std::string>{"direct3d11"});
  EXPECT_EQ(dvh::LauncherRendererOrder(true, "auto"), (std::vector<std::string>{"direct3d11", "software"}));
}

}  // namespace
