// The text form of world facts, as the worlds cache and the listing record store them, and the
// block text of the worlds cache. Damaged text never fails loudly: it reads as invalid.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "world_facts.h"

namespace dvh {

// The head line of the worlds cache.
inline constexpr const char *kWorldsCacheHead = "level-check 11";

// Lines "key value"; bytes below 0x20 and "|" in a value become blanks.
std::string WorldFactsText(const WorldFacts &facts);
// Replaces `facts` by what the text holds; true when it is a valid text form (a "flags" line
// and no bad line).
bool ReadWorldFacts(std::string_view text, WorldFacts &facts);
// The worlds cache: its head, then "world " and the key before each entry's text form.
std::string WorldsCacheText(const std::vector<std::pair<std::string, WorldFacts>> &entries);
// The entries of a worlds cache text by key; a text of another head gives none, and a damaged
// block is dropped alone.
std::map<std::string, WorldFacts> ReadWorldsCache(std::string_view text);

}  // namespace dvh
