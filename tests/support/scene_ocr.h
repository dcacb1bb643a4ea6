#pragma once
// A text recogniser for painted scenes: it answers an image of the scene with
// the scene's text lines that the image shows legibly, their centres as
// fractions of the image, as a real engine would.
//
// Which part of the scene an image shows is found by matching pixels against
// the scene's frame. The images the screen reading makes are each one of:
// - a crop of the frame (a region, or the whole screen): found by exact match;
// - a crop enlarged by 1/scale (the enemy box on a small screen);
// - a row canvas: a crop resampled to the reference size (1/scale, on small
//   screens), enlarged 2 times in colour ("x2") or 3 times as a black-on-white
//   mask ("far", "sat"), framed by 20 pixels of its background or of white.
// An enlarged image is shrunk back by the factor the scene's scale gives
// (the canvas without its frame) and searched for: in colour, at pixels of
// the image whose neighbourhood is flat, the rarest colours first, within a
// tolerance; a mask at its black and white pixels against what the mask rules
// make of the frame ("sat": strongly coloured; "far": far from the colour at
// the first white pixel), a few misses allowed. The positions that pass are
// ranked by a comparison over a grid of the image's pixels, and the best one
// must then agree over every pixel. Only regions that hold the centre of a
// line are looked at (others have nothing to answer), rows from the top, then
// columns, so the answer is deterministic. An image of one colour, or one
// that matches nowhere, has no text.
//
// A line is in the image when the centre of its inked box lies in the region
// and at least 70 % of its height does; a line cut at the region's side keeps
// the characters whose share of the box lies inside. It is legible when the
// image shows it: in colour, when light and dark differ enough over it; on a
// mask, when enough of it is black (so white text does not read on "sat").
// Lines come in reading order: rows from the top, each from the left.
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/rect.h"
#include "support/scene_painter.h"

namespace quarv::test {

std::vector<OcrLine> read_scene_text(const Painted& scene, const Frame& image);

}  // namespace quarv::test
