/*
 * Maps game-version ids to table rows and back, and to each edition's language.
 */
#include "settings_editions.h"

#include "dvh_game_version.h"
#include "dvh_settings.h"

static_assert(static_cast<int>(DVH_GAME_VERSION_COUNT) == static_cast<int>(DVH_EDITION_COUNT),
              "the record keeps one edition language per game-version row");

int dvh_settings_edition_index(const char *id) {
  const dvh_game_version_t *row = dvh_game_version_by_id(id);
  // The row is the pointer's distance from the table's start, so the third entry gives 2.
  return row ? static_cast<int>(row - dvh_game_versions) : -1;
}

const char *dvh_settings_edition_id(int row) {
  // Null also answers the -1 of a failed index lookup.
  return row >= 0 && row < DVH_GAME_VERSION_COUNT ? dvh_game_versions[row].id : nullptr;
}

const char *dvh_settings_edition_language(const char *id) {
  const dvh_game_version_t *row = dvh_game_version_by_id(id);
  return row ? row->language_code : nullptr;
}
