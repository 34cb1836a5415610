#pragma once

#include "EmbeddedResources.h"

// The tables the build generates from resources/*.png (EmbedPngs.cmake): only
// EmbeddedResources.cpp reads them.

namespace EmbeddedResources::generated
{
extern const unsigned char* const resourceData[numResources];
extern const int resourceSizes[numResources];
} // namespace EmbeddedResources::generated
