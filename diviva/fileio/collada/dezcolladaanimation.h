// AnimationElement: one COLLADA "animation" (its sampler's key times, values,
// interpolations and tangents) held in memory between a document and the scene's
// curves. Read from an "animation" element (FromCOLLADA) or from a curve (FromDEZ);
// turned into curve keys (ToDEZ) or into an "animation" element (ToCOLLADA). Key
// times are seconds; values are stored key-major (channel c of key k at C × k + c).
#pragma once

#include "diviva/fileio/collada/dezcolladautils.h"

#include <map>
#include <string>
#include <vector>

namespace diviva
{

class DezAnimCurve;
class DezAnimLayer;
class DezNode;

class AnimationElement : public ElementBase
{
public:
    AnimationElement() = default;
    /// Wraps the "animation" element (borrowed).
    explicit AnimationElement(xmlNode* element) : ElementBase(element) {}
    ~AnimationElement() override;

    /// Loads the animation (the given element, else the wrapped one; true with none).
    /// The sampler is the one of the first channel aimed at `target`, or of the first
    /// channel when `target` is null or no channel names it. False when an array holds
    /// more or fewer values than its accessor announces, when OUTPUT does not hold one
    /// tuple per key, or when a tangent array holds fewer tuples than keys.
    bool FromCOLLADA(xmlNode* animation, const std::map<std::string, xmlNode*>& sources,
                     const char* target = nullptr);
    /// Writes the keys of one channel into the curve, values times scale; false for a
    /// matrix animation, a missing curve or keys, or an unsupported interpolation.
    bool ToDEZ(DezAnimCurve* curve, int channel, double scale);
    /// Writes a matrix animation as the node's translation (times scale), rotation and
    /// scaling keys in the layer; false unless the animation holds matrices.
    bool ToDEZ(DezNode* node, DezAnimLayer* layer, double scale);
    /// Loads the keys of a curve, values divided by scale; always true.
    bool FromDEZ(DezAnimCurve* curve, double scale);
    /// Appends an "animation" aimed at targetId "/" targetMember; always true.
    bool ToCOLLADA(xmlNode* parent, const DezString& targetId, const DezString& targetMember);

    /// The OUTPUT stride: 1 for a scalar, 3 for a vector, 16 for a matrix.
    int GetChannelCount() const { return mChannelCount; }
    /// The number of keys.
    int GetKeyCount() const { return mKeyCount; }
    /// The key times in seconds.
    const std::vector<double>& GetTimes() const { return mTimes; }
    /// The key values, key-major.
    const std::vector<double>& GetValues() const { return mValues; }
    /// The interpolation names.
    const std::vector<DezString>& GetInterpolations() const { return mInterpolations; }
    /// The tangent arrays and their strides (empty without tangents).
    const std::vector<double>& GetInTangents() const { return mInTangents; }
    const std::vector<double>& GetOutTangents() const { return mOutTangents; }
    int GetInTangentStride() const { return mInTangentStride; }
    int GetOutTangentStride() const { return mOutTangentStride; }

private:
    void Clear();

    int mKeyCount = 0;
    std::vector<double> mTimes;
    std::vector<double> mValues;
    int mChannelCount = 0;
    std::vector<DezString> mInterpolations;
    int mInterpolationStride = 0;
    std::vector<double> mInTangents;
    int mInTangentStride = 0;
    std::vector<double> mOutTangents;
    int mOutTangentStride = 0;
};

/// Appends a "source" of count × stride doubles ("float_array") with its accessor;
/// null for a null parent or values.
xmlNode* AddSourceElement(xmlNode* parent, const DezString& id, const double* values, int count, int stride);
/// The same for names ("Name_array").
xmlNode* AddSourceElement(xmlNode* parent, const DezString& id, const DezString* values, int count, int stride);

} // namespace diviva
