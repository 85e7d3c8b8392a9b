// DezRootNodeUtility: the DEZ root node, an extra child of the scene's root node
// that carries a whole-scene axis or unit conversion in its own rotation and
// scaling. Recognises such nodes, inserts one, and removes them all again, folding
// their conversion back into the nodes below.
#pragma once

#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"

namespace diviva
{

class DezNode;
class DezScene;

class DezRootNodeUtility
{
public:
    /// The text whose presence in a node's name marks an DEZ root node.
    static constexpr const char* sDezRootNodePrefix = "Dez_Root";

    /// True when the node's name contains "Dez_Root" (case-sensitive); false for null.
    static bool IsDezRootNode(DezNode* node);
    /// Puts every child of the scene's root node under a new "Dez_Root" node that
    /// converts them to `axis` and `unit`; nothing when the scene already uses both.
    static bool InsertDezRoot(DezScene* scene, const DezAxisSystem& axis, const DezSystemUnit& unit,
                              const DezSystemUnit::ConversionOptions& options);
    /// Removes every DEZ root node directly under the scene's root node, converting
    /// its children into the scene's axis system and unit and appending them to the
    /// root node, last child first.
    static bool RemoveAllDezRoots(DezScene* scene);
};

} // namespace diviva
