// SDL 3.2 has no PNG loader: the icon is decoded with stb_image.
#include "dvh_app_identity.h"

#include <SDL3/SDL.h>

#include <cstring>

#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

void dvh_app_identity_apply(const char *version) {
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_NAME_STRING, "Quillane Voze: Dravenholt");
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_IDENTIFIER_STRING, DVH_APP_IDENTIFIER);
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_TYPE_STRING, "game");
  // A null or empty version leaves the property unset instead of storing an empty text.
  if (version && version[0]) SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_VERSION_STRING, version);
}

SDL_Surface *dvh_app_icon_load(void) {
  int width = 0, height = 0, channels = 0;
  // The last argument asks for four channels whatever the PNG holds, so each decoded pixel is 4
  // bytes; channels receives the file's own count.
  stbi_uc *rgba = stbi_load_from_memory(dvh_app_icon_png, static_cast<int>(dvh_app_icon_png_size), &width,
                                        &height, &channels, 4);
  if (!rgba) {
    SDL_SetError("window icon: %s", stbi_failure_reason());
    return nullptr;
  }
  SDL_Surface *surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    // Rows are copied one by one because the surface's pitch may be larger than width * 4; a
    // 33-pixel row holds 132 bytes.
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<unsigned char *>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                  rgba + static_cast<size_t>(y) * row, row);
  }
  stbi_image_free(rgba);
  return surface;
}

int32_t dvh_app_icon_apply(SDL_Window *window) {
  if (!window) return 0;
  SDL_Surface *icon = dvh_app_icon_load();
  if (!icon) return 0;
  const bool set = SDL_SetWindowIcon(window, icon);
  // SDL keeps its own copy of the icon, so this surface is released whether or not the call
  // succeeded.
  SDL_DestroySurface(icon);
  return set ? 1 : 0;
}
