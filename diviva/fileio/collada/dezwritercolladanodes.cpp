// DezWriterCollada: nodes and transforms.
#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace diviva
{

namespace
{

DAE_NumberLine VectorText(const DezVector4& v)
{
    DAE_NumberLine text;
    for (int k = 0; k < 3; ++k)
        text.Add(v[k]);
    return text;
}

DAE_NumberLine MatrixText(const DezAMatrix& m)
{
    DAE_NumberLine text;
    text.Add(m);
    return text;
}

DezVector4 Vector(const DezDouble3& v)
{
    return DezVector4(v[0], v[1], v[2], 0.0);
}

using NodeOutput = DezWriterCollada::NodeOutput;

// The node walk's elements, made in the tree or written into the nodes' text.

// Starts a child element of `parent`; ended by EndElement.
NodeOutput StartElement(const NodeOutput& parent, const char* name)
{
    if (!parent.text)
        return {DAE_AddChildElement(parent.element, name), nullptr, 0};
    parent.text->StartElement(parent.level + 1, name);
    return {nullptr, parent.text, parent.level + 1};
}

// An attribute of an element just started. A value every node repeats (a profile,
// a "sid" of a transform) is held once by a tree's document.
void AddAttribute(const NodeOutput& element, const char* name, const char* value, bool repeated = false)
{
    if (element.text)
        element.text->Attribute(name, value);
    else if (repeated && element.element && element.element->doc && element.element->doc->dict)
        DAE_AddSharedAttribute(element.element, name, DAE_SharedText(element.element->doc, value));
    else
        DAE_AddAttribute(element.element, name, value);
}

void EndElement(const NodeOutput& element, const char* name)
{
    if (element.text)
        element.text->EndElement(element.level, name);
}

void AddNumberElement(const NodeOutput& parent, const char* tag, const char* sid, std::string_view numbers)
{
    if (parent.text)
        parent.text->NumberElement(parent.level + 1, tag, sid, numbers);
    else if (xmlNode* element = DAE_AddNumberElement(parent.element, tag, numbers); element && sid)
        AddAttribute({element, nullptr, 0}, "sid", sid, true);
}

void AddTransform(const NodeOutput& node, const char* tag, const char* sid, const DAE_NumberLine& text)
{
    AddNumberElement(node, tag, sid, text.View());
}

void AddRotate(const NodeOutput& node, const char* sid, int axis, double angle)
{
    // The axis as the digits "1" and "0", the angle as every number.
    static const char* const kAxes[] = {"1 0 0 ", "0 1 0 ", "0 0 1 "};
    DAE_NumberLine angleText;
    angleText.Add(angle);
    std::string text(kAxes[axis]);
    text += angleText.View();
    AddNumberElement(node, "rotate", sid, text);
}

// Calls `write` with the output's tree element; for a text, with a new element of the
// document, whose children are then written into the text. False when `write` fails
// or the element cannot be made or written.
template <class Write> bool WithElement(xmlDoc* document, const NodeOutput& output, Write write)
{
    if (!output.text)
        return write(output.element);
    xmlNode* scratch = xmlNewDocNode(document, nullptr, reinterpret_cast<const xmlChar*>("node"), nullptr);
    if (!scratch)
        return false;
    bool written = write(scratch);
    for (const xmlNode* child = scratch->children; child && written; child = child->next)
        written = output.text->PutElement(child, output.level + 1);
    xmlFreeNode(scratch);
    return written;
}

int SkinClusterCount(const DezGeometry* geometry)
{
    int clusters = 0;
    const int skins = geometry->GetDeformerCount(DezDeformer::eSkin);
    for (int i = 0; i < skins; ++i)
        if (const DezSkin* skin = static_cast<const DezSkin*>(geometry->GetDeformer(i, DezDeformer::eSkin)))
            clusters += skin->GetClusterCount();
    return clusters;
}

const char* NodeName(const DezNode* node)
{
    // The name without namespace prefix, which names carry none of in memory: read in
    // place rather than copied.
    return node->GetName();
}

} // namespace

bool DezWriterCollada::NotZero(double x)
{
    return !(std::fabs(x) < 1e-6);
}

bool DezWriterCollada::NotZero(const DezVector4& v)
{
    return NotZero(v[0]) || NotZero(v[1]) || NotZero(v[2]);
}

bool DezWriterCollada::NotValue(const DezVector4& v, double a)
{
    return NotZero(v[0] - a) || NotZero(v[1] - a) || NotZero(v[2] - a);
}

DezWriterCollada::NodeOutput DezWriterCollada::ExportNodeRecursive(const NodeOutput& parent, const DezNode* node,
                                                                  const DezNode* parentNode,
                                                                  const DezAMatrix* parentGlobal)
{
    // Depth first with an explicit stack: each node's children are written after its
    // own elements, and its "extra" after its children, as the schema orders them.
    struct Frame
    {
        const DezNode* node;
        NodeOutput element;
        int next;
        int children; ///< the node's child count (writing adds and removes no nodes)
        bool extra;
        DezAMatrix global; ///< the node's global matrix, when globalSet
        bool globalSet;
    };
    NodeOutput top;
    std::vector<Frame> stack;
    auto open = [&](const NodeOutput& into, const DezNode* dezNode, const DezNode* parentNode,
                    const DezAMatrix* parentGlobal) {
        // The evaluator keeps a state of about 2.5 KB for every node it evaluated, a
        // quarter of the peak memory of a big scene; a node written needs no state
        // but its ancestors', which the next evaluation remakes when they are gone.
        // So the states go every few thousand nodes; below a deep chain, only after
        // twice as many nodes as the chain is deep, so that remaking the ancestors'
        // states stays a part of the walk (a chain of 10^5 nodes was evaluated whole
        // again after every few thousand of its nodes).
        const int every = std::max(kNodesPerEvaluatorReset, 2 * static_cast<int>(stack.size()));
        if (++mNodesSinceEvaluatorReset >= every)
        {
            mNodesSinceEvaluatorReset = 0;
            if (DezAnimEvaluator* evaluator = dezNode->GetAnimationEvaluator())
                evaluator->Reset();
        }
        NodeGlobals globals;
        globals.mParentNode = parentNode;
        globals.mParent = parentGlobal;
        const NodeOutput element = ExportNode(into, dezNode, &globals);
        // Any node that fails fails the write; the first one is named in its status.
        if (!element || !mStatusFlag)
        {
            AddNotificationError(DezString("Could not export node ") + dezNode->GetName());
            if (mFailedNode.IsEmpty())
                mFailedNode = dezNode->GetName();
        }
        if (!element)
            return element;
        stack.push_back({dezNode, element, 0, dezNode->GetChildCount(), mStatusFlag, globals.mNode, globals.mNodeSet});
        return element;
    };
    top = open(parent, node, parentNode, parentGlobal);
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.next < frame.children)
        {
            const DezNode* child = frame.node->GetChild(frame.next++);
            const NodeOutput into = frame.element;
            // A copy: the stack may move as it grows.
            const DezAMatrix parentGlobal = frame.global;
            open(into, child, frame.node, frame.globalSet ? &parentGlobal : nullptr);
            continue;
        }
        if (frame.extra)
            ExportNodeExtra(frame.element, frame.node);
        EndElement(frame.element, "node");
        stack.pop_back();
    }
    return top;
}

DezWriterCollada::NodeOutput DezWriterCollada::ExportNode(const NodeOutput& parent, const DezNode* node,
                                                          NodeGlobals* globals)
{
    const NodeOutput element = StartElement(parent, "node");
    if (!element)
        return element;
    const char* const name = NodeName(node);
    AddAttribute(element, "name", name);
    if (const DezProperty id = node->FindProperty("COLLADA_ID"); id.IsValid())
        AddAttribute(element, "id", id.Get<DezString>().Buffer());
    else
        AddAttribute(element, "id", name);
    if (mDisplayLayers)
        if (const DezDisplayLayer* layer = const_cast<DezNode*>(node)->GetDstObject<DezDisplayLayer>(0))
            AddAttribute(element, "layer", layer->GetName());
    AddAttribute(element, "sid", name);

    // The attribute, found among the node's connections: once for both steps.
    DezNodeAttribute* attribute = const_cast<DezNode*>(node)->GetNodeAttribute();
    const DezVector4 tg = node->GetGeometricTranslation(DezNode::eSourcePivot);
    const DezVector4 rg = node->GetGeometricRotation(DezNode::eSourcePivot);
    const DezVector4 sg = node->GetGeometricScaling(DezNode::eSourcePivot);
    const bool pivoted = NotZero(tg) || NotZero(rg) || NotValue(sg, 1.0);
    // A joint is marked on the element of its instance, among its attributes.
    const bool joint = attribute && attribute->GetAttributeType() == DezNodeAttribute::eSkeleton;
    if (joint && !pivoted)
        AddAttribute(element, "type", "JOINT");
    mStatusFlag = ExportTransform(element, node, attribute, globals);
    if (!mStatusFlag)
        return element;
    if (!pivoted)
    {
        mStatusFlag = ExportNodeAttribute(element, node, attribute);
        return element;
    }
    // The geometric offset goes to a child node holding the instance.
    const NodeOutput pivot = StartElement(element, "node");
    if (!pivot)
        return element;
    const DezString pivotName = DezString(name) + "-Pivot";
    AddAttribute(pivot, "id", pivotName.Buffer());
    AddAttribute(pivot, "name", pivotName.Buffer());
    if (joint)
        AddAttribute(pivot, "type", "JOINT");
    AddTransform(pivot, "translate", nullptr, VectorText(tg));
    DezQuaternion q;
    q.ComposeSphericalXYZ(rg);
    const double angle = 2.0 * std::acos(q[3]) * 57.29577951308232;
    const double s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    DezVector4 axis(0, 0, 0, 0);
    if (std::fabs(s) > 9.999999974752427e-7)
        for (int k = 0; k < 3; ++k)
            axis[k] = static_cast<float>(q[k] / s);
    DAE_NumberLine text = VectorText(axis);
    text.Add(angle);
    AddTransform(pivot, "rotate", nullptr, text);
    if (NotValue(sg, 1.0))
        AddTransform(pivot, "scale", nullptr, VectorText(sg));
    mStatusFlag = ExportNodeAttribute(pivot, node, attribute);
    EndElement(pivot, "node");
    return element;
}

void DezWriterCollada::ExportNodeExtra(const NodeOutput& nodeElement, const DezNode* node)
{
    const NodeOutput extra = StartElement(nodeElement, "extra");
    const NodeOutput technique = StartElement(extra, "technique");
    AddAttribute(technique, "profile", "FCOLLADA", true);
    DAE_NumberLine visibility;
    visibility.Add(node->Visibility.Get());
    AddNumberElement(technique, "visibility", nullptr, visibility.View());
    EndElement(technique, "technique");
    if (const DezNode* target = node->GetTarget())
    {
        const NodeOutput dez = StartElement(extra, "technique");
        AddAttribute(dez, "profile", "DEZ", true);
        const DezString url = URL(target->GetName());
        if (dez.text)
            dez.text->TextElement(dez.level + 1, "target", url.Buffer());
        else
            DAE_AddChildElement(dez.element, "target", url);
        EndElement(dez, "technique");
    }
    EndElement(extra, "extra");
}

void DezWriterCollada::WrapAnimatedTopNodes(xmlNode* root)
{
    // A reader that takes the document's unit as a scale on each top node (Blender's,
    // at its default settings) loses that scale on a top node whose keys replace its
    // whole transform: the node comes in as large as if the unit were the metre. Such
    // a node goes inside a still identity node, which takes the unit's scale while the
    // keys move the node within it; our reader drops the marked frame again.
    if (mMetreDocument)
        return;
    std::vector<xmlNode*> animated;
    for (const auto& [node, element] : mTopNodes)
        if (mTransformAnimated.count(node))
            animated.push_back(element);
    if (animated.empty())
        return;
    std::unordered_set<std::string> ids;
    for (xmlNode* element = root; element;)
    {
        if (element->type == XML_ELEMENT_NODE)
            if (xmlChar* id = xmlGetProp(element, reinterpret_cast<const xmlChar*>("id")))
            {
                ids.insert(reinterpret_cast<const char*>(id));
                xmlFree(id);
            }
        if (element->children)
        {
            element = element->children;
            continue;
        }
        while (element && element != root && !element->next)
            element = element->parent;
        element = element && element != root ? element->next : nullptr;
    }
    for (xmlNode* element : animated)
    {
        const DezString base = DAE_GetElementAttributeValue(element, "id") + "-" + kDAE_UnitFrameMark;
        DezString id = base;
        for (int counter = 1; ids.count(id.Buffer()); ++counter)
            id = base + DezString(counter);
        ids.insert(id.Buffer());
        xmlNode* frame = NewElement("node");
        if (!frame)
            continue;
        DAE_AddAttribute(frame, "name", id);
        DAE_AddAttribute(frame, "id", id);
        AddTransform({frame, nullptr, 0}, "matrix", "matrix", MatrixText(DezAMatrix()));
        xmlAddPrevSibling(element, frame);
        xmlUnlinkNode(element);
        xmlAddChild(frame, element);
        DAE_AddChildElement(DAE_AddTechnique(DAE_AddChildElement(frame, "extra"), "DEZ"), kDAE_UnitFrameMark);
    }
}

bool DezWriterCollada::ShearBakedIntoMesh(const DezNode* node, const DezNodeAttribute* attribute, DezAMatrix& local)
{
    // Importers (Blender's among them) keep a node's matrix as translation, rotation
    // and scaling: a shear in it is lost. A static mesh node without children, skin,
    // shapes or geometric offset keeps its place when the shear goes to its points.
    if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eMesh || node->GetChildCount() > 0)
        return false;
    const auto* mesh = static_cast<const DezGeometry*>(attribute);
    if (mesh->GetShapeCount() > 0 || mesh->GetDeformerCount() > 0 || IsTranslationAnimated(node) ||
        IsRotationAnimated(node, -1) || IsScaleAnimated(node))
        return false;
    if (NotZero(node->GetGeometricTranslation(DezNode::eSourcePivot)) ||
        NotZero(node->GetGeometricRotation(DezNode::eSourcePivot)) ||
        NotValue(node->GetGeometricScaling(DezNode::eSourcePivot), 1.0))
        return false;
    const DezAMatrix plain(local.GetT(), local.GetR(), local.GetS());
    double difference = 0.0, size = 0.0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            difference = std::max(difference, std::abs(plain.Get(row, column) - local.Get(row, column)));
            size = std::max(size, std::abs(local.Get(row, column)));
        }
    if (difference <= 1e-6 * size)
        return false;
    mBakedShear[node] = plain.Inverse() * local;
    local = plain;
    return true;
}

bool DezWriterCollada::ExportTransform(const NodeOutput& nodeElement, const DezNode* node, const DezNodeAttribute* attribute,
                                       NodeGlobals* globals)
{
    DezNode* mutableNode = const_cast<DezNode*>(node);
    if (attribute)
        if (attribute->GetAttributeType() == DezNodeAttribute::eMesh &&
            SkinClusterCount(static_cast<const DezGeometry*>(attribute)) > 0)
            return true;

    if (mSingleMatrix)
    {
        const DezAMatrix global =
            mutableNode->EvaluateGlobalTransform(0, DezNode::eDestinationPivot, false, false);
        if (globals)
        {
            globals->mNode = global;
            globals->mNodeSet = true;
        }
        DezAMatrix local = global;
        // The walk names the node's parent (the node it took the node from as a child):
        // no search of the node's connections for it.
        DezNode* parent =
            globals && globals->mParentNode ? const_cast<DezNode*>(globals->mParentNode) : mutableNode->GetParent();
        assert(parent == mutableNode->GetParent());
        if (parent)
            local = (globals && globals->mParent && globals->mParentNode == parent
                         ? *globals->mParent
                         : parent->EvaluateGlobalTransform(0, DezNode::eDestinationPivot, false, false))
                        .Inverse() *
                    local;
        if (ShearBakedIntoMesh(node, attribute, local))
            AddNotificationWarning(DezString("Warning: the local matrix of node '") + node->GetName() +
                                   "' holds a shear importers keep no shear in: its mesh is written with the shear "
                                   "applied to its points.");
        AddTransform(nodeElement, "matrix", "matrix", MatrixText(local));
        return true;
    }

    const DezVector4 t = Vector(node->LclTranslation.Get());
    const DezVector4 r = Vector(node->LclRotation.Get());
    const DezVector4 s = Vector(node->LclScaling.Get());
    const DezVector4 rp = node->GetRotationPivot(DezNode::eSourcePivot);
    const DezVector4 sp = node->GetScalingPivot(DezNode::eSourcePivot);
    const DezVector4 ro = node->GetRotationOffset(DezNode::eSourcePivot);
    const DezVector4 so = node->GetScalingOffset(DezNode::eSourcePivot);
    DezVector4 pre(0, 0, 0, 0), post(0, 0, 0, 0);
    if (!node->GetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot))
    {
        pre = node->GetPreRotation(DezNode::eSourcePivot);
        post = node->GetPostRotation(DezNode::eSourcePivot);
    }
    const DezVector4 minusRp(-rp[0], -rp[1], -rp[2], 0);
    const DezVector4 minusSp(-sp[0], -sp[1], -sp[2], 0);
    DezEuler::EOrder order = DezEuler::eOrderXYZ;
    node->GetRotationOrder(DezNode::eSourcePivot, order);

    // A node that composes its rotation and its parent's uneven scaling apart (the
    // default inheritance) can stand where no list of elements, which compose as
    // matrices, puts it: then, unless its transform is animated (its channels aim at
    // the elements), it gets its local matrix. Checked for the plain list of
    // translation, rotation in XYZ order and scaling.
    DezNode* parent = mutableNode->GetParent();
    const bool plain = !NotZero(rp) && !NotZero(sp) && !NotZero(ro) && !NotZero(so) && !NotZero(pre) &&
                       !NotZero(post) && order == DezEuler::eOrderXYZ;
    if (parent && plain && !IsTranslationAnimated(node) && !IsScaleAnimated(node) && !IsRotationAnimated(node, 0) &&
        !IsRotationAnimated(node, 1) && !IsRotationAnimated(node, 2))
    {
        const DezAMatrix parentGlobal = parent->EvaluateGlobalTransform(0, DezNode::eSourcePivot, false, false);
        const DezAMatrix global = mutableNode->EvaluateGlobalTransform(0, DezNode::eSourcePivot, false, false);
        const DezAMatrix listed = parentGlobal * DezAMatrix(t, r, s);
        double difference = 0.0, size = 1.0;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
            {
                difference = std::max(difference, std::abs(global.Get(row, column) - listed.Get(row, column)));
                size = std::max(size, std::abs(global.Get(row, column)));
            }
        if (difference > 1e-6 * size)
        {
            AddTransform(nodeElement, "matrix", "matrix", MatrixText(parentGlobal.Inverse() * global));
            return true;
        }
    }

    if (NotZero(t) || IsTranslationAnimated(node))
        AddTransform(nodeElement, "translate", "translate", VectorText(t));
    if (NotZero(ro))
        AddTransform(nodeElement, "translate", "rotatePivotTranslation", VectorText(ro));
    if (NotZero(rp))
        AddTransform(nodeElement, "translate", "rotatePivot", VectorText(rp));
    static const char* const kJointOrient[] = {"jointOrientX", "jointOrientY", "jointOrientZ"};
    for (int axis = 2; axis >= 0; --axis)
        if (NotZero(pre[axis]))
            AddRotate(nodeElement, kJointOrient[axis], axis, pre[axis]);

    struct Row
    {
        DezEuler::EOrder order;
        int axes[3];
    };
    static const Row kOrders[] = {{DezEuler::eOrderXZY, {1, 2, 0}}, {DezEuler::eOrderYZX, {0, 2, 1}},
                                  {DezEuler::eOrderYXZ, {2, 0, 1}}, {DezEuler::eOrderZXY, {1, 0, 2}},
                                  {DezEuler::eOrderZYX, {0, 1, 2}}};
    const int* axes = nullptr;
    static const int kXYZ[3] = {2, 1, 0};
    for (const Row& row : kOrders)
        if (row.order == order)
            axes = row.axes;
    if (!axes)
        axes = kXYZ;
    static const char* const kRotate[] = {"rotateX", "rotateY", "rotateZ"};
    for (int i = 0; i < 3; ++i)
    {
        const int axis = axes[i];
        if (NotZero(r[axis]) || IsRotationAnimated(node, axis) || order != DezEuler::eOrderXYZ)
            AddRotate(nodeElement, kRotate[axis], axis, r[axis]);
    }

    static const char* const kPostRotation[] = {"post-rotationX", "post-rotationY", "post-rotationZ"};
    for (int axis = 2; axis >= 0; --axis)
        if (NotZero(post[axis]))
            AddRotate(nodeElement, kPostRotation[axis], axis, post[axis]);
    if (NotZero(rp))
        AddTransform(nodeElement, "translate", "rotatePivotInverse", VectorText(minusRp));
    if (NotZero(so))
        AddTransform(nodeElement, "translate", "scalePivotTranslation", VectorText(so));
    if (NotZero(sp))
        AddTransform(nodeElement, "translate", "scalePivot", VectorText(sp));
    if (NotValue(s, 1.0) || IsScaleAnimated(node))
        AddTransform(nodeElement, "scale", "scale", VectorText(s));
    if (NotZero(sp))
        AddTransform(nodeElement, "translate", "scalePivotInverse", VectorText(minusSp));
    return true;
}

bool DezWriterCollada::ExportNodeAttribute(const NodeOutput& element, const DezNode* node,
                                           DezNodeAttribute* attribute)
{
    if (!attribute)
        return true;
    // The warnings of the kinds written as a bare transform; made only when there is
    // someone to tell (they were a tenth of the writing of a scene of empty nodes).
    auto transformOnly = [&](const char* kind) {
        if (mManager.GetUserNotification())
            AddNotificationWarning(DezString(kind) + DezString("Only the transform data of node: '") +
                                   node->GetName() + "' will be saved.");
    };
    switch (attribute->GetAttributeType())
    {
    case DezNodeAttribute::eNull:
        transformOnly("'Null' type not supported by COLLADA. ");
        return true;
    case DezNodeAttribute::eMarker:
        transformOnly("'Marker' type not supported by COLLADA. ");
        return true;
    case DezNodeAttribute::eSkeleton:
        // Marked by ExportNode.
        return true;
    case DezNodeAttribute::eMesh:
        if (mTriangulate)
            if (DezNodeAttribute* triangulated = DezGeometryConverter(&mManager).Triangulate(attribute, true, false))
                attribute = triangulated;
        return WithElement(mDocument, element, [&](xmlNode* into) {
            return ExportMeshInstance(into, node, static_cast<DezGeometry*>(attribute));
        });
    case DezNodeAttribute::eNurbs:
    case DezNodeAttribute::ePatch:
        AddNotificationWarning(DezString("Nurbs and Patches not supported by COLLADA. ") + "Node '" +
                               node->GetName() + "' will be triangulated.");
        // A surface the converter leaves as it is has no mesh to write.
        if (DezNodeAttribute* triangulated = DezGeometryConverter(&mManager).Triangulate(attribute, true, false))
            if (triangulated->GetAttributeType() == DezNodeAttribute::eMesh)
                return WithElement(mDocument, element, [&](xmlNode* into) {
                    return ExportMeshInstance(into, node, static_cast<DezGeometry*>(triangulated));
                });
        return true;
    case DezNodeAttribute::eCamera:
        return WithElement(mDocument, element, [&](xmlNode* into) { return ExportCameraInstance(into, node); });
    case DezNodeAttribute::eCameraSwitcher:
        transformOnly("'CameraSwitcher' type not supported by COLLADA. ");
        return true;
    case DezNodeAttribute::eLight:
        return WithElement(mDocument, element, [&](xmlNode* into) { return ExportLightInstance(into, node); });
    default:
        transformOnly("Unknown type. ");
        return true;
    }
}

} // namespace diviva
