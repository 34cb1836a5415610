#pragma once

#include "Canvas.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Sheets for looking at the art: every image enlarged with its name, and the editor as
// it will look, built from the layout table and the images.

Canvas scaledUp (const Canvas& src, int factor);
Canvas contactSheet (const std::vector<std::pair<std::string, Canvas>>& images, int scale);
Canvas editorMockup (const std::map<std::string, Canvas>& images, int scale);
Canvas fontSample (int scale);
Canvas backViewMockup (const std::map<std::string, Canvas>& images, int scale);
