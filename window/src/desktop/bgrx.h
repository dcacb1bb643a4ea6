#pragma once
// Screen captures come as blue, green, red and a spare byte per pixel; frames
// are red, green, blue.
#include <cstddef>
#include <cstdint>

namespace quarv::desktop {

// The first `pixels` pixels of `bgrx` as RGB into `rgb`, which holds 3 bytes
// for each.
void bgrx_to_rgb(const std::uint8_t* bgrx, std::size_t pixels, std::uint8_t* rgb);

}  // namespace quarv::desktop
