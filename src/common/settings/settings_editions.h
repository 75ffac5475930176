// The settings file's view of the game-version table.
#pragma once

// Row index (0..3, in table order) of a game-version id in any case; -1 when unknown or null.
int dvh_settings_edition_index(const char *id);
// The id of a row as the table spells it; null out of range.
const char *dvh_settings_edition_id(int row);
// The edition's own language code; null when the id is unknown.
const char *dvh_settings_edition_language(const char *id);
