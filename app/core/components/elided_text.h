// Deliberate elision: a widget that shortens its own text with "…" where its room is short sets the
// property kElidesTextProperty to true and, while the text is shortened, carries the full text as its
// tool tip. Layout checks accept a text that does not fit only from such a widget.
#pragma once

namespace kivo {

inline constexpr char kElidesTextProperty[] = "kivoElides";

}  // namespace kivo
