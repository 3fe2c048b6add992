// ShellSlideMotion: how a page enters inside the navigation shell. It slides vertically and fades in;
// moving down the menu the page rises from below, moving up it drops from above.
//
// The direction comes from the menu order: the operator's menu for paths under "/platform", the workshop
// menu otherwise (the full lists, before any job filter). The item of a path is the one whose menu tile
// is selected on it (NavigationMenu::selectedIndex). A path of no item gives +1 and leaves the remembered
// index alone; otherwise the index is remembered and the sign is -1 when it is smaller than the one
// remembered before, +1 otherwise (the first shell page of a run gets +1). One remembered index per process.
#pragma once

#include <QString>

namespace kivo::ShellSlideMotion {

inline constexpr int kEnterMs = 560;     // ease-out cubic
inline constexpr int kLeaveMs = 460;     // ease-in cubic
inline constexpr double kOffset = 0.38;  // of the page height, times the sign
inline constexpr double kStartOpacity = 0.12;

// +1 or -1 for a page entering at `path`; remembers the item for the next call.
int signFor(const QString& path);

// Forgets the remembered item (as at the start of a run).
void reset();

}  // namespace kivo::ShellSlideMotion
