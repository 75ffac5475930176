// Fuzz target: the scrubber over a log or a description, with the facts of a Linux player and
// of one whose folders are written the Windows way. Whatever the text, what leaves is valid
// UTF-8 without control characters other than tab and line feed and has no more lines than the
// text; and as the scrubber works line by line, a line naming a file in the home folder after
// the text still leaves as it does alone, masked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scrub_text.h"
#include "utf8.h"

namespace {

dvh::PrivateFacts LinuxFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kai"};
  facts.computer_names = {"kai-desktop"};
  facts.home_folders = {"/home/kai"};
  facts.install_folders = {"/opt/dravenholt", "/home/kai/.local/share/dravenholt"};
  return facts;
}

dvh::PrivateFacts WindowsFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"Rowan Ash"};
  facts.computer_names = {"ORCHARD"};
  facts.home_folders = {"C:\\Users\\Rowan Ash"};
  facts.install_folders = {"D:\\Games\\Dravenholt"};
  return facts;
}

void Check(std::string_view text, const dvh::PrivateFacts &facts, const std::string &planted,
           std::string_view home) {
  // The planted line alone is masked; the fault would be the scrubber's, not the text's.
  const std::string alone = dvh::ScrubText(planted, facts);
  if (alone.find(home) != std::string::npos) std::abort();
  const std::string out = dvh::ScrubText(std::string(text) + "\n" + planted, facts);
  if (out != alone && (out.size() <= alone.size() ||
                       out.compare(out.size() - alone.size() - 1, std::string::npos, "\n" + alone) != 0))
    std::abort();
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = zel::update::Utf8Size(out, i);
    if (n == 0) std::abort();
    const auto c = static_cast<unsigned char>(out[i]);
    if (n == 1 && (c < 0x20 || c == 0x7f) && c != '\t' && c != '\n') std::abort();
    i += n;
  }
  if (std::count(out.begin(), out.end(), '\n') > std::count(text.begin(), text.end(), '\n') + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const dvh::PrivateFacts linux_facts = LinuxFacts();
  static const dvh::PrivateFacts windows_facts = WindowsFacts();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  Check(text, linux_facts, "saved to /home/kai/Documents/x.sav", "/home/kai");
  Check(text, windows_facts, "saved to C:\\Users\\Rowan Ash\\Documents\\x.sav", "Rowan Ash");
  return 0;
}
