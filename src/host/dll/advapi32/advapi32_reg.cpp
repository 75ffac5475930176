// The registry calls over the run's value store, with the host-answered values.
#include <limits.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "advapi32.h"
#include "gm_memory.h"
#include "lighting_rules.h"
#include "lx_log.h"
#include "readback_rules.h"

namespace {

dvh_reg *s_store = nullptr;
char s_path[1024] = "";
int s_skip_video = 0;
int s_keep_file = 0;  // the file could not be read: this run saves nothing over it
int s_refused = 0;    // the last save was refused and said so: the next refusals are not logged again
a_host_facts_t s_facts = {nullptr, nullptr};

// Direct3D's hardware (HAL) device, {84E63DE0-46AA-11CF-816F-0000C020156E}, in its
// little-endian byte form.
const uint8_t k_hal_guid[16] = {0xE0, 0x3D, 0xE6, 0x84, 0xAA, 0x46, 0xCF, 0x11,
                                0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E};

bool hardware() {
  return s_facts.hardware_renderer && s_facts.hardware_renderer() != 0;
}
bool videos_enabled() {
  return s_facts.videos_enabled && s_facts.videos_enabled() != 0;
}

// A guest string read up to the limit; false when a page is unreadable or no terminator lies
// within the limit. A null address is the empty text.
bool read_name(a_gptr_t at, std::string &out) {
  out.clear();
  if (at.va == 0) return true;
  for (uint32_t i = 0; i < A_NAME_LIMIT; ++i) {
    const char *c = static_cast<const char *>(gm_ptr_checked(at.va + i, 1, 0));
    if (!c) return false;
    if (*c == '\0') return true;
    out += *c;
  }
  return false;
}

bool write_u32(a_gptr_t at, uint32_t value) {
  void *p = gm_ptr_checked(at.va, 4, 1);
  if (!p) return false;
  std::memcpy(p, &value, 4);
  return true;
}

bool read_u32(a_gptr_t at, uint32_t &value) {
  const void *p = gm_ptr_checked(at.va, 4, 0);
  if (!p) return false;
  std::memcpy(&value, p, 4);
  return true;
}

bool is_game_subkey(const std::string &subkey) {
  return strcasecmp(subkey.c_str(), A_GAME_SUBKEY) == 0;
}

struct Answer {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

void dword_answer(Answer &a, uint32_t value) {
  a.type = DVH_REG_DWORD;
  a.bytes = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
             static_cast<uint8_t>(value >> 24)};
}

// The answer to a value read: a host rule where one applies, else the stored value.
bool answer_for(const std::string &name, Answer &a) {
  uint32_t type = 0, size = 0;
  const uint8_t *stored = s_store ? dvh_reg_get(s_store, name.c_str(), &type, &size) : nullptr;
  const char *n = name.c_str();
  if (strcasecmp(n, "Gamma") == 0 && stored && type == DVH_REG_DWORD && size == 4) {
    uint32_t level = 0;
    std::memcpy(&level, stored, 4);
    const uint32_t ruled = engine_gamma_level(level);
    if (ruled != level) {
      dword_answer(a, ruled);
      return true;
    }
  } else if (strcasecmp(n, "D3D GUID") == 0 && hardware()) {
    a.type = DVH_REG_BINARY;
    a.bytes.assign(k_hal_guid, k_hal_guid + 16);
    return true;
  } else if (strcasecmp(n, "Safemode") == 0 && safemode_value_virtual(0)) {
    dword_answer(a, 0);
    return true;
  } else if (strcasecmp(n, "AudioEnable3D") == 0) {
    dword_answer(a, 0);
    return true;
  } else if (strcasecmp(n, "Use D3D") == 0) {
    dword_answer(a, hardware() ? 1 : 0);
    return true;
  } else if (strcasecmp(n, "RenderQuality") == 0 &&
             engine_render_quality_policy(hardware() ? 1 : 0, stored ? 1 : 0) != 0) {
    dword_answer(a, static_cast<uint32_t>(engine_render_quality_policy(1, 0)));
    return true;
  } else if (strcasecmp(n, "Hardware Water") == 0 &&
             hardware_water_policy(hardware() ? 1 : 0, stored ? 1 : 0, 0) == 1) {
    dword_answer(a, 1);
    return true;
  } else if ((strcasecmp(n, "DDrawCertIgnore") == 0 || strcasecmp(n, "UseSubTitles") == 0) && !stored) {
    dword_answer(a, 1);
    return true;
  } else if (strcasecmp(n, "NoVideo") == 0 && (s_skip_video || !videos_enabled())) {
    dword_answer(a, 1);
    return true;
  }
  if (!stored) return false;
  a.type = type;
  a.bytes.assign(stored, stored + size);
  return true;
}

void save() {
  // A file that cannot be saved is said once (until a save succeeds again); the game's call still
  // succeeds and the run goes on.
  if (!s_store || s_path[0] == '\0' || s_keep_file) return;
  char why[PATH_MAX + 160] = "";
  if (dvh_reg_save_why(s_store, s_path, why, sizeof why)) {
    s_refused = 0;
  } else if (!s_refused) {
    s_refused = 1;
    lx_log("Linux REG", "cannot save the registry file %s: %s; the game plays on and the file stays as it was",
           s_path, why[0] ? why : "it could not be written");
  }
}

}  // namespace

extern "C" {

void hle_advapi32_set_host_facts(const a_host_facts_t *facts) {
  s_facts = facts ? *facts : a_host_facts_t{nullptr, nullptr};
}

int hle_advapi32_init(const char *folder, const char *data_drive, const char *installed_directory) {
  hle_advapi32_shutdown();
  if (!folder) return 0;
  const int n = std::snprintf(s_path, sizeof s_path, "%s%s" DVH_REG_FILE_NAME, folder,
                              folder[0] != '\0' && folder[std::strlen(folder) - 1] == '/' ? "" : "/");
  if (n < 0 || static_cast<size_t>(n) >= sizeof s_path) {
    s_path[0] = '\0';
    return 0;
  }
  s_store = dvh_reg_new();
  if (!s_store) return 0;
  int bad = 0;
  char why[160] = "";
  if (dvh_reg_load_why(s_store, s_path, &bad, why, sizeof why) < 0) {
    // The file may hold the player's values: it is kept as it is for the whole run, and the game
    // plays on an empty store (a read that failed part-way left some values in this one).
    s_keep_file = 1;
    dvh_reg_free(s_store);
    s_store = dvh_reg_new();
    if (!s_store) return 0;
    lx_log("Linux REG",
           "cannot read the registry file %s: %s; the game runs on an empty registry and nothing of this run "
           "is saved over the file",
           s_path, why);
  } else if (bad > 0) {
    lx_log("Linux REG",
           "the registry file %s holds %d lines the game could not take (no room for more values, a damaged or "
           "too long line); they stay in the file as they stand",
           s_path, bad);
  }
  uint32_t installed = 0;
  if (!dvh_reg_get_dword(s_store, "Installed", &installed)) dvh_reg_set_dword(s_store, "Installed", 1);
  dvh_reg_set_string(s_store, "Installed Directory", installed_directory ? installed_directory : "");
  dvh_reg_set_string(s_store, "Data Drive", data_drive ? data_drive : "");
  save();
  lx_log("Linux REG", "%d stored values, Installed Directory %s, Data Drive %s", dvh_reg_count(s_store),
         installed_directory ? installed_directory : "", data_drive ? data_drive : "");
  return 1;
}

void hle_advapi32_shutdown(void) {
  dvh_reg_free(s_store);
  s_store = nullptr;
  s_path[0] = '\0';
  s_keep_file = 0;
  s_refused = 0;
}

dvh_reg *hle_advapi32_store(void) {
  return s_store;
}

void guest_skip_video(int flag) {
  s_skip_video = flag ? 1 : 0;
}

uint32_t a_reg_open_key(uint32_t key, a_gptr_t subkey, uint32_t, uint32_t, a_gptr_t result) {
  std::string text;
  if (key != A_HKEY_LOCAL_MACHINE || subkey.va == 0 || !read_name(subkey, text) || !is_game_subkey(text))
    return A_ERROR_FILE_NOT_FOUND;
  write_u32(result, A_GAME_KEY);
  return A_ERROR_SUCCESS;
}

uint32_t a_reg_create_key(uint32_t key, a_gptr_t subkey, a_gptr_t result) {
  std::string text;
  if (key != A_HKEY_LOCAL_MACHINE || subkey.va == 0 || !read_name(subkey, text) || !is_game_subkey(text))
    return A_ERROR_ACCESS_DENIED;
  write_u32(result, A_GAME_KEY);
  return A_ERROR_SUCCESS;
}

uint32_t a_reg_close_key(uint32_t key) {
  return key == A_GAME_KEY ? A_ERROR_SUCCESS : A_ERROR_INVALID_PARAMETER;
}

uint32_t a_reg_query_value(uint32_t key, a_gptr_t name, a_gptr_t, a_gptr_t type_out, a_gptr_t data,
                           a_gptr_t size_inout) {
  if (key != A_GAME_KEY) return A_ERROR_INVALID_PARAMETER;
  std::string text;
  if (!read_name(name, text)) return A_ERROR_INVALID_PARAMETER;
  Answer answer;
  if (!answer_for(text, answer)) return A_ERROR_FILE_NOT_FOUND;
  if (type_out.va != 0 && !write_u32(type_out, answer.type)) return A_ERROR_INVALID_PARAMETER;
  const uint32_t size = static_cast<uint32_t>(answer.bytes.size());
  if (size_inout.va == 0) return data.va != 0 ? A_ERROR_INVALID_PARAMETER : A_ERROR_SUCCESS;
  uint32_t capacity = 0;
  if (!read_u32(size_inout, capacity)) return A_ERROR_INVALID_PARAMETER;
  if (data.va != 0) {
    if (capacity < size) {
      if (!write_u32(size_inout, size)) return A_ERROR_INVALID_PARAMETER;
      return A_ERROR_MORE_DATA;
    }
    if (size > 0) {
      void *out = gm_ptr_checked(data.va, size, 1);
      if (!out) return A_ERROR_INVALID_PARAMETER;
      std::memcpy(out, answer.bytes.data(), size);
    }
  }
  if (!write_u32(size_inout, size)) return A_ERROR_INVALID_PARAMETER;
  return A_ERROR_SUCCESS;
}

uint32_t a_reg_set_value(uint32_t key, a_gptr_t name, uint32_t, uint32_t type, a_gptr_t data, uint32_t size) {
  if (key != A_GAME_KEY) return A_ERROR_ACCESS_DENIED;
  std::string text;
  if (!read_name(name, text)) return A_ERROR_INVALID_PARAMETER;
  // The host decides Safemode; what the game writes there is dropped.
  if (strcasecmp(text.c_str(), "Safemode") == 0) return A_ERROR_SUCCESS;
  const void *bytes = nullptr;
  if (size > 0) {
    bytes = data.va != 0 ? gm_ptr_checked(data.va, size, 0) : nullptr;
    // Unreadable data is an error, not a silent success that stores nothing.
    if (!bytes) return A_ERROR_INVALID_PARAMETER;
  }
  if (!s_store || !dvh_reg_set(s_store, text.c_str(), type, bytes, size)) return A_ERROR_INVALID_PARAMETER;
  save();
  return A_ERROR_SUCCESS;
}

uint32_t a_reg_delete_value(uint32_t key, a_gptr_t name) {
  if (key != A_GAME_KEY) return A_ERROR_ACCESS_DENIED;
  std::string text;
  if (!read_name(name, text)) return A_ERROR_INVALID_PARAMETER;
  if (!s_store || !dvh_reg_delete(s_store, text.c_str())) return A_ERROR_FILE_NOT_FOUND;
  save();
  return A_ERROR_SUCCESS;
}

}  // extern "C"
