#pragma once

#include "SameBits.h"

#include <gtest/gtest.h>

#include <vector>

// Runs each sequence of inputs through a new record that keeps its last answer
// (Memo::of) and expects every answer to have the bits `fresh` gives, whatever came
// before it.
template <typename Memo, typename Input, typename Fresh>
void expectKeptAnswersFresh (const std::vector<std::vector<Input>>& runs, Fresh fresh)
{
    for (size_t r = 0; r < runs.size(); ++r)
    {
        Memo memo;
        for (size_t i = 0; i < runs[r].size(); ++i)
        {
            const Input x = runs[r][i];
            const auto kept = memo.of (x);
            EXPECT_TRUE (sameBits (kept, fresh (x))) << "run " << r << ", step " << i << ": " << kept;
        }
    }
}
