/*
 * Runs registered initialisers in dependency order and finalizes them in reverse. Dependencies are
 * stored as pairs in one process-wide registry; initializeAll turns them into ranks, sorts by rank
 * and runs the list once, and finalizeAll acts only if that run succeeded throughout.
 */
#include "components/aw/Base/Utility/awutilinitializer.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace awUtil
{
namespace
{
struct Registry
{
    std::vector<Initializer*> initializers;
    std::vector<std::pair<Initializer*, Initializer*>> dependencies;
    bool initialized = false;
    bool succeeded = false;
};

Registry& registry()
{
    // Built on first use, so dependsOn works from static constructors in whatever order they run.
    static Registry r;
    return r;
}
} // namespace

void Initializer::addInit()
{
}

void Initializer::dependsOn(Initializer* other)
{
    registry().dependencies.emplace_back(this, other);
}

Error Initializer::initializeAll()
{
    Registry& r = registry();
    if (r.initialized)
        return Error(1, "Initializer::initializeAll() already called");
    // Set before any work, so a failed run cannot be repeated either.
    r.initialized = true;
    // Rank = number of dependency paths reaching an initialiser, so what others
    // depend on runs first. The pairs must not form a cycle.
    std::deque<Initializer*> queue(r.initializers.begin(), r.initializers.end());
    // If A needs B and C, and B needs C, the ranks become A 1, B 2, C 4, and C runs first.
    while (!queue.empty())
    {
        Initializer* next = queue.front();
        queue.pop_front();
        ++next->fRank;
        for (const auto& [from, to] : r.dependencies)
            if (from == next)
                queue.push_back(to);
    }
    std::stable_sort(r.initializers.begin(), r.initializers.end(),
                     [](const Initializer* a, const Initializer* b) { return a->fRank > b->fRank; });
    for (Initializer* init : r.initializers)
    {
        Error e = init->initialize();
        if (e.fCode != 0)
            return e;
    }
    r.succeeded = true;
    return Error();
}

void Initializer::finalizeAll()
{
    Registry& r = registry();
    if (!r.succeeded)
        return;
    for (auto it = r.initializers.rbegin(); it != r.initializers.rend(); ++it)
        (*it)->finalize();
}

} // namespace awUtil
