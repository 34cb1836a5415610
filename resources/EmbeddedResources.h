#pragma once

#include <cstdint>

// The interface's PNG images, compiled into the plug-in as read-only bytes.
// Entry i of resourceIdentifiers and of resourceFileNames name the same image.
// An identifier is its file name with every "-" removed, "." turned into "_" and
// a leading "_" when the name starts with a digit ("6db.png" is "_6db_png").

namespace EmbeddedResources
{
inline constexpr int numResources = 226;

extern const char* const resourceIdentifiers[numResources];
extern const char* const resourceFileNames[numResources];

// 32-bit hash of an identifier: hash * 31 + each byte, bytes taken as signed
// 8-bit values whatever the platform's char, wrapping modulo 2^32.
constexpr uint32_t identifierHash (const char* text) noexcept
{
    uint32_t hash = 0;

    for (; *text != 0; ++text)
        hash = hash * 31u + (uint32_t) (int32_t) (int8_t) (uint8_t) *text;

    return hash;
}

// The bytes of the image whose identifier has the same hash as `identifier`, with
// their count in numBytes. The text itself is not compared: a different string with
// a matching hash finds that image. Null, empty or unknown: null and 0 bytes.
const char* findResource (const char* identifier, int& numBytes) noexcept;
} // namespace EmbeddedResources
