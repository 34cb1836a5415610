#pragma once

#include "Canvas.h"

// The arrow that turns the instrument round to its back: white on the back-view
// opener's hover image, dim on the background beneath it.
const PixelMap& turnArrow();
Canvas backTurnArrow();
