#pragma once

#include <string>

namespace tezo::demo {

// Must run on the main thread before the first picture is drawn: text needs a
// QGuiApplication. Uses the offscreen platform, so no display is needed.
void ensureGuiApplication();

// A PNG of the given size showing the title (any UTF-8 text) over a colour
// that follows from the title, so each model looks different.
std::string drawPicturePng(const std::string &title, const std::string &caption, int width, int height);

} // namespace tezo::demo
