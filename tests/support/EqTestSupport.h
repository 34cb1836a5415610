#pragma once

#include "engine/eq/EqBank.h"

#include <cstring>

namespace eqtest
{
    // Whether two banks' band slots hold the same filter states, bit for bit.
    inline bool sameSlotStates (const EqBank& a, const EqBank& b)
    {
        for (int i = 0; i < EqBank::numSlots; ++i)
            if (std::memcmp (a.slots[(size_t) i].states, b.slots[(size_t) i].states, sizeof a.slots[(size_t) i].states) != 0)
                return false;
        return true;
    }
}
