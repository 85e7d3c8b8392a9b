// Scene records: bind and rest poses, selection nodes, selection sets, scene
// references, containers and audio.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezwriterrigging.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

namespace diviva
{

// Builds one record in a fixed order: the pose type, the version 100, the object's properties,
// then the node entries that WritePose adds before the record is closed.
bool DezWriterDez7_Impl::WriteDezObject(DezPose& pose)
{
    // This test comes before BeginRecord, so a rejected pose leaves no open record behind.
    if (!pose.GetTypeName())
        return false;
    BeginRecord(pose, "Pose");
    mIO->FieldWriteC("Type", pose.IsBindPose() ? "BindPose" : "RestPose");
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&pose);
    WritePose(pose);
    EndRecord();
    return true;
}

// The count goes out before the entries. A rest pose of two nodes gives NbPoseNodes 2 and then two
// PoseNode blocks, each with Node, Matrix and Local.
void DezWriterDez7_Impl::WritePose(DezPose& pose)
{
    const int count = pose.GetCount();
    mIO->FieldWriteI("NbPoseNodes", count);
    const bool rest = !pose.IsBindPose();
    for (int i = 0; i < count; ++i)
    {
        mIO->FieldWriteBegin("PoseNode");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteLL("Node", ObjectId(pose.GetNode(i)));
        const DezMatrix& matrix = pose.GetMatrix(i);
        // Passes the address of the first element and a length of 16, so the matrix is read as one
        // contiguous run of doubles.
        WriteValueArray("Matrix", 16, &matrix[0][0]);
        // Local appears only in rest poses; a bind pose entry ends after its matrix.
        if (rest)
            mIO->FieldWriteI("Local", pose.IsLocalMatrix(i) ? 1 : 0);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

bool DezWriterDez7_Impl::WriteSelectionNode(DezScene& scene)
{
    const DezCriteria criteria = DezCriteria::ObjectType(DezSelectionNode::ClassId);
    const int count = scene.GetSrcObjectCount(criteria);
    // Cancellation is tested between records, so one that has begun is still finished. The method
    // returns true even when it stops early.
    for (int i = 0; i < count && !mCancel; ++i)
    {
        // The criteria select by the class id of DezSelectionNode, which is what the unchecked
        // cast relies on.
        auto* node = static_cast<DezSelectionNode*>(scene.GetSrcObject(criteria, i));
        BeginRecord(*node, "SelectionNode");
        mIO->FieldWriteI("SelectionNode", 100);
        WriteObjectPropertiesAndFlags(node);
        WriteSelectionNode(*node);
        EndRecord();
    }
    return true;
}

void DezWriterDez7_Impl::WriteSelectionNode(DezSelectionNode& node)
{
    DezWriteSelectionNodeFields(*mIO, node);
}

// Runs the same loop as the selection nodes, but the record is called Collection and its version
// field is named Version.
bool DezWriterDez7_Impl::WriteSelectionSet(DezScene& scene)
{
    const DezCriteria criteria = DezCriteria::ObjectType(DezSelectionSet::ClassId);
    const int count = scene.GetSrcObjectCount(criteria);
    for (int i = 0; i < count && !mCancel; ++i)
    {
        auto* set = static_cast<DezSelectionSet*>(scene.GetSrcObject(criteria, i));
        BeginRecord(*set, "Collection");
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(set);
        WriteSelectionSet(*set);
        EndRecord();
    }
    return true;
}

void DezWriterDez7_Impl::WriteSelectionSet(DezSelectionSet& set)
{
    DezWriteSelectionSetFields(*mIO, set);
}

bool DezWriterDez7_Impl::WriteDezObject(DezSceneReference& reference)
{
    return WritePropertyRecord(reference, "SceneReference", "Version", 100);
}

bool DezWriterDez7_Impl::WriteDezObject(DezContainer& container)
{
    BeginRecord(container, "Container");
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&container);
    // The option defaults to false, so a container normally gets a record with its properties but
    // not its contents.
    if (GetOption(kExportDezEmbedded, false))
    {
        DezWriteContainerContents(*mIO, container);
    }
    EndRecord();
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezAudioLayer& layer)
{
    return WritePropertyRecord(layer, "AudioLayer");
}

bool DezWriterDez7_Impl::WriteDezObject(DezAudio& audio)
{
    BeginRecord(audio, "Audio");
    const bool embed = GetOption(kExportDezEmbedded, false);
    const DezString fileName = audio.GetFileName();
    const DezString relative(mIO->GetRelativeFilePath(fileName.Buffer()));
    // Changes the audio object itself, before its properties are written, and the new relative
    // name stays on it after the write.
    audio.SetRelativeFileName(relative.Buffer());
    WriteObjectPropertiesAndFlags(&audio);
    // Without embedding, the media step is skipped and the result is true. With it, a failure is
    // kept in result so that EndRecord still runs before the method returns.
    const bool result = !embed || WriteMediaContent(fileName, relative, DezAudio::ClassId);
    EndRecord();
    return result;
}

} // namespace diviva
