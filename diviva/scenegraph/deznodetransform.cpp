// DezNode: transform evaluation, forwarded to the animation evaluator responsible
// for the node.
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// What an evaluation answers when no evaluator can be had (the evaluator class is
// not registered): the identity, refreshed on every such call so that a caller's
// earlier writes into it do not leak into the next answer.
DezAMatrix& NoEvaluatorMatrix()
{
    static DezAMatrix matrix;
    matrix.SetIdentity();
    return matrix;
}

DezVector4& NoEvaluatorVector(const DezVector4& value)
{
    static DezVector4 vector;
    vector = value;
    return vector;
}

} // namespace

DezAnimEvaluator* DezNode::GetAnimationEvaluator() const
{
    // A scene whose evaluator was removed hands over to the manager's default one.
    if (DezScene* scene = GetScene())
    {
        if (DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator())
            return evaluator;
    }
    DezManager* manager = GetDezManager();
    return manager ? manager->GetDefaultAnimationEvaluator() : nullptr;
}

DezAMatrix& DezNode::EvaluateGlobalTransform(DezTime time, EPivotSet set, bool applyTarget, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    if (!evaluator)
        return NoEvaluatorMatrix();
    return evaluator->GetNodeGlobalTransform(this, time, set, applyTarget, forceEval);
}

DezAMatrix& DezNode::EvaluateLocalTransform(DezTime time, EPivotSet set, bool applyTarget, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    if (!evaluator)
        return NoEvaluatorMatrix();
    return evaluator->GetNodeLocalTransform(this, time, set, applyTarget, forceEval);
}

DezVector4& DezNode::EvaluateLocalTranslation(DezTime time, EPivotSet set, bool applyTarget, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    if (!evaluator)
        return NoEvaluatorVector(DezVector4(0.0, 0.0, 0.0, 0.0));
    return evaluator->GetNodeLocalTranslation(this, time, set, applyTarget, forceEval);
}

DezVector4& DezNode::EvaluateLocalRotation(DezTime time, EPivotSet set, bool applyTarget, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    if (!evaluator)
        return NoEvaluatorVector(DezVector4(0.0, 0.0, 0.0, 0.0));
    return evaluator->GetNodeLocalRotation(this, time, set, applyTarget, forceEval);
}

DezVector4& DezNode::EvaluateLocalScaling(DezTime time, EPivotSet set, bool applyTarget, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    if (!evaluator)
        return NoEvaluatorVector(DezVector4(1.0, 1.0, 1.0, 0.0));
    return evaluator->GetNodeLocalScaling(this, time, set, applyTarget, forceEval);
}

} // namespace diviva
