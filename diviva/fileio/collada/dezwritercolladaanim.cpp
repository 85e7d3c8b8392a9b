// DezWriterCollada: animation. Each animated node gets one "animation" holding its
// curves (or, in single-matrix mode, its local matrix sampled at the frame rate),
// followed by its visibility, light, camera and morph-weight curves. Only curves of
// more than one key are written, and a node animation left without content is not
// kept, so no "animation" element is ever empty.
#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/fileio/collada/dezcolladaanimation.h"
#include "diviva/fileio/deznodesampling.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"

#include <string>
#include <vector>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

const char* const kAnimChannels[3] = {"X", "Y", "Z"};

DezAnimCurve* AnimCurveOf(DezProperty& property, DezAnimLayer* layer, const char* channel)
{
    return layer ? property.GetCurve(layer, channel, false) : nullptr;
}

bool AnimHasKeys(DezAnimCurve* curve, int more)
{
    return curve && curve->KeyGetCount() > more;
}

// Whether the X, Y or Z curve (axis -1: any of them) of the property has a key.
bool AnimChannelHasKeys(DezProperty& property, DezAnimLayer* layer, int axis)
{
    for (int c = 0; c < 3; ++c)
        if ((axis < 0 || axis == c) && AnimHasKeys(AnimCurveOf(property, layer, kAnimChannels[c]), 0))
            return true;
    return false;
}

bool AnimHasElementChild(const xmlNode* element)
{
    for (const xmlNode* child = element ? element->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

// A "Name_array" source of `count` times "LINEAR", written at once.
void AnimExportLinearNames(xmlNode* parent, const DezString& id, int count)
{
    std::string text;
    text.reserve(static_cast<size_t>(count) * 7 + 1);
    for (int i = 0; i < count; ++i)
        text += i % 16 == 0 ? "\nLINEAR" : " LINEAR";
    xmlNode* source = DAE_AddChildElement(parent, "source");
    DAE_AddAttribute(source, "id", id);
    const DezString arrayId = id + "-array";
    createChildArray(source, "name", text.c_str(), arrayId, count);
    DAE_ExportAccessor14(DAE_AddChildElement(source, "technique_common"), nullptr, URL(arrayId).Buffer(), count, 1,
                         nullptr, "name");
}

// Whether a blend-shape channel of the geometry is animated: its weight curves
// belong to the channels, not to the geometry's own properties.
bool AnimHasAnimatedShapes(DezNodeAttribute* attribute)
{
    if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eMesh)
        return false;
    auto* geometry = static_cast<DezGeometry*>(attribute);
    for (int i = 0; i < geometry->GetDeformerCount(DezDeformer::eBlendShape); ++i)
    {
        auto* blendShape = static_cast<DezBlendShape*>(geometry->GetDeformer(i, DezDeformer::eBlendShape));
        for (int j = 0; blendShape && j < blendShape->GetBlendShapeChannelCount(); ++j)
            if (DezAnimUtilities::IsAnimated(blendShape->GetBlendShapeChannel(j)))
                return true;
    }
    return false;
}

} // namespace

bool DezWriterCollada::IsTranslationAnimated(const DezNode* node) const
{
    return mCurveNodes && AnimChannelHasKeys(const_cast<DezNode*>(node)->LclTranslation, mAnimLayer, -1);
}

bool DezWriterCollada::IsScaleAnimated(const DezNode* node) const
{
    return mCurveNodes && AnimChannelHasKeys(const_cast<DezNode*>(node)->LclScaling, mAnimLayer, -1);
}

bool DezWriterCollada::IsRotationAnimated(const DezNode* node, int axis) const
{
    return mCurveNodes && AnimChannelHasKeys(const_cast<DezNode*>(node)->LclRotation, mAnimLayer, axis);
}

bool DezWriterCollada::IsNodeAnimationExported(DezNode* node) const
{
    return mCurveNodes &&
           (DezAnimUtilities::IsAnimated(node) || DezAnimUtilities::IsAnimated(node->GetNodeAttribute()) ||
            AnimHasAnimatedShapes(node->GetNodeAttribute()));
}

bool DezWriterCollada::SampleNodeMatrices(DezNode* root, std::vector<DezNodeMatrixSamples>& samples)
{
    samples.clear();
    if (!root)
        return true;
    // The spans of the stack's first layer, the one the curves are written from.
    std::vector<DezNode::SubtreeInterval> intervals;
    root->GetSubtreeAnimationIntervals(mAnimStack ? mAnimStack->GetSrcObject<DezAnimLayer>(0) : nullptr, intervals);
    for (const DezNode::SubtreeInterval& interval : intervals)
    {
        DezNode* node = interval.mNode;
        // The three channel looks come first: they cost a few look-ups where the walk of
        // every property of the node and its attribute costs one per property.
        if (!(IsTranslationAnimated(node) || IsRotationAnimated(node, -1) || IsScaleAnimated(node)) ||
            !IsNodeAnimationExported(node))
            continue;
        DezNodeMatrixSamples& entry = samples.emplace_back();
        entry.mNode = node;
        entry.mSpan = interval.mSpan;
    }
    DezString message;
    if (DezSampleLocalMatrices(samples, mSamplingPeriod, message))
        return true;
    samples.clear();
    AddNotificationError(message);
    mStatus.SetCode(DezStatus::eFailure, "%s", message.Buffer());
    return false;
}

bool DezWriterCollada::ExportAnimation(DezNode* root)
{
    std::vector<DezNodeMatrixSamples> matrices;
    // Without a curve node no node has animation: the walks would find nothing.
    if (!mCurveNodes)
        root = nullptr;
    if (mSingleMatrix && !SampleNodeMatrices(root, matrices))
        return false;
    // The samples come in the order of the walk below.
    size_t nextMatrices = 0;
    // Depth first, each node before its children, without recursion: a scene's depth
    // is not bounded by the call stack.
    std::vector<DezNode*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        DezNodeMatrixSamples* sampled = nullptr;
        if (nextMatrices < matrices.size() && matrices[nextMatrices].mNode == node)
            sampled = &matrices[nextMatrices++];
        // A node sampled was found exported by the sampling: the walk of every property
        // of the node and its attribute is not made for it again.
        if (sampled || IsNodeAnimationExported(node))
        {
            xmlNode* library = GetLibraryRoot(eAnimations);
            const DezString base = node->GetNameWithoutNameSpacePrefix();
            xmlNode* nodeAnimation = DAE_AddChildElement(library, "animation");
            DAE_AddAttribute(nodeAnimation, "id", base + "-anim");
            DAE_AddAttribute(nodeAnimation, "name", base);
            mStatusFlag = ExportAnimationCurves(node, nodeAnimation, sampled);
            if (!AnimHasElementChild(nodeAnimation))
            {
                xmlUnlinkNode(nodeAnimation);
                xmlFreeNode(nodeAnimation);
            }
            if (!mStatusFlag)
                break;
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            pending.push_back(node->GetChild(i));
    }
    // A library without any animation is not written.
    if (mLibraries[eAnimations] && !AnimHasElementChild(mLibraries[eAnimations]))
    {
        xmlFreeNode(mLibraries[eAnimations]);
        mLibraries[eAnimations] = nullptr;
    }
    return mStatusFlag;
}

void DezWriterCollada::ExportMatrixSamples(xmlNode* nodeAnimation, DezNodeMatrixSamples& samples)
{
    const DezArray<double>& times = samples.mTimes;
    const DezArray<DezAMatrix>& sampled = samples.mMatrices;
    // A matrix that stays the same over the span is the node's own matrix: keys
    // of it would only replace, in a reader that scales the top nodes by the
    // document's unit, that scaling. Nothing is written for it.
    bool changes = false;
    for (int i = 1; i < sampled.GetCount() && !changes; ++i)
        changes = !(sampled[i] == sampled[0]);
    if (!changes)
    {
        samples.mTimes.Clear();
        samples.mMatrices.Clear();
        return;
    }
    const DezString name = DAE_GetElementAttributeValue(nodeAnimation, "name");
    xmlNode* animation = DAE_AddChildElement(nodeAnimation, "animation");
    DezStringList timeNames;
    timeNames.Add("TIME");
    const DezString input = name + "-Matrix-animation-input";
    const DezString output = name + "-Matrix-animation-output-transform";
    const DezString names = name + "-Interpolations";
    const DezString sampler = name + "-Matrix-animation-transform";
    DAE_ExportSource14(animation, input, timeNames, times, true);
    DAE_ExportSource14(animation, output, sampled);
    AnimExportLinearNames(animation, names, times.GetCount());
    xmlNode* samplerElement = DAE_AddChildElement(animation, "sampler");
    DAE_AddAttribute(samplerElement, "id", sampler);
    DAE_AddInput14(samplerElement, "INPUT", input.Buffer());
    DAE_AddInput14(samplerElement, "OUTPUT", output.Buffer());
    DAE_AddInput14(samplerElement, "INTERPOLATION", names.Buffer());
    xmlNode* channel = DAE_AddChildElement(animation, "channel");
    DAE_AddAttribute(channel, "source", URL(sampler));
    DAE_AddAttribute(channel, "target", name + "/matrix");
    mTransformAnimated.insert(samples.mNode);
    // Written: the samples' memory goes before the next node's text is made.
    samples.mTimes.Clear();
    samples.mMatrices.Clear();
}

void DezWriterCollada::ExportLightCurves(DezNode* node, DezLight* light, xmlNode* nodeAnimation)
{
    const DezString id = AttributeElementId(node, light, "-light");
    static const char* const kColor[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
        if (DezAnimCurve* curve = AnimCurveOf(light->Color, mAnimLayer, kAnimChannels[c]); AnimHasKeys(curve, 1))
            ExportCurve(nodeAnimation, curve, "color", kColor[c], false, false, true, id);
    if (DezAnimCurve* curve = AnimCurveOf(light->Intensity, mAnimLayer, nullptr); AnimHasKeys(curve, 1))
        ExportCurve(nodeAnimation, curve, "intensity", "", false, true, true, id);
    if (DezAnimCurve* curve = AnimCurveOf(light->OuterAngle, mAnimLayer, nullptr); AnimHasKeys(curve, 1))
        ExportCurve(nodeAnimation, curve, "angle", "", false, false, true, id);
}

void DezWriterCollada::ExportCameraCurves(DezNode* node, DezCamera* camera, xmlNode* nodeAnimation)
{
    const DezString id = AttributeElementId(node, camera, "-camera");
    if (camera->CameraProjectionType.Get() == DezCamera::ePerspective)
    {
        bool written = false;
        auto exportAngle = [&](DezProperty& property, const char* sid) {
            if (DezAnimCurve* curve = AnimCurveOf(property, mAnimLayer, nullptr); AnimHasKeys(curve, 1))
            {
                ExportCurve(nodeAnimation, curve, sid, "", false, false, true, id);
                written = true;
            }
        };
        const DezCamera::EApertureMode mode = camera->ApertureMode.Get();
        switch (mode)
        {
        case DezCamera::eVertical:
            exportAngle(camera->FieldOfView, "yfov");
            break;
        case DezCamera::eHorizontal:
            exportAngle(camera->FieldOfView, "xfov");
            break;
        case DezCamera::eHorizAndVert:
            exportAngle(camera->FieldOfViewX, "xfov");
            exportAngle(camera->FieldOfViewY, "yfov");
            break;
        default:
            break;
        }
        // A keyed focal length is the lens animation the other modes carry too
        // when their angles have no keys: it goes out as the angle the camera
        // element holds (the vertical one in vertical mode, else the horizontal).
        const bool knownMode = mode == DezCamera::eVertical || mode == DezCamera::eHorizontal ||
                               mode == DezCamera::eHorizAndVert || mode == DezCamera::eFocalLength;
        DezAnimCurve* focal = AnimCurveOf(camera->FocalLength, mAnimLayer, nullptr);
        if (!written && knownMode && AnimHasKeys(focal, 1))
        {
            DezAnimCurve* fov = DezAnimCurve::Create(&mManager, "tmpFOV");
            ConvertFocalLengthCurveToFOV(fov, focal, camera);
            AddNotificationWarning("Camera Focal Length converted to Field Of View");
            ExportCurve(nodeAnimation, fov, mode == DezCamera::eVertical ? "yfov" : "xfov", "", false, false, true,
                        id);
            fov->Destroy();
        }
    }
    // The focus distance, kept in our own technique of the camera element.
    if (DezAnimCurve* curve = AnimCurveOf(camera->FocusDistance, mAnimLayer, nullptr); AnimHasKeys(curve, 1))
        ExportCurve(nodeAnimation, curve, "focus_distance", "", false, false, true, id);
}

void DezWriterCollada::ExportMorphWeightCurves(DezGeometry* geometry, xmlNode* nodeAnimation)
{
    const DezString none;
    const int blendShapes = geometry->GetDeformerCount(DezDeformer::eBlendShape);
    for (int i = 0; i < blendShapes; ++i)
    {
        const auto* blendShape = static_cast<DezBlendShape*>(geometry->GetDeformer(i, DezDeformer::eBlendShape));
        const int channels = blendShape ? blendShape->GetBlendShapeChannelCount() : 0;
        for (int j = 0; j < channels; ++j)
        {
            DezAnimCurve* curve = mAnimLayer ? geometry->GetShapeChannel(i, j, mAnimLayer, false) : nullptr;
            if (!AnimHasKeys(curve, 1))
                continue;
            const std::string member = "Weight_" + std::to_string(i) + "_" + std::to_string(j);
            ExportCurve(nodeAnimation, curve, "morph-weights", member.c_str(), true, false, false, none);
        }
    }
}

bool DezWriterCollada::ExportAnimationCurves(DezNode* node, xmlNode* nodeAnimation, DezNodeMatrixSamples* matrices)
{
    const DezString base = node->GetNameWithoutNameSpacePrefix();
    if (!mSingleMatrix)
    {
        struct Row
        {
            DezProperty* mProperty;
            const char* mChannel;
            const char* mTarget;
        };
        const Row rows[] = {{&node->LclTranslation, "X", "translate.X"}, {&node->LclTranslation, "Y", "translate.Y"},
                            {&node->LclTranslation, "Z", "translate.Z"}, {&node->LclRotation, "X", "rotateX.ANGLE"},
                            {&node->LclRotation, "Y", "rotateY.ANGLE"},  {&node->LclRotation, "Z", "rotateZ.ANGLE"},
                            {&node->LclScaling, "X", "scale.X"},         {&node->LclScaling, "Y", "scale.Y"},
                            {&node->LclScaling, "Z", "scale.Z"}};
        for (const Row& row : rows)
        {
            DezAnimCurve* curve = AnimCurveOf(*row.mProperty, mAnimLayer, row.mChannel);
            if (!AnimHasKeys(curve, 1))
                continue;
            AnimationElement animation;
            animation.FromDEZ(curve, 1.0);
            animation.ToCOLLADA(GetLibraryRoot(eAnimations), base, DezString(row.mTarget));
            mTransformAnimated.insert(node);
        }
    }
    else if (matrices)
    {
        ExportMatrixSamples(nodeAnimation, *matrices);
    }
    const DezString none;
    if (DezAnimCurve* curve = AnimCurveOf(node->Visibility, mAnimLayer, nullptr); AnimHasKeys(curve, 1))
        ExportCurve(nodeAnimation, curve, "visibility", "", false, false, false, none);
    DezNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute)
        return true;
    if (attribute->GetAttributeType() == DezNodeAttribute::eLight)
        ExportLightCurves(node, static_cast<DezLight*>(attribute), nodeAnimation);
    else if (attribute->GetAttributeType() == DezNodeAttribute::eCamera)
        ExportCameraCurves(node, static_cast<DezCamera*>(attribute), nodeAnimation);
    else if (attribute->GetAttributeType() == DezNodeAttribute::eMesh)
        ExportMorphWeightCurves(static_cast<DezGeometry*>(attribute), nodeAnimation);
    return true;
}

bool DezWriterCollada::ExportCurve(xmlNode* parent, DezAnimCurve* curve, const char* targetSid, const char* member,
                                   bool morphWeight, bool percent, bool libraryTarget, const DezString& elementId)
{
    xmlNode* animation = DAE_AddChildElement(parent, "animation");
    DezString base = DAE_GetElementAttributeValue(parent, "name");
    if (libraryTarget || morphWeight)
        base += "-lib";
    const DezString S(targetSid);
    const DezString M(member);
    const DezString prefix = base + "-" + S;
    const DezString input = prefix + "-animation-input" + M;
    const DezString output = prefix + "-animation-output" + M;
    const DezString inTangent = prefix + "-animation-intan" + M;
    const DezString outTangent = prefix + "-animation-outtan" + M;
    const DezString interpolation = prefix + "-animation-interpolation" + M;
    const DezString sampler = prefix + "-animation" + M;
    DezString target;
    if (morphWeight)
        target = prefix + "(" + M + ")";
    else
        target = (libraryTarget ? elementId : base) + "/" + S + (M.IsEmpty() ? DezString() : "." + M);

    const double divisor = morphWeight || percent ? 100.0 : 1.0;
    const int K = curve->KeyGetCount();
    DezArray<double> times, values;
    // Tangents are two-dimensional control points (time, value), as COLLADA 1.4.1 has
    // them for Bezier keys and as other programs (Blender among them) read them: a
    // key's in-handle lies a weighted part of the span before it along its left
    // derivative, its out-handle likewise after it; a key without a neighbour on that
    // side has its handle on itself.
    std::vector<double> ins(2 * static_cast<size_t>(K)), outs(2 * static_cast<size_t>(K));
    DezStringList names;
    times.Resize(K);
    values.Resize(K);
    for (int k = 0; k < K; ++k)
    {
        const double t = curve->KeyGetTime(k).GetSecondDouble();
        const double v = curve->KeyGetValue(k) / divisor;
        times[k] = t;
        values[k] = v;
        const double left = k == 0 ? 0.0
                                   : curve->KeyGetLeftTangentWeight(k) *
                                         (t - curve->KeyGetTime(k - 1).GetSecondDouble());
        const double right = k + 1 >= K ? 0.0
                                        : curve->KeyGetRightTangentWeight(k) *
                                              (curve->KeyGetTime(k + 1).GetSecondDouble() - t);
        ins[2 * size_t(k)] = t - left;
        ins[2 * size_t(k) + 1] = v - (k == 0 ? 0.0 : curve->KeyGetLeftDerivative(k) / divisor * left);
        outs[2 * size_t(k)] = t + right;
        outs[2 * size_t(k) + 1] = v + (k + 1 >= K ? 0.0 : curve->KeyGetRightDerivative(k) / divisor * right);
        const Def::EInterpolationType kind = curve->KeyGetInterpolation(k);
        names.Add(kind == Def::eInterpolationConstant ? "STEP" : kind == Def::eInterpolationLinear ? "LINEAR" : "BEZIER");
    }
    DezStringList timeNames, valueNames;
    timeNames.Add("TIME");
    if (!M.IsEmpty())
        valueNames.Add(M.Buffer());
    DAE_ExportSource14(animation, input, timeNames, times, true);
    DAE_ExportSource14(animation, output, valueNames, values, true);
    DAE_ExportStridedSource(animation, inTangent, ins.data(), K, 2);
    DAE_ExportStridedSource(animation, outTangent, outs.data(), K, 2);
    DAE_ExportSource14(animation, interpolation, names, "name", true);
    xmlNode* samplerElement = DAE_AddChildElement(animation, "sampler");
    DAE_AddAttribute(samplerElement, "id", sampler);
    DAE_AddInput14(samplerElement, "INPUT", input.Buffer());
    DAE_AddInput14(samplerElement, "OUTPUT", output.Buffer());
    DAE_AddInput14(samplerElement, "IN_TANGENT", inTangent.Buffer());
    DAE_AddInput14(samplerElement, "OUT_TANGENT", outTangent.Buffer());
    DAE_AddInput14(samplerElement, "INTERPOLATION", interpolation.Buffer());
    xmlNode* channel = DAE_AddChildElement(animation, "channel");
    DAE_AddAttribute(channel, "source", URL(sampler));
    DAE_AddAttribute(channel, "target", target);
    return true;
}

void DezWriterCollada::ConvertFocalLengthCurveToFOV(DezAnimCurve* fov, DezAnimCurve* focalLength, DezCamera* camera)
{
    if (!fov || !focalLength || !camera)
        return;
    const int K = focalLength->KeyGetCount();
    fov->KeyModifyBegin();
    fov->ResizeKeyBuffer(K);
    std::vector<int> indices(static_cast<size_t>(K));
    int last = 0;
    for (int k = 0; k < K; ++k)
    {
        const DezTime time = focalLength->KeyGetTime(k);
        indices[size_t(k)] = fov->KeyAdd(time, &last);
        fov->KeySet(indices[size_t(k)], time, static_cast<float>(camera->ComputeFieldOfView(focalLength->KeyGetValue(k))));
    }
    // User tangents are carried over as secant slopes through the conversion.
    for (int k = 0; k < K; ++k)
    {
        if (focalLength->KeyGetInterpolation(k) != Def::eInterpolationCubic ||
            !(focalLength->KeyGetTangentMode(k, false) & Def::eTangentUser))
            continue;
        const double t = focalLength->KeyGetTime(k).GetSecondDouble();
        const double v = focalLength->KeyGetValue(k);
        const double at = camera->ComputeFieldOfView(v);
        const int index = indices[size_t(k)];
        fov->KeySetTangentMode(index, Def::eTangentUser);
        if (k + 1 < K)
        {
            const double dx = focalLength->KeyGetRightTangentWeight(k) *
                              (focalLength->KeyGetTime(k + 1).GetSecondDouble() - t);
            const double y = v + focalLength->KeyGetRightDerivative(k) * dx;
            if (dx != 0.0)
                fov->KeySetRightDerivative(index, static_cast<float>((camera->ComputeFieldOfView(y) - at) / dx));
        }
        if (k > 0)
        {
            const double dx = focalLength->KeyGetLeftTangentWeight(k) *
                              (t - focalLength->KeyGetTime(k - 1).GetSecondDouble());
            const double y = v - focalLength->KeyGetLeftDerivative(k) * dx;
            if (dx != 0.0)
                fov->KeySetLeftDerivative(index, static_cast<float>((at - camera->ComputeFieldOfView(y)) / dx));
        }
    }
    fov->KeyModifyEnd();
}

} // namespace diviva
