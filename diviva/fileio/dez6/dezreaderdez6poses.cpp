// Poses, characters, character poses and constraints of a DEZ 6 read. Pose entries
// name their nodes by full object name; a character pose is a nested document of
// the oldest generation.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreadercharacters.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadPose(DezScene& /*scene*/, DezPose& pose, bool bindPose)
{
    // Resolves the "Node" field through the object map. An unknown name, or a name that belongs to
    // something other than a node, gives null, so the static cast is reached only for real nodes.
    auto node = [this]() -> DezNode* {
        DezObject* object = FindObject(DezString(mIO->FieldReadC("Node", "")).Buffer());
        return object && object->Is<DezNode>() ? static_cast<DezNode*>(object) : nullptr;
    };
    auto matrix = [this](DezMatrix& value) {
        // Row by row; a field shorter than 16 values reads the rest as 0.
        if (mIO->FieldReadBegin("Matrix"))
        {
            double* cells = static_cast<double*>(value);
            for (int i = 0; i < 16; ++i)
                cells[i] = mIO->FieldReadD();
            mIO->FieldReadEnd();
        }
    };
    // The shared entry reader walks the records and calls the two lambdas for the parts this
    // generation stores its own way.
    DezReadPoseEntries(*mIO, pose, bindPose, node, matrix);
    return true;
}

bool DezReaderDez6_Impl::ReadCharacterPose(DezCharacterPose& pose)
{
    // A missing "PoseScene" field and a block that does not open both return false, and pose is
    // left as it was.
    if (!mIO->FieldReadBegin("PoseScene"))
        return false;
    bool result = false;
    if (mIO->FieldReadBlockBegin())
    {
        // The nested document is read from the same reader while the block is open, so its import
        // must finish before the block and the field are closed.
        result = DezImportNestedPose(*mIO, *mManager, mIOSettings, pose.GetPoseScene(), false);
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    return result;
}

bool DezReaderDez6_Impl::ReadCharacter(DezCharacter& character, int& /*unused1*/, int& /*unused2*/)
{
    ReadPropertiesAndFlags(&character, true);
    const struct
    {
        const char* field;
        const char* property;
    } switches[] = {{"CHARACTERIZE", "Characterize"}, {"LOCK_XFORM", "LockXForm"}, {"LOCK_PICK", "LockPick"}};
    for (const auto& s : switches)
    {
        // The field is read before the property is looked up, and a missing field reads as false.
        // An existing property is therefore overwritten with false even if ReadPropertiesAndFlags
        // has just set it to true.
        const bool value = mIO->FieldReadB(s.field, false);
        DezProperty property = character.FindProperty(s.property);
        if (property.IsValid())
            property.Set(value);
    }
    DezReadCharacterLinks(*mIO, character);
    return true;
}

bool DezReaderDez6_Impl::ReadConstraint(DezConstraint& constraint)
{
    // With constraints switched off, the method returns before it reads a field, and false tells
    // the caller that the constraint was not filled.
    if (!GetOption(kImportDezConstraint, true))
        return false;
    ReadPropertiesAndFlags(&constraint, true);
    DezReadParentConstraintOffset(*mIO, constraint);
    return true;
}

} // namespace diviva
