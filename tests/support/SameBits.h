#pragma once

#include <cstring>
#include <type_traits>

// Equal to the bit: what the bit-exact tests ask of a kept or faster path (NaN payloads
// and the sign of zero included; for a record, its padding too).
template <typename T>
bool sameBits (const T& a, const T& b) noexcept
{
    static_assert (std::is_trivially_copyable_v<T>, "compared as bytes");
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}
