// Animation and take steps shared by the DEZ 5, DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <string>

namespace diviva
{

DezTime DezShiftNodeAnimation(DezScene& scene, DezAnimStack* stack, int offsetType, DezTime offset)
{
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    const int nodeCount = scene.GetSrcObjectCount(nodes);
    DezTime shift = offset;
    // A relative offset is the shift as it stands. An absolute one is turned into a shift by
    // measuring where the nodes' animation starts: with a start at 2 s and an offset of 5 s the
    // shift is 3 s.
    if (offsetType != DezTakeInfo::eRelative)
    {
        // The span starts inverted, from plus infinity to minus infinity, so that the first
        // interval found replaces both ends. Each node then widens the same span into the union of
        // them all.
        DezTimeSpan span(DezTimeInfinite, DezTime(-DezTimeInfinite.Get()));
        for (int i = 0; i < nodeCount; ++i)
            static_cast<DezNode*>(scene.GetSrcObject(nodes, i))->GetAnimationInterval(span, stack, 0);
        // No animated node leaves the union empty: there is no start to move.
        shift = span.GetStart() > span.GetStop() ? DezTime(0) : offset - span.GetStart();
    }
    if (shift.Get() == 0)
        return shift;
    // The filter's range is opened to all of time, so keys are moved wherever they lie and not
    // just inside some default window.
    DezAnimCurveFilterTSS filter;
    filter.SetStartTime(DezTimeMinusInfinite);
    filter.SetStopTime(DezTimeInfinite);
    filter.SetShift(shift);
    DezArray<DezAnimCurve*> curves;
    for (int i = 0; i < nodeCount; ++i)
    {
        // The array is reused from node to node. Without the clearing, the curves of earlier nodes
        // would be shifted again with each later one.
        curves.Clear();
        GetAllAnimCurves(scene.GetSrcObject(nodes, i), stack, curves);
        // Taking the address of the first element needs a non-empty array, so nodes without curves
        // are passed over.
        if (curves.GetCount() > 0)
            filter.Apply(&curves[0], curves.GetCount(), nullptr);
    }
    return shift;
}

bool DezOpenTakeFile(DezIO& mainIO, DezIO& takeFile, DezReader* reader, const DezString& fileName)
{
    const DezString path(mainIO.GetFullFilePath(fileName.Buffer()));
    if (!DezIsRegularFile(path.Buffer()))
    {
        // The wording matters: DezClearMissingTakeFile recognises this failure by the phrase
        // "Unable to open file" and by the path standing at the very end of the message.
        takeFile.GetStatus().SetCode(DezStatus::eFailure, "Unable to open file %s", path.Buffer());
        return false;
    }
    return takeFile.ProjectOpenDirect(path.Buffer(), reader, false, true, nullptr);
}

// Three things must hold: the failure code, the phrase set by DezOpenTakeFile, and a first ".tak"
// that is also the end of the message. A path ending in "walk.tak" passes, while "walk.tak.bak" or
// "a.tak/b.tak" leaves the status alone.
void DezClearMissingTakeFile(DezStatus& status)
{
    const std::string message(status.GetErrorString());
    const size_t tak = message.find(".tak");
    if (status.GetCode() == DezStatus::eFailure && message.find("Unable to open file") != std::string::npos &&
        tak != std::string::npos && tak + 4 == message.size())
        status.Clear();
}

bool DezReadTakeObjects(DezIO& mainIO, DezReader* reader, DezStatus& status, bool fallBack,
                        const std::function<bool(DezIO&)>& readFrom)
{
    // The options pass read the take's "FileName" already: its first instance is asked for.
    if (!mainIO.FieldReadBegin("FileName", 0))
        return readFrom(mainIO);
    const DezString fileName(mainIO.FieldReadC());
    mainIO.FieldReadEnd();
    // The take file reports to the caller's status, which is why a failed opening shows up there
    // and can be cleared below.
    DezIO takeFile(DezIO::eBinary32, status);
    if (DezOpenTakeFile(mainIO, takeFile, reader, fileName))
    {
        // Once the take file is open its result is final: a failing read does not fall back to the
        // block in the main file.
        const bool result = readFrom(takeFile);
        takeFile.ProjectClose();
        return result;
    }
    if (!fallBack)
        return false;
    // The clearing comes before the second read, so errors that read reports are kept. An opening
    // failure of another kind stays in the status although the block is still read.
    DezClearMissingTakeFile(status);
    return readFrom(mainIO);
}

namespace
{

/// Keeps a time-warp tree and makes the curve of the take's set that stands for it.
void TransferTimeWarp(int id, DezAnimUtilities::CurveNodeIntfce& tree, DezMultiMap& warpMap, DezMultiMap& takeSet,
                      DezScene& scene)
{
    // The id is widened through a signed type, so -1 becomes a key with all bits set, and a lookup
    // must widen it the same way. The tree is registered before the curve is made, so it is still
    // destroyed with the others when no curve can be created.
    warpMap.Add(static_cast<unsigned long long>(static_cast<long long>(id)),
                reinterpret_cast<unsigned long long>(tree.GetHandle()));
    DezAnimCurve* curve = DezAnimCurve::Create(&scene, tree.GetTimeWarpName());
    if (!curve)
        return;
    takeSet.Add(static_cast<unsigned long long>(static_cast<long long>(id)),
                reinterpret_cast<unsigned long long>(curve));
    DezAnimUtilities::CurveIntfce wrapped(curve);
    void* own = tree.GetCurveHandle(-1);
    // The curve takes the tree's own key-frame curve; the tree, destroyed later, no longer holds it.
    if (wrapped.GetCurveHandle() && own)
    {
        wrapped.SetCurveHandle(own);
        tree.SetCurveHandle(nullptr, -1);
    }
}


void ReadTakeFields(DezIO& io, DezTakeInfo& take)
{
    take.mDescription = io.FieldReadC("Comments", "");
    take.mLocalTimeSpan = io.FieldReadTS("LocalTime");
    take.mReferenceTimeSpan = io.FieldReadTS("ReferenceTime");
}

} // namespace

DezString DezReadTakeList(DezIO& io, DezReader* reader, DezArray<DezTakeInfo*>& takes, bool dez7Records)
{
    if (!io.FieldReadBegin("Takes"))
        return DezString("");
    // The array may already hold takes from an earlier call. Remembering its size makes the
    // fallback name come from the takes added here.
    const int first = takes.GetCount();
    DezString current("");
    bool matched = false;
    if (io.FieldReadBlockBegin())
    {
        current = io.FieldReadC("Current", "");
        while (io.FieldReadBegin("Take"))
        {
            auto* take = DezNew<DezTakeInfo>();
            take->mName = io.FieldReadC();
            if (io.FieldReadBlockBegin())
            {
                bool fromBlock = true;
                if (io.FieldReadBegin("FileName"))
                {
                    const DezString fileName(io.FieldReadC());
                    io.FieldReadEnd();
                    // This status is local, so a take file that does not open leaves no error with
                    // the main container.
                    DezStatus status;
                    DezIO takeFile(DezIO::eBinary32, status);
                    takeFile.Dez7Support(dez7Records);
                    if (DezOpenTakeFile(io, takeFile, reader, fileName))
                    {
                        ReadTakeFields(takeFile, *take);
                        takeFile.ProjectClose();
                        fromBlock = false;
                    }
                    else
                        fromBlock = io.IsEmbedded();
                }
                if (fromBlock)
                    ReadTakeFields(io, *take);
                io.FieldReadBlockEnd();
            }
            take->mImportName = take->mName;
            takes.Add(take);
            io.FieldReadEnd();
            if (take->mName == current)
                matched = true;
        }
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
    // With "Current" set to "Walk" and the takes "Run" and "Idle", no name matches and "Run" is
    // returned.
    if (!matched)
        current = takes.GetCount() > first ? takes[first]->mName : DezString("");
    return current;
}

bool DezReadSelectedTakes(DezIO& io, DezScene& scene, const DezArray<DezTakeInfo*>& takes, const DezString& current,
                          const std::function<bool(DezTakeInfo&)>& readTake)
{
    if (!io.FieldReadBegin("Takes"))
        return true;
    bool result = true;
    if (io.FieldReadBlockBegin())
    {
        while (io.FieldReadBegin("Take"))
        {
            const DezString name(io.FieldReadC());
            DezTakeInfo* take = nullptr;
            // The search stops at the first take with the name, so of two takes with equal names
            // the earlier one decides. An empty name matches none.
            for (int i = 0; !name.IsEmpty() && i < takes.GetCount() && !take; ++i)
                if (takes[i]->mName == name)
                    take = takes[i];
            // The block is opened last in this condition, because only this branch closes it
            // again. Testing it earlier would leave the block of an unselected take open.
            if (take && take->mSelect && io.FieldReadBlockBegin())
            {
                if (readTake(*take))
                    scene.SetTakeInfo(*take);
                else
                    result = false;
                io.FieldReadBlockEnd();
            }
            io.FieldReadEnd();
        }
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
    // This has to follow the loop, since SetTakeInfo is what puts the takes read into the scene.
    // Without a "Takes" block the function has already returned and the active stack is untouched.
    if (!current.IsEmpty() && scene.GetTakeInfo(current))
        scene.ActiveAnimStackName.Set(current);
    return result;
}

void DezReadTimeWarps(DezIO& io, DezScene& scene, DezMultiMap& trees, DezMultiMap& takeSet,
                      std::unordered_map<void*, int>& ids)
{
    if (!io.FieldReadBegin("TimeWarps"))
        return;
    if (io.FieldReadBlockBegin())
    {
        while (io.FieldReadBegin("TW"))
        {
            const int id = io.FieldReadI();
            if (io.FieldReadBlockBegin())
            {
                DezAnimUtilities::CurveNodeIntfce tree = DezAnimUtilities::CreateCurveNode(&io);
                // A tree that could not be made enters none of the three maps. The block and field
                // are still closed, so the walk goes on with the next "TW".
                if (tree.GetHandle())
                {
                    TransferTimeWarp(id, tree, trees, takeSet, scene);
                    ids.emplace(tree.GetHandle(), id); // the first identifier of a tree stays
                }
                io.FieldReadBlockEnd();
            }
            io.FieldReadEnd();
        }
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

// Call this only when nothing resolves ids against the map any more, as its values are the handles
// destroyed here. The id map filled by DezReadTimeWarps is keyed by the same handles and is not
// emptied.
void DezDestroyTimeWarpTrees(DezMultiMap& trees)
{
    for (int i = 0; i < trees.GetCount(); ++i)
    {
        DezAnimUtilities::CurveNodeIntfce tree(reinterpret_cast<void*>(trees.GetFromIndex(i)));
        DezAnimUtilities::DestroyCurveNode(tree);
    }
    // Emptying the map keeps the destroyed handles from being used again and makes a second call
    // do nothing.
    trees.Clear();
}

} // namespace diviva
