// DezGeometry: the curves of the blend-shape channels and the shape names of DEZ 5 files.
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <cstring>

namespace diviva
{

namespace
{

// The leading space is part of the suffix, so "Smile(Shape)" does not count as carrying it in
// CreateShapeChannelName.
const char kShapeSuffix[] = " (Shape)";

// Numbers start at 1 and have at least two digits: index 0 gives "Shape 01", index 11 "Shape 12"
// and index 99 "Shape 100".
DezString ShapeNumber(int shapeIndex)
{
    char text[32];
    std::snprintf(text, sizeof text, "Shape %02d", shapeIndex + 1);
    return DezString(text);
}

// Sets the entry at `index` of a name list, or appends one past its end.
void Remember(DezArray<DezString*>& names, int index, const DezString& name)
{
    if (index < names.GetCount())
        *names[index] = name;
    else
        names.Add(DezNew<DezString>(name));
}

} // namespace

// The curve is that of the channel's DeformPercent property on the given layer. The status is
// optional and is cleared first, so a code left by an earlier call is not taken for this one's. A
// null that comes from GetCurve itself sets no code here.
DezAnimCurve* DezGeometry::GetShapeChannel(int blendShape, int channel, DezAnimLayer* layer, bool createAsNeeded,
                                           DezStatus* status)
{
    if (status)
        status->Clear();
    if (!layer)
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return nullptr;
    }
    DezBlendShapeChannel* found = GetChannel(blendShape, channel);
    if (!found)
    {
        if (status)
            status->SetCode(DezStatus::eIndexOutOfRange);
        return nullptr;
    }
    return found->DeformPercent.GetCurve(layer, found->DeformPercent.GetName().Buffer(), nullptr, createAsNeeded);
}

// Numbers the shape and adds the suffix: index 2 gives "Shape 03 (Shape)". A negative index gives
// an empty string.
DezString DezGeometry::CreateShapeChannelName(int shapeIndex)
{
    if (shapeIndex < 0)
        return DezString();
    DezString name = ShapeNumber(shapeIndex);
    name += kShapeSuffix;
    return name;
}

// Trailing white space is cut before the suffix test, so "Smile  " becomes "Smile (Shape)", and
// passing that result in again returns it unchanged.
DezString DezGeometry::CreateShapeChannelName(DezString name)
{
    const char* text = name.Buffer();
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\n' ||
                          text[length - 1] == '\r' || text[length - 1] == '\v' || text[length - 1] == '\f'))
        --length;
    DezString trimmed(text, length);
    // sizeof also counts the terminator, hence the minus one: the suffix has 8 characters. For
    // "Smile (Shape)" the length is 13 and the comparison starts at offset 5. The length test must
    // come first, or a shorter name would put the start before the buffer.
    const size_t suffix = sizeof kShapeSuffix - 1;
    if (length < suffix || std::strcmp(trimmed.Buffer() + length - suffix, kShapeSuffix) != 0)
        trimmed += kShapeSuffix;
    return trimmed;
}

// An existing property of that name is left as it is, value included, and counts as success. Only
// a new one is made animatable and set to 0.0, and then the outcome of Set is the result.
bool DezGeometry::CreateShapeChannelProperties(DezString& name)
{
    if (FindProperty(name.Buffer(), true).IsValid())
        return true;
    DezProperty property = DezProperty::Create(this, DezDoubleDT, name.Buffer(), "");
    property.ModifyFlag(DezPropertyFlags::eAnimatable, true);
    return property.Set(0.0);
}

// The order of this walk defines the shape index that ForEachShape hands to its steps: deformer,
// then channel, then target. With two targets in the first channel, the first target of the second
// channel gets index 2.
void DezGeometry::CollectShapes(DezArray<DezShape*>& shapes) const
{
    for (int b = 0, blends = GetDeformerCount(DezDeformer::eBlendShape); b < blends; ++b)
    {
        auto* blend = static_cast<DezBlendShape*>(GetDeformer(b, DezDeformer::eBlendShape));
        for (int c = 0, channels = blend->GetBlendShapeChannelCount(); c < channels; ++c)
        {
            DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
            for (int t = 0, targets = channel->GetTargetShapeCount(); t < targets; ++t)
                shapes.Add(channel->GetTargetShape(t));
        }
    }
}

// A property named after the shape wins over the channel's DeformPercent. The lookup uses the
// shape's current name, so renaming the shape can change the result.
DezProperty DezGeometry::ShapeProperty(const DezShape* shape) const
{
    if (!shape)
        return DezProperty();
    DezProperty property = FindProperty(shape->GetName(), true);
    if (property.IsValid())
        return property;
    DezBlendShapeChannel* channel = shape->GetBlendShapeChannel();
    return channel ? DezProperty(channel->DeformPercent) : DezProperty();
}

// Finds the stack by name in the scene of the geometry's first node and gives its first layer.
// Null stands for no node, no scene or no such stack, and callers pass it on.
DezAnimLayer* DezGeometry::TakeLayer(const DezString& takeName) const
{
    DezNode* node = GetNode(0);
    DezScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return nullptr;
    for (int i = 0, n = scene->GetSrcObjectCount<DezAnimStack>(); i < n; ++i)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(i);
        if (takeName == stack->GetName())
            return stack->GetSrcObject<DezAnimLayer>(0);
    }
    return nullptr;
}

// Records three names per index for RevertShapeName, then renames the shape and its curve node.
// For index 2 and a shape "Smile", a mesh keeps "Smile" and records the channel name "Smile
// (Shape)"; other geometry gets "Shape 03" and "Shape 03 (Shape)". Without a layer the shape is
// still renamed, but no curve node is.
void DezGeometry::ConvertShapeName(int shapeIndex, DezShape* shape, DezAnimLayer* layer)
{
    // Must precede SetName below, because the property is looked up by the shape's old name.
    DezProperty property = ShapeProperty(shape);
    if (!property.IsValid())
        return;
    // A copy is needed, since the name is used again after the shape has been renamed.
    const DezString original = shape ? DezString(shape->GetName()) : DezString();
    const bool mesh = GetAttributeType() == eMesh;
    const DezString v5 = mesh ? original : ShapeNumber(shapeIndex);
    const DezString channel = mesh ? CreateShapeChannelName(original) : CreateShapeChannelName(shapeIndex);
    Remember(mShapeOriginalNames, shapeIndex, original);
    Remember(mShapeV5Names, shapeIndex, v5);
    Remember(mShapeChannelNames, shapeIndex, channel);
    if (shape)
        shape->SetName(v5.Buffer());
    if (DezAnimCurveNode* node = layer ? property.GetCurveNode(layer, false) : nullptr)
        node->SetName(original.Buffer());
}

void DezGeometry::ConvertShapeNamesToV5Format(DezString takeName, int shapeIndex)
{
    if (takeName.GetLen() == 0)
        return;
    ConvertShapeName(shapeIndex, GetShape(shapeIndex), TakeLayer(takeName));
}

// Runs one of the per-shape members that share the ShapeStep signature. The shapes are gathered
// before the first step, so the indices stay fixed while the steps rename.
void DezGeometry::ForEachShape(DezAnimLayer* layer, ShapeStep step)
{
    if (!GetNode(0))
        return;
    DezArray<DezShape*> shapes;
    CollectShapes(shapes);
    for (int i = 0; i < shapes.GetCount(); ++i)
        (this->*step)(i, shapes[i], layer);
}

void DezGeometry::ConvertShapeNamesToV5Format(DezString takeName)
{
    if (takeName.GetLen() > 0)
        ForEachShape(TakeLayer(takeName), &DezGeometry::ConvertShapeName);
}

// Needs the names recorded by ConvertShapeName at the same index. Both names are put back only if
// the curve node exists on the layer; otherwise the shape keeps its present name too. The node
// receives the channel name, not the original one it was given by the conversion.
void DezGeometry::RevertShapeName(int shapeIndex, DezShape* shape, DezAnimLayer* layer)
{
    if (shapeIndex < 0 || shapeIndex >= mShapeOriginalNames.GetCount() || shapeIndex >= mShapeV5Names.GetCount() ||
        shapeIndex >= mShapeChannelNames.GetCount())
        return;
    DezProperty property = ShapeProperty(shape);
    DezAnimCurveNode* node = property.IsValid() && layer ? property.GetCurveNode(layer, false) : nullptr;
    if (!node)
        return;
    shape->SetName(mShapeOriginalNames[shapeIndex]->Buffer());
    node->SetName(mShapeChannelNames[shapeIndex]->Buffer());
}

void DezGeometry::RevertShapeNamesToV6Format(DezString takeName, int shapeIndex)
{
    if (takeName.GetLen() == 0 || shapeIndex >= GetShapeCount())
        return;
    RevertShapeName(shapeIndex, GetShape(shapeIndex), TakeLayer(takeName));
}

void DezGeometry::RevertShapeNamesToV6Format(DezString takeName)
{
    if (takeName.GetLen() > 0)
        ForEachShape(TakeLayer(takeName), &DezGeometry::RevertShapeName);
}

// Merges two curve nodes of one shape on a layer: the node of the property with the plain shape
// name is kept, and the node of the suffixed or numbered property is joined to it. Meshes are left
// alone.
void DezGeometry::CleanShapeChannelOf(int shapeIndex, DezShape* shape, DezAnimLayer* layer)
{
    if (!layer || !shape)
        return;
    DezProperty first = FindProperty(shape->GetName(), true);
    DezAnimCurveNode* kept = first.IsValid() ? first.GetCurveNode(layer, false) : nullptr;
    if (!kept || GetAttributeType() == eMesh)
        return;
    DezProperty second = FindProperty(CreateShapeChannelName(DezString(shape->GetName())).Buffer(), true);
    if (!second.IsValid())
        second = FindProperty(CreateShapeChannelName(shapeIndex).Buffer(), true);
    // For a shape already named "Shape 01 (Shape)" both lookups find the same property, and going
    // on would destroy the node to be kept.
    if (!second.IsValid() || second == first)
        return;
    DezAnimCurveNode* joined = second.GetCurveNode(layer, false);
    if (!joined || joined == kept)
        return;
    const unsigned channels = joined->GetChannelsCount();
    // Curves go to the channel with the same number, so they are connected only when both nodes
    // have equally many channels. The joined node is destroyed either way.
    if (channels == kept->GetChannelsCount())
    {
        for (unsigned c = 0; c < channels; ++c)
            for (int k = 0, curves = joined->GetCurveCount(c); k < curves; ++k)
                kept->ConnectToChannel(joined->GetCurve(c, unsigned(k)), c);
    }
    joined->Destroy();
}

void DezGeometry::CleanShapeChannel(DezAnimLayer* layer, int shapeIndex)
{
    CleanShapeChannelOf(shapeIndex, GetShape(shapeIndex), layer);
}

void DezGeometry::CleanShapeChannels(DezAnimLayer* layer)
{
    if (layer)
        ForEachShape(layer, &DezGeometry::CleanShapeChannelOf);
}

// The lists own strings made by Remember, so each string is deleted before its list is cleared.
// Afterwards RevertShapeName finds no recorded index and does nothing.
void DezGeometry::ClearTemporaryShapeNames()
{
    for (DezArray<DezString*>* names : {&mShapeOriginalNames, &mShapeV5Names, &mShapeChannelNames})
    {
        for (int i = 0; i < names->GetCount(); ++i)
            DezDelete((*names)[i]);
        names->Clear();
    }
}

} // namespace diviva
