// Two lists of resources holding the same items, whatever their order.
#pragma once

#include <algorithm>
#include <tuple>
#include <vector>

#include "setup/resource_tree.h"

// Both lists arrive as copies, so sorting them leaves the caller's lists as they were. Each list
// is sorted by type, name and language, then the two are compared item by item on that key, code
// page and bytes.
inline bool SameResourceItems(std::vector<ResourceItem> a, std::vector<ResourceItem> b) {
    auto key = [](const ResourceItem& item) {
        return std::make_tuple(item.type.isName, item.type.name, item.type.id, item.name.isName, item.name.name,
                               item.name.id, item.language);
    };
    auto order = [&](const ResourceItem& x, const ResourceItem& y) { return key(x) < key(y); };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    if (a.size() != b.size()) return false;
    // After sorting, the items are compared pairwise by position, so a key that appears twice must
    // appear twice in both lists.
    for (size_t i = 0; i < a.size(); ++i)
        if (key(a[i]) != key(b[i]) || a[i].codePage != b[i].codePage || a[i].data != b[i].data) return false;
    return true;
}
