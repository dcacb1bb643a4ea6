/*
 * Works out the pill's greys for a found value, reads flags out of JSON and turns one rectangle
 * per call into this frame's pointer result. A hit test places an invisible ImGui button over the
 * transformed rectangle, and what must outlast the frame, whether a drag is under way, stays in
 * ImGui's own storage.
 */
#include "app/pill.h"

#include <imgui_internal.h>

namespace quarv::pill {

Greys greys(float f) {
  // Start plus change times f, rounded: the body runs from 17 to 255, and at f = 0.5 is 17 + 119 =
  // 136.
  auto g = [f](float a, float b) { return paint::grey(int(std::lround(a + b * f))); };
  return {g(17, 238), g(255, -238), g(132, -26), g(44, 163), g(38, 194), g(29, 210)};
}

bool is_true(const Json& object, const char* key) {
  auto at = object.find(key);
  return at != object.end() && at->is_boolean() && at->get<bool>();
}

Hit hit_test(const char* id, paint::Rect rect, const paint::Transform& t) {
  paint::Rect r = t.apply(rect);
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  ImGuiButtonFlags flags = ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight;
  // ImGui refuses a button with a zero side, so each side is at least one pixel.
  bool released = ImGui::InvisibleButton(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)), flags);
  ImGuiIO& io = ImGui::GetIO();
  Hit hit;
  hit.hovered = ImGui::IsItemHovered();
  hit.held = ImGui::IsItemActive();
  // Squared, because ImGui keeps the furthest drag distance squared.
  float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
  if (released && io.MouseReleased[ImGuiMouseButton_Right]) hit.secondary = true;
  else if (released && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold) hit.primary = true;
  // A drag starts once: the first frame the held pointer passes the threshold.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID dragging_id = ImGui::GetItemID() + 1;
  bool dragging = hit.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  hit.drag_started = dragging && !storage->GetBool(dragging_id);
  // Written every frame, so letting go clears it and the next drag is reported again.
  storage->SetBool(dragging_id, dragging);
  return hit;
}

void pointing_hand(const Hit& hit) {
  if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace quarv::pill
