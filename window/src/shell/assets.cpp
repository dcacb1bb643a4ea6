#include "shell/assets.h"

#include <cstdint>

// Each file's bytes and their count, as the generated assembler file
// (quarv_embed_files) names them.
#define QUARV_EMBEDDED(symbol)                         \
  extern "C" const char quarv_embedded_##symbol[];     \
  extern "C" const std::uint64_t quarv_embedded_##symbol##_size; \
  std::string_view quarv::assets::symbol() {           \
    return {quarv_embedded_##symbol, std::size_t(quarv_embedded_##symbol##_size)}; \
  }

QUARV_EMBEDDED(inter_regular)
QUARV_EMBEDDED(inter_medium)
QUARV_EMBEDDED(bug_svg)
QUARV_EMBEDDED(folder_svg)
QUARV_EMBEDDED(x_svg)
QUARV_EMBEDDED(logo_png)
QUARV_EMBEDDED(icon_png)
