/*
 * Fills each field of chorusConstants with four copies of one value, in the order the struct
 * declares them, so each kernel loads a full vector straight from memory.
 */
#include "engine/chorus/ChorusConstants.h"

#include "engine/chorus/ChorusUnit.h"

#include <limits>

const ChorusConstants chorusConstants = {
    { 1.0, 1.0, 1.0, 1.0 },
    { 2.0, 2.0, 2.0, 2.0 },
    { 0.5, 0.5, 0.5, 0.5 },
    { 1.5, 1.5, 1.5, 1.5 },
    { 2.5, 2.5, 2.5, 2.5 },
    { 4.0, 4.0, 4.0, 4.0 },
    { 0x7fffffffffffffffu, 0x7fffffffffffffffu, 0x7fffffffffffffffu, 0x7fffffffffffffffu },
    { ChorusUnit::tapGain, ChorusUnit::tapGain, ChorusUnit::tapGain, ChorusUnit::tapGain },
    { std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
      std::numeric_limits<float>::max() },
    { 0.5f, 0.5f, 0.5f, 0.5f },
    { 0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu },
    { 1, 1, 1, 1 },
    { 3, 3, 3, 3 },
    { 4, 4, 4, 4 },
};
