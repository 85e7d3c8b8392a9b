// Two lists a node keeps for other parts of the system: the character and control-set
// slots that refer to it (cleared through the releaser hook when the node goes), and
// the child names the DEZ 5 reader records before the children exist.
#include "diviva/objects/dezalloc.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

namespace
{

bool SameLink(const DezNode::LinkToCharacter& link, DezCharacter* character, int kind, int id, int subId)
{
    return link.mCharacter == character && link.mKind == kind && link.mId == id && link.mSubId == subId;
}

} // namespace

int DezNode::AddCharacterLink(DezCharacter* character, int kind, int id, int subId)
{
    return mCharacterLinks.Add(LinkToCharacter{character, kind, id, subId});
}

bool DezNode::GetCharacterLink(int index, DezCharacter** character, int* kind, int* id, int* subId) const
{
    if (index < 0 || index >= mCharacterLinks.GetCount() || !character || !kind || !id || !subId)
        return false;
    const LinkToCharacter& link = mCharacterLinks[index];
    *character = link.mCharacter;
    *kind = link.mKind;
    *id = link.mId;
    *subId = link.mSubId;
    return true;
}

int DezNode::FindCharacterLink(DezCharacter* character, int kind, int id, int subId) const
{
    if (!character)
        return -1;
    for (int i = 0, n = mCharacterLinks.GetCount(); i < n; ++i)
    {
        if (SameLink(mCharacterLinks[i], character, kind, id, subId))
            return i;
    }
    return -1;
}

int DezNode::RemoveCharacterLink(DezCharacter* character, int kind, int id, int subId)
{
    const int index = FindCharacterLink(character, kind, id, subId);
    if (index >= 0)
        mCharacterLinks.RemoveAt(index);
    return index;
}

void DezNode::AddChildName(const char* name)
{
    DezString* copy = DezNew<DezString>(name ? name : "");
    if (mChildNames.Add(copy) < 0)
        DezDelete(copy);
}

char* DezNode::GetChildName(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(mChildNames.GetCount()))
        return nullptr;
    return mChildNames[static_cast<int>(index)]->Buffer();
}

} // namespace diviva
