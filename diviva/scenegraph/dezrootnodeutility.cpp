/*
 * Wraps a scene's top-level nodes in one node that carries an axis and unit conversion, and
 * unwraps them again. Insertion first removes any such nodes, so conversions never stack up.
 * Removal reads each wrapper's global rotation and scaling, works out from them which axis system
 * and unit its children are in, converts the children to the scene's settings and hands them back
 * to the root node.
 */
#include "diviva/scenegraph/dezrootnodeutility.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezrootnodeutilityimpl.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace rootnode
{

// Returns a reference, possibly to the caller's `sceneAxis`, which must therefore outlive the
// result. An angle of -90 gives MayaZUp; 0 means no axis change took place.
const DezAxisSystem& SourceAxisSystem(double rotationX, const DezAxisSystem& sceneAxis)
{
    if (std::fabs(rotationX + 90.0) <= 1e-6)
        return DezAxisSystem::MayaZUp;
    if (std::fabs(rotationX - 90.0) <= 1e-6)
        return DezAxisSystem::MayaYUp;
    if (std::fabs(rotationX) <= 1e-6)
        return sceneAxis;
    return DezAxisSystem::MayaYUp;
}

double SourceScale(double scaleX)
{
    return std::fabs(scaleX) <= 1e-6 ? 1.0 : scaleX;
}

} // namespace rootnode

bool DezRootNodeUtility::IsDezRootNode(DezNode* node)
{
    const char* name = node ? node->GetName() : nullptr;
    return name && std::strstr(name, sDezRootNodePrefix) != nullptr;
}

bool DezRootNodeUtility::InsertDezRoot(DezScene* scene, const DezAxisSystem& axis, const DezSystemUnit& unit,
                                       const DezSystemUnit::ConversionOptions& options)
{
    if (!scene || !RemoveAllDezRoots(scene))
        return false;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    if (settings->GetAxisSystem() == axis && settings->GetSystemUnit() == unit)
        return true;
    DezNode* root = scene->GetRootNode();
    DezNode* dezRoot = DezNode::Create(scene->GetDezManager(), sDezRootNodePrefix);
    const int count = root->GetChildCount();
    std::vector<DezNode*> children;
    // The children are listed first because moving one alters the child list being walked.
    children.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        children.push_back(root->GetChild(i));
    for (DezNode* child : children)
        dezRoot->AddChild(child);
    root->AddChild(dezRoot);
    axis.ConvertScene(scene, dezRoot);
    unit.ConvertScene(scene, dezRoot, options);
    return true;
}

bool DezRootNodeUtility::RemoveAllDezRoots(DezScene* scene)
{
    DezNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return false;
    std::vector<DezNode*> dezRoots;
    for (int i = 0, n = root->GetChildCount(); i < n; ++i)
        if (IsDezRootNode(root->GetChild(i)))
            dezRoots.push_back(root->GetChild(i));
    if (dezRoots.empty())
        return true;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    const DezSystemUnit sceneUnit = settings->GetSystemUnit();
    const DezAxisSystem sceneAxis = settings->GetAxisSystem();
    std::vector<DezNode*> children;
    for (DezNode* dezRoot : dezRoots)
    {
        // Must be read before the children are converted and the node is destroyed.
        const DezAMatrix global = dezRoot->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot);
        const DezVector4 r = global.GetR();
        const DezVector4 s = global.GetS();
        const DezAxisSystem& sourceAxis = rootnode::SourceAxisSystem(r[0], sceneAxis);
        // With a scene factor of 1 and a scaling of 2.54, the children count as being in a unit of
        // factor 2.54.
        const DezSystemUnit sourceUnit(sceneUnit.GetScaleFactor() * rootnode::SourceScale(s[0]), 1.0);
        sceneAxis.ConvertChildren(dezRoot, sourceAxis);
        sceneUnit.ConvertChildren(dezRoot, sourceUnit, DezSystemUnit::DefaultConversionOptions);

        children.clear();
        for (int i = 0, n = dezRoot->GetChildCount(); i < n; ++i)
            children.push_back(dezRoot->GetChild(i));
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            root->AddChild(*it);
        // By now the node has no children left, so destroying it cannot take any along.
        root->RemoveChild(dezRoot);
        dezRoot->Destroy();
    }
    return true;
}

} // namespace diviva
