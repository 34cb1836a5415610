#include "EmbeddedResources.h"

#include "EmbeddedResourceData.h"

#include <algorithm>
#include <array>
#include <utility>

namespace EmbeddedResources
{
namespace
{
using HashIndex = std::array<std::pair<uint32_t, int>, numResources>;

// The identifiers' hashes in ascending order with the index of their image, built
// once on first use; the identifiers all hash differently (checked by the tests).
const HashIndex& hashIndex()
{
    static const HashIndex index = []
    {
        HashIndex sorted {};

        for (int i = 0; i < numResources; ++i)
            sorted[(size_t) i] = { identifierHash (resourceIdentifiers[i]), i };

        std::sort (sorted.begin(), sorted.end());
        return sorted;
    }();

    return index;
}
} // namespace

const char* findResource (const char* identifier, int& numBytes) noexcept
{
    numBytes = 0;

    if (identifier == nullptr || *identifier == 0)
        return nullptr;

    const auto hash = identifierHash (identifier);
    const auto& index = hashIndex();
    const auto found = std::lower_bound (index.begin(), index.end(), std::make_pair (hash, 0));

    if (found == index.end() || found->first != hash)
        return nullptr;

    numBytes = generated::resourceSizes[found->second];
    return reinterpret_cast<const char*> (generated::resourceData[found->second]);
}
} // namespace EmbeddedResources
