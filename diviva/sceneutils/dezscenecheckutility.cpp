/*
 * Runs the checks chosen by the bits of a mode and returns false when one of them finds something.
 * Cycles are looked for first, then animation data, geometry with its shapes and selection nodes,
 * and last the global settings; a finding does not stop the later passes. The objects for the
 * geometry passes are gathered in one walk beforehand, because a pass can remove scene members.
 * Findings go through Report into the status, the details and mBuffer, except that empty animation
 * layers reach only the details and cycles only the status. mReset decides whether bad data is
 * also removed.
 */
#include "diviva/sceneutils/dezscenecheckutility.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeloops.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <typeinfo>
#include <vector>

namespace diviva
{

namespace
{

// The union of the two masks below: 0x7fff8 | 0x6. A bit added to one of them belongs here as
// well, or Validate would skip the data checks for a mode holding only that bit.
constexpr int kDataChecks = 0x7fffe;
constexpr int kGeometryChecks = 0x7fff8;
constexpr int kAnimationChecks = 0x6;

// The scene members the geometry passes visit, each list in member order. One walk of
// the member list fills all three: a walk per class, asking the list for each member
// by index, cost several percent of reading a scene of many nodes.
struct GeometryMembers
{
    std::vector<DezGeometry*> mGeometries;
    std::vector<DezShape*> mShapes;
    std::vector<DezSelectionNode*> mSelectionNodes;

    // The last types found to be none of the three. Whether a cast succeeds depends
    // only on the member's type, and a scene of many nodes holds few types: three
    // failing casts per member were most of this walk's cost.
    const std::type_info* mSkipped[4] = {};
    // Counts on without being reset; taken modulo 4 it picks the slot to overwrite, so a fifth
    // skipped type replaces the first.
    size_t mNextSkipped = 0;

    static void Add(void* context, DezObject* member)
    {
        if (!member)
            return;
        auto& members = *static_cast<GeometryMembers*>(context);
        // Compared by address: a type seen under two addresses is only cast again.
        const std::type_info* type = &typeid(*member);
        for (const std::type_info* skipped : members.mSkipped)
            if (skipped == type)
                return;
        auto* geometry = dynamic_cast<DezGeometry*>(member);
        auto* shape = dynamic_cast<DezShape*>(member);
        auto* selection = dynamic_cast<DezSelectionNode*>(member);
        if (geometry)
            members.mGeometries.push_back(geometry);
        if (shape)
            members.mShapes.push_back(shape);
        if (selection)
            members.mSelectionNodes.push_back(selection);
        if (!geometry && !shape && !selection)
            members.mSkipped[members.mNextSkipped++ % std::size(members.mSkipped)] = type;
    }
};

} // namespace

// The three pointers are kept as given, and each may be null: the methods test them before use.
// What they point to must outlive this object.
DezSceneCheckUtility::DezSceneCheckUtility(const DezScene* scene, DezStatus* status, DezArray<DezString*>* details)
    : mScene(scene), mStatus(status), mDetails(details)
{
}

bool DezSceneCheckUtility::Validate(int mode, bool reset)
{
    mReset = reset;
    bool ok = true;
    if (mode & eCheckCycles)
        ok = !HaveCycles();
    // The call stands left of &&, so the data checks run even after a cycle was found.
    if (mode & kDataChecks)
        ok = !HaveInvalidData(mode) && ok;
    return ok;
}

bool DezSceneCheckUtility::Validate(DezGeometry* geometry, int mode)
{
    // A missing geometry fails, but a mode without geometry bits passes. mReset is not set here
    // and keeps the value it had.
    if (!geometry)
        return false;
    if (!(mode & kGeometryChecks))
        return true;
    return !VisitGeometry(mode, *geometry, DezString(geometry->GetName()));
}

bool DezSceneCheckUtility::VisitGeometry(int mode, DezGeometry& geometry, const DezString& label)
{
    bool found = MeshHaveInvalidData(mode, geometry, label);
    found = NurbsHaveInvalidData(mode, geometry, label) || found;
    return LineHaveInvalidData(mode, geometry, label) || found;
}

void DezSceneCheckUtility::SetMalformed(const char* text)
{
    if (!mStatus)
        return;
    // A status holding another error keeps it: the reader's failure must not turn
    // into a mere finding.
    DezStatus::EStatusCode code = mStatus->GetCode();
    if (code != DezStatus::eSuccess && code != DezStatus::eMalformedScene)
        return;
    // Messages hold names from the scene, so the text goes in as an argument: as the format
    // itself, a percent sign in a name would be read as a directive.
    if (text)
        mStatus->SetCode(DezStatus::eMalformedScene, "%s", text);
    else
        mStatus->SetCode(DezStatus::eMalformedScene);
}

void DezSceneCheckUtility::AppendDetail(const DezString& message)
{
    if (mDetails)
        mDetails->Add(DezNew<DezString>(message));
}

void DezSceneCheckUtility::Report(const DezString& message, bool withText)
{
    mBuffer = message;
    // Without text the status gets only the code, and the message itself is found in the details
    // and mBuffer.
    SetMalformed(withText ? message.Buffer() : nullptr);
    AppendDetail(message);
}

bool DezSceneCheckUtility::HaveCycles()
{
    if (!mScene)
        return false;
    const DezNode* root = mScene->GetRootNode();
    if (!root)
        return false;
    // A node reached again while on the current path closes a loop; the first ends the walk.
    DezNodeLoopWalker<const DezNode> walker;
    // Walk gives false when the callback stopped it, and the callback is called for a link that
    // closes a loop, so the negation means a cycle.
    const bool cycle = !walker.Walk(root, [](const DezNode*, const DezNode*) { return EDezLoopLink::eStop; });
    if (cycle)
        SetMalformed("Cycle(s) detected in the scene graph");
    return cycle;
}

bool DezSceneCheckUtility::HaveInvalidData(int mode)
{
    if (!mScene)
        return false;
    bool found = false;
    if (mode & kAnimationChecks)
        found = AnimationHaveInvalidData(mode);
    if (mode & kGeometryChecks)
    {
        // Taken before the passes: the skin pass destroys bad skins, which shortens the
        // member list under a walk by index and made it skip the member after a skin
        // listed before the geometry being visited. No pass destroys a listed object.
        GeometryMembers members;
        mScene->mRootProperty.ForEachSrcObject(&GeometryMembers::Add, &members);
        for (DezGeometry* geometry : members.mGeometries)
        {
            // The label is the first node's name, with the node count added when several nodes
            // share the geometry, such as "Box (3) references". The geometry's own name, when not
            // empty, replaces all of this.
            DezString label;
            if (geometry->GetNodeCount() > 0)
            {
                if (DezNode* node = geometry->GetNode(0))
                    label = node->GetName();
                if (geometry->GetNodeCount() > 1)
                {
                    label += " (";
                    label += geometry->GetNodeCount();
                    label += ") references";
                }
            }
            if (*geometry->GetName())
                label = geometry->GetName();
            found = VisitGeometry(mode, *geometry, label) || found;
        }
        if (mode & eCheckShapes)
            found = ShapeHaveInvalidData(members.mShapes) || found;
        if (mode & eCheckSelectionNodes)
            found = SelectionNodeHaveInvalidData(members.mSelectionNodes) || found;
    }
    // Either animation bit brings in the global settings test.
    if (mode & kAnimationChecks)
        found = GlobalSettingsHaveInvalidData() || found;
    return found;
}


bool DezSceneCheckUtility::AnimationHaveInvalidData(int mode)
{
    bool found = false;
    if (mode & eCheckAnimationLayers)
        found = AnimationHaveEmptyLayers();
    if (mode & eCheckAnimationCurves)
        found = AnimationHaveInvalidCurveData() || found;
    return found;
}

bool DezSceneCheckUtility::AnimationHaveEmptyLayers()
{
    if (!mScene)
        return false;
    bool found = false;
    int stackIndex = 0;
    for (int i = 0; i < mScene->GetSrcObjectCount(); ++i)
    {
        auto* stack = dynamic_cast<DezAnimStack*>(mScene->GetSrcObject(i));
        if (!stack)
            continue;
        std::vector<DezAnimLayer*> layers;
        for (int j = 0; j < stack->GetSrcObjectCount(); ++j)
            if (auto* layer = dynamic_cast<DezAnimLayer*>(stack->GetSrcObject(j)))
                layers.push_back(layer);
        // A single layer may be empty; only with two or more is an empty one a finding. l counts
        // the layers of this stack from 0, so the second of three is reported as layer 1.
        if (layers.size() != 1)
            for (size_t l = 0; l < layers.size(); ++l)
            {
                if (layers[l]->GetSrcObjectCount() != 0)
                    continue;
                char text[1024];
                std::snprintf(text, sizeof text, "Empty AnimLayer %d on AnimStack(%d) [%s]", static_cast<int>(l),
                              stackIndex, stack->GetName());
                AppendDetail(DezString(text));
                found = true;
            }
        ++stackIndex;
    }
    return found;
}

bool DezSceneCheckUtility::AnimationHaveInvalidCurveData()
{
    if (!mScene)
        return false;
    bool found = false;
    int curveIndex = 0;
    for (int i = 0; i < mScene->GetSrcObjectCount(); ++i)
    {
        auto* curve = dynamic_cast<DezAnimCurve*>(mScene->GetSrcObject(i));
        if (!curve)
            continue;
        // Numbered before curves without keys are skipped, so the index in a message counts those
        // curves too.
        const int c = curveIndex++;
        const int n = curve->KeyGetCount();
        if (n <= 0)
            continue;
        const char* problem = nullptr;
        // Starting from the first key's own time lets key 0 pass the order test. Equal times pass
        // as well: 0, 10, 10 is accepted, while 0, 10, 5 fails at key 2.
        DezTime previous = curve->KeyGetTime(0);
        for (int k = 0; k < n && !problem; ++k)
        {
            DezTime time = curve->KeyGetTime(k);
            int interpolation = curve->KeyGetInterpolation(k);
            // Only the first problem of a curve is kept, as the loop ends once one is set. The
            // tangent mode is looked at only for cubic keys.
            if (time < previous)
                problem = "Time value of key is not incremental";
            else if (!(interpolation & (DezAnimCurveDef::eInterpolationConstant | DezAnimCurveDef::eInterpolationLinear |
                                        DezAnimCurveDef::eInterpolationCubic)))
                problem = "Unknown Interpolation flag";
            else if ((interpolation & DezAnimCurveDef::eInterpolationCubic) &&
                     !(curve->KeyGetTangentMode(k, false) & 0xf00))
                problem = "Unknown TangentMode flag";
            else
                previous = time;
        }
        // Without a problem so far the times do not decrease, so equal first and last times mean
        // that all keys lie at one moment. A curve with one key has no duration to test.
        if (!problem && !found && n > 1 && curve->KeyGetTime(n - 1).Get() - curve->KeyGetTime(0).Get() == 0)
            problem = "Duration is zero";
        if (!problem)
            continue;
        DezString message("[Animation Curve (");
        message += c;
        message += ")]: ";
        message += problem;
        Report(message, false);
        found = true;
    }
    return found;
}

bool DezSceneCheckUtility::GlobalSettingsHaveInvalidData()
{
    const DezGlobalSettings* settings = mScene ? mScene->GetGlobalSettings() : nullptr;
    if (!settings)
        return false;
    struct Test
    {
        int value;
        // The largest valid value; the smallest is 0, as the unsigned cast below makes negative
        // values too large.
        unsigned last;
        const char* text;
    };
    const Test tests[] = {
        {static_cast<int>(settings->GetTimeMode()), 18, "Invalid TimeMode value"},
        {static_cast<int>(settings->GetTimeProtocol()), 2, "Invalid TimeProtocol value"},
        {static_cast<int>(settings->GetSnapOnFrameMode()), 3, "Invalid SnapOnFrameMode value"},
    };
    bool found = false;
    for (const Test& test : tests)
    {
        if (static_cast<unsigned>(test.value) <= test.last)
            continue;
        DezString message("[GlobalSettings]: ");
        message += test.text;
        message += "(";
        message += test.value;
        message += ")";
        Report(message, false);
        found = true;
    }
    return found;
}

int DezSceneCheckUtility::ExpectedNbItems(const DezGeometry* geometry, DezLayerElement::EMappingMode mode)
{
    return ExpectedItems(geometry, mode);
}

int DezSceneCheckUtility::ExpectedItems(const DezGeometryBase* geometry, DezLayerElement::EMappingMode mode)
{
    // With 0 expected items CheckLayerElement accepts any direct array size and sets no upper
    // bound for eIndex entries.
    if (!geometry || !ValidateMappingMode(mode))
        return 0;
    const auto* mesh = dynamic_cast<const DezMesh*>(geometry);
    switch (mode)
    {
    case DezLayerElement::eByControlPoint:
        return geometry->GetControlPointsCount();
    case DezLayerElement::eByPolygonVertex:
        // For geometry that is no mesh, polygon and edge mappings count as one item. A cube mesh
        // with 8 control points and 6 four-sided polygons expects 8 by control point, 24 by
        // polygon vertex and 6 by polygon.
        return mesh ? mesh->GetPolygonVertexCount() : 1;
    case DezLayerElement::eByPolygon:
        return mesh ? mesh->GetPolygonCount() : 1;
    case DezLayerElement::eByEdge:
        return mesh ? mesh->GetMeshEdgeCount() : 1;
    default:
        return 1;
    }
}

bool DezSceneCheckUtility::ValidateMappingMode(DezLayerElement::EMappingMode mode)
{
    return static_cast<unsigned>(mode) <= 5;
}

bool DezSceneCheckUtility::ValidateReferenceMode(DezLayerElement::EReferenceMode mode)
{
    return static_cast<unsigned>(mode) <= 2;
}

bool DezSceneCheckUtility::ValidateSurfaceMode(int mode) { return static_cast<unsigned>(mode) <= 4; }

} // namespace diviva
