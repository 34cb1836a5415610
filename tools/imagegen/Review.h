#pragma once

#include "Canvas.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Sheets for looking at the art: every image enlarged with its name, and the font.
// The editor itself, with every control on the background, is the real editor's own
// picture: vantrel_snapshot writes it.

Canvas scaledUp (const Canvas& src, int factor);
Canvas contactSheet (const std::vector<std::pair<std::string, Canvas>>& images, int scale);
Canvas fontSample (int scale);
