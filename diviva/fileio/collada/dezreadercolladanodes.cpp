// DezReaderCollada: nodes and transforms.
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/geometry/dezgeometry.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace diviva
{

namespace
{

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// The mark of a node element being imported, in the field libxml2 leaves to the
// application (`_private`, null in a parsed document): entering it again is found
// without a set of its own, which took a block per node.
char kNodeInProgress = 0;

// The first characters are compared before the call: each child of a node element is
// tried against a dozen names, and most differ there.
bool Same(const char* text, const char* value)
{
    return text[0] == value[0] && std::strcmp(text, value) == 0;
}

bool Named(const xmlNode* node, const char* name)
{
    return Same(reinterpret_cast<const char*>(node->name), name);
}

bool OneOf(const char* text, std::initializer_list<const char*> values)
{
    for (const char* value : values)
        if (Same(text, value))
            return true;
    return false;
}

bool OneOf(const DezString& text, std::initializer_list<const char*> values)
{
    return OneOf(text.Buffer(), values);
}

// Keeps `node` for `key`: the first one kept for a key when `keepFirst`, else the last.
// A key after every key kept is appended with one comparison: the nodes of our own
// files come in the order of their ids, and a search from the root for each of them is
// most of what keeping them costs in a scene of many nodes.
void KeepNode(std::map<std::string, DezNode*>& map, const char* key, DezNode* node, bool keepFirst)
{
    if (!map.empty() && std::prev(map.end())->first.compare(key) < 0)
        map.emplace_hint(map.end(), key, node);
    else if (keepFirst)
        map.emplace(key, node);
    else
        map[key] = node;
}

// The rotation of an axis (used as written, not normalised) and an angle in degrees.
DezQuaternion AxisAngle(const DezDouble4& v)
{
    const double half = v[3] * kDegreesToRadians * 0.5;
    const double s = std::sin(half);
    return DezQuaternion(v[0] * s, v[1] * s, v[2] * s, std::cos(half));
}

DezAMatrix RotationMatrix(const DezQuaternion& q)
{
    return DezAMatrix(DezVector4(0, 0, 0, 0), q, DezVector4(1, 1, 1, 0));
}

DezDouble3 Xyz(const DezVector4& v)
{
    return DezDouble3(v[0], v[1], v[2]);
}

} // namespace

bool DezReaderCollada::IsNodeExportable(const DezString& id)
{
    if (!OneOf(id, {"persp", "top", "bottom", "left", "right", "side", "front", "back"}))
        return true;
    AddNotificationWarning(DezString("Camera ") + id + " will not be imported.");
    return false;
}

// One node element being read: the node made for it, the node receiving its next
// instance, the next child element to read and what its end needs.
struct DezReaderCollada::NodeFrame
{
    xmlNode* mElement = nullptr;
    DezNode* mMain = nullptr;
    DezNode* mCurrent = nullptr;
    xmlNode* mNext = nullptr;
    DezDisplayLayer* mLayer = nullptr;
    DezString mName;
    DezString mId;
    bool mSceneCopy = false; ///< a second copy of a visual-scene node, or inside one
};

DezObject* DezReaderCollada::ImportNodeGuarded(xmlNode* node)
{
    // Nested nodes are read with a stack of their own, not by recursion, so that any
    // depth the node count allows is read whole.
    std::vector<NodeFrame> frames;
    if (!EnterNode(node, false, frames))
        return nullptr;
    DezNode* result = nullptr;
    while (!frames.empty())
    {
        NodeFrame& frame = frames.back();
        if (!frame.mNext)
        {
            DezNode* done = FinishNode(frame);
            frames.pop_back();
            if (frames.empty())
                result = done;
            else
                frames.back().mMain->AddChild(done);
            continue;
        }
        xmlNode* child = frame.mNext;
        frame.mNext = child->next;
        if (child->type != XML_ELEMENT_NODE)
            continue;
        bool sceneCopy = frame.mSceneCopy;
        if (xmlNode* nested = ReadNodeChild(child, frame, sceneCopy))
            EnterNode(nested, sceneCopy, frames);
    }
    return result;
}

bool DezReaderCollada::EnterNode(xmlNode* node, bool sceneCopy, std::vector<NodeFrame>& frames)
{
    // A node that instantiates itself, directly or through others, is not entered
    // again; the number of nodes made is bounded, so that a file cannot grow the
    // scene exponentially by reuse.
    if (node->_private == &kNodeInProgress)
    {
        AddNotificationError(DezString("The node ") + DAE_Quoted(DAE_GetElementAttributeValue(node, "id").Buffer()) +
                             " instantiates itself; the instance is skipped.");
        return false;
    }
    if (NodeLimitReached())
    {
        AddNotificationError(DezString("Too many nodes: node ") +
                             DAE_Quoted(DAE_GetElementAttributeValue(node, "id").Buffer()) + " is skipped.");
        return false;
    }
    NodeFrame frame;
    frame.mElement = node;
    frame.mName = DAE_GetElementAttributeValue(node, "name");
    frame.mId = DAE_GetElementAttributeValue(node, "id");
    const DezString layerName = DAE_GetElementAttributeValue(node, "layer");
    if (!IsNodeExportable(frame.mId))
        return false;
    node->_private = &kNodeInProgress;
    frame.mLayer = layerName.IsEmpty() ? nullptr : DezDisplayLayer::Create(mScene, layerName.Buffer());
    frame.mMain = NewNode(frame.mLayer);
    frame.mCurrent = frame.mMain;
    frame.mNext = node->children;
    frame.mSceneCopy = sceneCopy;
    ImportTransforms(node, frame.mMain, frame.mId);
    frames.push_back(std::move(frame));
    return true;
}

DezNode* DezReaderCollada::NewNode(DezDisplayLayer* layer)
{
    DezNode* made = DezNode::Create(mScene, "");
    ++mCreatedNodes;
    if (layer)
        layer->AddMember(made);
    return made;
}

xmlNode* DezReaderCollada::InstancedNode(const DezString& url, bool& sceneCopy)
{
    // Library nodes first, then the nodes of the visual scenes.
    auto library = mLibraryMap.find(url.Buffer());
    if (library != mLibraryMap.end() && DAE_IsElementNamed(library->second.mElement, "node"))
        return library->second.mElement;
    BuildUpSceneNodeMap();
    auto scene = mSceneNodeMap.find(url.Buffer());
    if (scene != mSceneNodeMap.end())
    {
        sceneCopy = true;
        return scene->second;
    }
    AddNotificationError(DezString("No <node> element with ID ") + DAE_Quoted(url.Buffer()) + " exists.");
    return nullptr;
}

xmlNode* DezReaderCollada::ReadNodeChild(xmlNode* child, NodeFrame& frame, bool& sceneCopy)
{
    xmlNode* nested = nullptr;
    DezNode* main = frame.mMain;
    DezNode*& current = frame.mCurrent;
    const char* tag = reinterpret_cast<const char*>(child->name);
    bool instance = true;
    if (Named(child, "instance_geometry") || Named(child, "instance_controller"))
        ImportGeometryInstance(child, current);
    else if (Named(child, "instance_light"))
        ImportLightInstance(child, current);
    else if (Named(child, "instance_camera"))
        ImportCameraInstance(frame.mElement, child, current);
    else
        instance = false;
    if (instance)
    {
        // A node that took an instance: the next instance goes to a new node.
        if (current->GetNodeAttribute())
        {
            if (current != main)
                main->AddChild(current);
            current = NewNode(frame.mLayer);
        }
        return nullptr;
    }
    // Nothing else gives the current node an attribute.
    if (Named(child, "node"))
        nested = child;
    else if (Named(child, "instance_node"))
    {
        DezString document;
        const DezString url = DAE_GetIDFromUrlAttribute(child, document);
        if (document.IsEmpty())
            nested = InstancedNode(url, sceneCopy);
        else
            AddNotificationWarning(DezString("External file reference is not supported: ") + "\"" + document + "#" +
                                   url + "\"");
    }
    else if (Named(child, "extra"))
    {
        ImportNodeExtra(child, main, frame.mId);
    }
    else if (Named(child, "lookat") || Named(child, "matrix") || Named(child, "rotate") || Named(child, "scale") ||
             Named(child, "skew") || Named(child, "translate"))
    {
        return nullptr;
    }
    else
    {
        AddNotificationError(DezString("Structure ") + tag + " unknown");
    }
    return nested;
}

DezNode* DezReaderCollada::FinishNode(NodeFrame& frame)
{
    DezNode* main = frame.mMain;
    if (frame.mCurrent != main && !frame.mCurrent->GetNodeAttribute())
        frame.mCurrent->Destroy();
    DAE_SetName(main, frame.mName, frame.mId);
    if (!main->GetNodeAttribute())
    {
        if (DAE_CompareAttributeValue(frame.mElement, "type", "JOINT"))
        {
            DezSkeleton* skeleton = DezSkeleton::Create(mScene, "");
            DAE_SetName(skeleton, frame.mName, frame.mId);
            skeleton->SetSkeletonType(DezSkeleton::eLimbNode);
            main->SetNodeAttribute(skeleton);
        }
        else if (main->GetChildCount() == 0)
        {
            main->SetNodeAttribute(DezNull::Create(mScene, ""));
        }
    }
    mFinishedNodes.push_back({frame.mElement, main, frame.mSceneCopy});
    frame.mElement->_private = nullptr;
    return main;
}

void DezReaderCollada::FileFinishedNodes(std::map<std::string, DezNode*>& map, size_t& filed, const char* attribute)
{
    for (; filed < mFinishedNodes.size(); ++filed)
    {
        const FinishedNode& finished = mFinishedNodes[filed];
        // A second copy of a visual-scene node leaves its ids to the node itself.
        const DezString key = DAE_GetElementAttributeValue(finished.mElement, attribute);
        if (!key.IsEmpty())
            KeepNode(map, key.Buffer(), finished.mNode, finished.mSceneCopy);
    }
}

const std::map<std::string, DezNode*>& DezReaderCollada::NodeIdMap()
{
    FileFinishedNodes(mNodeIdMap, mIdsFiled, "id");
    return mNodeIdMap;
}

const std::map<std::string, DezNode*>& DezReaderCollada::NodeSidMap()
{
    FileFinishedNodes(mNodeSidMap, mSidsFiled, "sid");
    return mNodeSidMap;
}

void DezReaderCollada::ImportGeometryInstance(xmlNode* instance, DezNode* node)
{
    MaterialBindings materials;
    ConnectMaterialsToNode(node, instance, materials);
    DezString document;
    const DezString url = DAE_GetIDFromUrlAttribute(instance, document);
    if (Named(instance, "instance_geometry"))
    {
        if (DezGeometry* geometry = ImportGeometry(url, materials))
        {
            node->SetName(geometry->GetName());
            auto entry = mLibraryMap.find(url.Buffer());
            if (entry != mLibraryMap.end())
                for (DezObject* object : entry->second.mObjects)
                    node->AddNodeAttribute(object && object->Is<DezGeometry>() ? static_cast<DezGeometry*>(object)
                                                                               : nullptr);
        }
    }
    else if (DezGeometry* geometry = ImportController(url, materials))
    {
        node->SetName(geometry->GetName());
        node->SetNodeAttribute(geometry);
    }
}

void DezReaderCollada::ImportLightInstance(xmlNode* instance, DezNode* node)
{
    DezString document;
    DezObject* object = GetLibrary(eLights, DAE_GetIDFromUrlAttribute(instance, document));
    if (!object || !object->Is<DezLight>())
        return;
    DezLight* light = static_cast<DezLight*>(object);
    node->SetName(light->GetName());
    const DezLight::EType type = light->LightType.Get();
    if (type == DezLight::eSpot || type == DezLight::eInfinite)
    {
        node->SetPostRotation(DezNode::eSourcePivot, DezVector4(-90, 0, 0));
        node->SetRotationActive(true);
    }
    node->SetNodeAttribute(light);
}

void DezReaderCollada::ImportCameraInstance(xmlNode* nodeElement, xmlNode* instance, DezNode* node)
{
    DezString document;
    DezObject* object = GetLibrary(eCameras, DAE_GetIDFromUrlAttribute(instance, document));
    if (!object || !object->Is<DezCamera>())
        return;
    DezCamera* camera = static_cast<DezCamera*>(object);
    node->SetName(camera->GetName());
    DezVector4 eye(0, 0, 0, 0), interest(0, -1, 0, 0), up(0, 1, 0, 0);
    DezAMatrix matrix;
    if (ImportLookAt(nodeElement, eye, interest, up, matrix))
    {
        camera->Position.Set(Xyz(eye));
        camera->InterestPosition.Set(Xyz(interest));
        camera->UpVector.Set(Xyz(up));
        node->LclRotation.Set(Xyz(matrix.GetR()));
        camera->FocusSource.Set(0);
        const DezVector4 d(eye[0] - interest[0], eye[1] - interest[1], eye[2] - interest[2], 0);
        camera->FocusDistance.Set(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    node->SetPostRotation(DezNode::eSourcePivot, DezVector4(0, -90, 0));
    node->SetRotationActive(true);
    node->SetNodeAttribute(camera);
}

void DezReaderCollada::ImportNodeExtra(xmlNode* extra, DezNode* node, const DezString& id)
{
    for (xmlNode* technique = extra->children; technique; technique = technique->next)
    {
        if (!DAE_IsElementNamed(technique, "technique"))
            continue;
        // The profile is compared where it stands; its text is copied only for a warning.
        if (DAE_CompareAttributeValue(technique, "profile", "FCOLLADA"))
            ImportNodeFCOLLADAExtension(technique, node);
        else if (DAE_CompareAttributeValue(technique, "profile", "XSI"))
            ImportNodeXSIExtension(technique, node);
        else if (DAE_CompareAttributeValue(technique, "profile", "DEZ"))
            ImportNodeDEZExtension(technique, node);
        else
            AddNotificationWarning(DezString("The unsupported technique element with profile ") +
                                   DAE_Quoted(DAE_GetElementAttributeValue(technique, "profile").Buffer()) +
                                   " in node element " + DAE_Quoted(id.Buffer()));
    }
}

DezObject* DezReaderCollada::ImportNode(xmlNode* node)
{
    return ImportNodeGuarded(node);
}

// The state of one node's transform elements, read last to first: the node's id,
// whether they fit the node's TRS (else they are baked into one matrix), the matrix,
// the order of the Euler rotations met and the summed translation.
struct DezReaderCollada::TransformState
{
    const DezString* mId = nullptr; ///< the node element's id, read once per node
    bool mAnimated = false; ///< some animation target begins with the id and a "/"
    bool mCompatible = true;
    DezAMatrix mMatrix;
    std::vector<int> mOrder;
    DezDouble3 mTranslation{0, 0, 0};
    bool mPivotsSet = false; ///< a pivot, offset, pre- or post-rotation was stored in the node
};

void DezReaderCollada::ImportRotateTransform(xmlNode* element, DezNode* dezNode, TransformState& transform)
{
    const DezString& id = *transform.mId;
    const DezString sid = DAE_GetElementAttributeValue(element, "sid");
    if (!transform.mCompatible)
    {
        DezDouble4 v(0, 0, 0, 0);
        DAE_GetElementContent(element, v);
        if (v[3] != 0.0)
            transform.mMatrix = RotationMatrix(AxisAngle(v)) * transform.mMatrix;
    }
    else if (OneOf(sid, {"jointOrientX", "jointOrientY", "jointOrientZ"}))
    {
        DezVector4 pre = dezNode->GetPreRotation(DezNode::eSourcePivot);
        ImportRotationElement(element, pre);
        dezNode->SetPreRotation(DezNode::eSourcePivot, pre);
        dezNode->SetRotationActive(true);
        transform.mPivotsSet = true;
    }
    else if (OneOf(sid, {"post-rotationX", "post-rotationY", "post-rotationZ", "rotateAxisX", "rotateAxisY",
                         "rotateAxisZ"}))
    {
        DezVector4 post = dezNode->GetPostRotation(DezNode::eSourcePivot);
        const int axis = ImportRotationElement(element, post);
        if (sid.Find("rotateAxis") == 0)
            post[axis] = -post[axis];
        dezNode->SetPostRotation(DezNode::eSourcePivot, post);
        dezNode->SetRotationActive(true);
        transform.mPivotsSet = true;
    }
    else
    {
        DezDouble3 r = dezNode->LclRotation.Get();
        DezVector4 rotation(r[0], r[1], r[2], 0);
        const int axis = ImportRotationElement(element, rotation);
        dezNode->LclRotation.Set(Xyz(rotation));
        transform.mOrder.push_back(axis);
        dezNode->SetRotationActive(true);
        static const char* const kChannels[] = {"X", "Y", "Z"};
        if (transform.mAnimated)
            ImportPropertyAnimation(dezNode->LclRotation, id + "/" + sid + ".ANGLE", kChannels[axis]);
    }
}

void DezReaderCollada::ImportScaleTransform(xmlNode* element, DezNode* dezNode, TransformState& transform)
{
    const DezString& id = *transform.mId;
    const DezString sid = DAE_GetElementAttributeValue(element, "sid");
    DezDouble3 s(1, 1, 1);
    DAE_GetElementContent(element, s);
    if (!transform.mCompatible)
    {
        if (!(s[0] == 1.0 && s[1] == 1.0 && s[2] == 1.0))
        {
            DezAMatrix x;
            x.SetS(DezVector4(s[0], s[1], s[2], 0));
            transform.mMatrix = x * transform.mMatrix;
        }
    }
    else if (sid.IsEmpty() || sid == "scale")
    {
        dezNode->LclScaling.Set(s);
        if (!transform.mAnimated)
            return;
        ImportPropertyAnimation(dezNode->LclScaling, id + "/" + sid, nullptr);
        ImportPropertyAnimation(dezNode->LclScaling, id + "/" + sid + ".X", "X");
        ImportPropertyAnimation(dezNode->LclScaling, id + "/" + sid + ".Y", "Y");
        ImportPropertyAnimation(dezNode->LclScaling, id + "/" + sid + ".Z", "Z");
    }
    else
    {
        AddNotificationWarning(DezString("Unknown <scale> element with SID ") + DAE_Quoted(sid.Buffer()));
    }
}

void DezReaderCollada::ImportTranslateTransform(xmlNode* element, DezNode* dezNode, TransformState& transform)
{
    const DezString& id = *transform.mId;
    const DezString sid = DAE_GetElementAttributeValue(element, "sid");
    DezDouble3 t(0, 0, 0);
    DAE_GetElementContent(element, t);
    const DezVector4 v(t[0], t[1], t[2], 0);
    if (!transform.mCompatible)
    {
        if (!(t[0] == 0.0 && t[1] == 0.0 && t[2] == 0.0))
        {
            DezAMatrix x;
            x.SetT(v);
            transform.mMatrix = x * transform.mMatrix;
        }
    }
    else if (sid == "rotatePivot")
    {
        dezNode->SetRotationPivot(DezNode::eSourcePivot, v);
        transform.mPivotsSet = true;
    }
    else if (sid == "scalePivot")
    {
        dezNode->SetScalingPivot(DezNode::eSourcePivot, v);
        transform.mPivotsSet = true;
    }
    else if (sid == "rotatePivotTranslation")
    {
        dezNode->SetRotationOffset(DezNode::eSourcePivot, v);
        transform.mPivotsSet = true;
    }
    else if (sid == "scalePivotTranslation")
    {
        dezNode->SetScalingOffset(DezNode::eSourcePivot, v);
        transform.mPivotsSet = true;
    }
    else if (sid == "rotatePivotInverse" || sid == "scalePivotInverse")
        return;
    else
    {
        // "origin", "translate", "translation", "location" or none: these add up.
        DezDouble3& translation = transform.mTranslation;
        translation = DezDouble3(translation[0] + t[0], translation[1] + t[1], translation[2] + t[2]);
        dezNode->LclTranslation.Set(translation);
        if (sid == "origin")
        {
            IncreaseLclTranslationAnimation(dezNode, v);
        }
        else if (transform.mAnimated)
        {
            ImportPropertyAnimation(dezNode->LclTranslation, id + "/" + sid, nullptr);
            ImportPropertyAnimation(dezNode->LclTranslation, id + "/" + sid + ".X", "X");
            ImportPropertyAnimation(dezNode->LclTranslation, id + "/" + sid + ".Y", "Y");
            ImportPropertyAnimation(dezNode->LclTranslation, id + "/" + sid + ".Z", "Z");
        }
    }
}

bool DezReaderCollada::ImportTransforms(xmlNode* node, DezNode* dezNode)
{
    // The node may hold pivots stored before: once the elements are read, its
    // properties follow them whatever the elements set.
    const bool read = ImportTransforms(node, dezNode, DAE_GetElementAttributeValue(node, "id"));
    if (read)
        dezNode->UpdatePropertiesFromPivotsAndLimits();
    return read;
}

bool DezReaderCollada::ImportTransforms(xmlNode* node, DezNode* dezNode, const DezString& nodeId)
{
    dezNode->SetTransformationInheritType(DezTransform::eInheritRSrs);
    TransformState transform;
    transform.mId = &nodeId;
    transform.mAnimated = !mAnimatedIds.empty() && mAnimatedIds.count(nodeId.Buffer()) != 0;
    transform.mCompatible = DAE_CheckCompatibility(node);
    const DezString& id = *transform.mId;

    for (xmlNode* element = node->last; element; element = element->prev)
    {
        if (element->type != XML_ELEMENT_NODE)
            continue;
        const char* tag = reinterpret_cast<const char*>(element->name);
        if (Named(element, "perspective") || Named(element, "skew"))
        {
            AddNotificationWarning(DezString("<") + tag + "> is not supported.");
        }
        else if (Named(element, "matrix"))
        {
            DezAMatrix x;
            DAE_GetElementContent(element, x);
            transform.mMatrix = x * transform.mMatrix;
            if (!transform.mAnimated)
                continue;
            if (!ImportMatrixAnimation(dezNode, id + "/" + "matrix"))
                mStatus.SetCode(DezStatus::eFailure, "Corrupted data structure");
            if (!ImportMatrixAnimation(dezNode, id + "/" + "transform"))
                mStatus.SetCode(DezStatus::eFailure, "Corrupted data structure");
        }
        else if (Named(element, "rotate"))
            ImportRotateTransform(element, dezNode, transform);
        else if (Named(element, "scale"))
            ImportScaleTransform(element, dezNode, transform);
        else if (Named(element, "translate"))
            ImportTranslateTransform(element, dezNode, transform);
        else if (OneOf(tag, {"instance_geometry", "extra", "instance_camera", "instance_light",
                             "instance_controller", "boundingbox", "node", "lookat", "instance_node"}))
        {
            continue;
        }
        else
        {
            AddNotificationError(DezString("Structure ") + tag + " unknown\n");
            return false;
        }
    }
    if (!transform.mCompatible)
    {
        const DezAMatrix& m = transform.mMatrix;
        dezNode->LclTranslation.Set(Xyz(m.GetT()));
        dezNode->LclRotation.Set(Xyz(m.GetR()));
        dezNode->LclScaling.Set(Xyz(m.GetS()));
        dezNode->SetRotationActive(true);
        // Every node of a written file takes this warning: its line is built whole, with
        // the warning's mark, in one buffer sized at once and handed over as it is, and
        // not at all when nobody collects notes.
        if (DezUserNotification* notification = mManager.GetUserNotification())
        {
            static const char kBefore[] = "Warning: The transform of node \"";
            static const char kAfter[] = "\" is not compatible with DEZ, so it is baked into TRS.";
            const size_t before = sizeof kBefore - 1;
            const size_t after = sizeof kAfter - 1;
            DezString line(' ', before + id.GetLen() + after);
            char* out = line.Buffer();
            std::memcpy(out, kBefore, before);
            std::memcpy(out + before, id.Buffer(), id.GetLen());
            std::memcpy(out + before + id.GetLen(), kAfter, after);
            notification->AddDetail(DezUserNotification::eFileIONotify, std::move(line));
        }
    }
    if (transform.mAnimated)
        ImportPropertyAnimation(dezNode->Visibility, id + "/" + "visibility", nullptr);
    SetRotationOrder(dezNode, transform.mOrder);
    // The pivot and limit properties of a new node hold the defaults its pivots have,
    // and the rotation limits' switch is set with its property: only a pivot or a
    // rotation order the elements stored needs them synchronised. Nearly every node of
    // a file takes a matrix and stores neither, and the synchronisation, which reads
    // some forty properties, was an eighth of such a node's read.
    if (transform.mPivotsSet || transform.mOrder.size() == 3)
        dezNode->UpdatePropertiesFromPivotsAndLimits();
    return true;
}

int DezReaderCollada::ImportRotationElement(xmlNode* rotate, DezVector4& rotation)
{
    DezDouble4 v(0, 0, 0, 0);
    DAE_GetElementContent(rotate, v);
    for (int axis = 0; axis < 3; ++axis)
    {
        bool unit = true;
        for (int k = 0; k < 3; ++k)
            unit = unit && v[k] == (k == axis ? 1.0 : 0.0);
        if (unit)
        {
            rotation[axis] = v[3];
            return axis;
        }
    }
    rotation.SetXYZ(AxisAngle(v));
    return 0;
}

void DezReaderCollada::SetRotationOrder(DezNode* node, const std::vector<int>& order)
{
    DezEuler::EOrder result = DezEuler::eOrderXYZ;
    if (order.size() == 3)
    {
        struct Row
        {
            int a, b, c;
            DezEuler::EOrder order;
        };
        static const Row kRows[] = {{0, 2, 1, DezEuler::eOrderXZY},
                                    {1, 2, 0, DezEuler::eOrderYZX},
                                    {1, 0, 2, DezEuler::eOrderYXZ},
                                    {2, 0, 1, DezEuler::eOrderZXY},
                                    {2, 1, 0, DezEuler::eOrderZYX}};
        for (const Row& row : kRows)
            if (order[0] == row.a && order[1] == row.b && order[2] == row.c)
                result = row.order;
    }
    node->SetRotationOrder(DezNode::eSourcePivot, result);
}

bool DezReaderCollada::ImportLookAt(xmlNode* node, DezVector4& eye, DezVector4& interest, DezVector4& up,
                                    DezAMatrix& matrix)
{
    xmlNode* lookat = DAE_FindChildElementByTag(node, "lookat");
    if (!lookat)
        return false;
    ElementContentAccessor content(lookat);
    for (DezVector4* v : {&eye, &interest, &up})
        for (int k = 0; k < 3; ++k)
        {
            double value = 0.0;
            if (content.GetNext(&value))
                (*v)[k] = value;
        }
    auto normalised = [](DezVector4 v) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0.0)
            for (int k = 0; k < 3; ++k)
                v[k] /= length;
        return v;
    };
    up = normalised(up);
    const DezVector4 direction =
        normalised(DezVector4(eye[0] - interest[0], eye[1] - interest[1], eye[2] - interest[2], 0));
    const DezVector4 side = normalised(DezVector4(up[1] * direction[2] - up[2] * direction[1],
                                                  up[2] * direction[0] - up[0] * direction[2],
                                                  up[0] * direction[1] - up[1] * direction[0], 0));
    matrix.SetIdentity();
    for (int k = 0; k < 3; ++k)
    {
        matrix[0][k] = side[k];
        matrix[1][k] = up[k];
        matrix[2][k] = direction[k];
        matrix[3][k] = interest[k];
    }
    return true;
}

bool DezReaderCollada::ImportNodeFCOLLADAExtension(xmlNode* technique, DezNode* node)
{
    DAE_ForEachElementChild(
        technique,
        [&](xmlNode* child) {
            if (!Named(child, "visibility"))
                return false;
            double visibility = 0.0;
            DAE_GetElementContent(child, visibility);
            node->Visibility.Set(visibility);
            return true;
        },
        [&](const DezString& text) { AddNotificationWarning(text); },
        "The unsupported element in node FCOLLADA extension: ");
    return true;
}

bool DezReaderCollada::ImportNodeXSIExtension(xmlNode* technique, DezNode* node)
{
    DAE_ForEachElementChild(
        technique,
        [&](xmlNode* child) {
            if (!Named(child, "SI_Visibility"))
                return false;
            DezString text;
            DAE_GetElementContent(DAE_FindChildElementByAttribute(child, "sid", "visibility"), text);
            if (text == "TRUE")
                node->Visibility.Set(1.0);
            else if (text == "FALSE")
                node->Visibility.Set(0.0);
            return true;
        },
        [&](const DezString& text) { AddNotificationWarning(text); },
        "The unsupported element in node XSI extension: ");
    return true;
}

bool DezReaderCollada::ImportNodeDEZExtension(xmlNode* technique, DezNode* node)
{
    // Other elements are reported with the XSI extension's text, as readers of the
    // notifications have always seen them.
    DAE_ForEachElementChild(
        technique,
        [&](xmlNode* child) {
            if (!Named(child, "target"))
                return false;
            DezString text;
            DAE_GetElementContent(child, text);
            if (!text.IsEmpty())
                mTargetMap[node] = text.Mid(1);
            return true;
        },
        [&](const DezString& text) { AddNotificationWarning(text); },
        "The unsupported element in node XSI extension: ");
    return true;
}

} // namespace diviva
