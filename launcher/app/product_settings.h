// The names and addresses the launcher credits and links to: product settings that the packager
// fills. Empty here; an empty entry leaves out what it would credit or open.
#pragma once

namespace dvh::product {

inline constexpr const char *kAuthorCredit = "";        // the header's credit of the port's author
inline constexpr const char *kAuthorUrl = "";           // the author's page
inline constexpr const char *kSponsorUrl = "";          // the sponsoring page (no sponsor button without it)
inline constexpr const char *kPortRepository = "";      // the project page, without its scheme
inline constexpr const char *kCreditSentence = "";      // the About page's sentence on the author and the recompiler
inline constexpr const char *kSourcePreservation = "";  // the group credited for preserving the game's sources

}  // namespace dvh::product
