/*
 * Gives the members of a scene new names for a chosen renaming mode. The renamer turns the mode
 * into settings on one local strategy, runs that strategy over each member class in turn, and
 * then, if asked, walks the node tree to add or strip namespace clash suffixes. In the direction
 * to DEZ the strategy keeps tables of the names already given out, and switching the clash type
 * empties them, so the order of passes decides what counts as a clash. The tree walks read
 * namespaces from the finished names, so they must come last. A separate, simpler strategy just
 * numbers repeats.
 */
#include "diviva/sceneutils/dezscenerenamer.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

#include <cctype>
#include <string>
#include <utility>

namespace diviva
{

namespace
{

// Builds the key for comparing names without case. The cast to unsigned char matters: std::tolower
// is undefined for negative char values, which bytes above 0x7F can be.
std::string Folded(const char* text)
{
    std::string folded(text);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// The segments of a namespace text split at `separator`, outermost first.
std::vector<std::string> Segments(const std::string& text, char separator)
{
    // Empty text gives no segments, not one empty segment, so a name without a namespace adds
    // nothing to the component tables. Adjacent separators do give an empty segment: "a::b" splits
    // into "a", "" and "b".
    std::vector<std::string> segments;
    if (text.empty())
        return segments;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start))
    {
        segments.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    segments.push_back(text.substr(start));
    return segments;
}

} // namespace

// --- DezRenamingStrategyNumber ---------------------------------------------------------

void DezRenamingStrategyNumber::Clear() { mCells.clear(); }

// The table holds both names received and names made here. After Cube, Cube the second is Cube1;
// if a Cube1 then arrives it counts as a repeat and becomes Cube11.
bool DezRenamingStrategyNumber::Rename(DezNameHandler& name)
{
    std::string current(name.GetCurrentName());
    auto found = mCells.find(current);
    if (found == mCells.end())
    {
        mCells.emplace(std::move(current), 0);
        return false;
    }
    std::string candidate;
    do
        candidate = current + std::to_string(++found->second);
    while (mCells.count(candidate));
    // This insertion may rehash the table and invalidate `found`, so it has to follow the last use
    // of that iterator.
    mCells.emplace(candidate, 0);
    name.SetCurrentName(candidate.c_str());
    return true;
}

// The names met so far are not carried over; the clone starts numbering afresh.
DezRenamingStrategyInterface* DezRenamingStrategyNumber::Clone() { return DezNew<DezRenamingStrategyNumber>(); }

// --- DezRenamingStrategy ---------------------------------------------------------------

DezRenamingStrategy::DezRenamingStrategy(EDirection direction, bool) : mDirection(direction) {}

// Only the first character of the out symbol separates segments. Several callers test for zero and
// then treat the name as having no namespace.
char DezRenamingStrategy::Separator() const { return mOutNameSpaceSymbol.Buffer()[0]; }

bool DezRenamingStrategy::Rename(DezNameHandler& name)
{
    return mDirection == eDirectionToDEZ ? RenameToDEZ(name) : RenameFromDEZ(name);
}

void DezRenamingStrategy::ClearNames()
{
    mNameSet.clear();
    mFoldedNames.clear();
}

// Setting the same type again keeps the tables. The scene pass relies on this switch to start each
// pass, and each class, with no names recorded.
void DezRenamingStrategy::SetClashSolverType(EClashType type)
{
    if (type != mClashType)
        ClearNames();
    mClashType = type;
}

// A name already present keeps its record and repeat count, and emplace keeps the first spelling:
// after Cube and then cube, the folded key "cube" still leads to Cube.
void DezRenamingStrategy::AddName(const DezString& name)
{
    auto& slot = mNameSet[name.Buffer()];
    if (!slot)
    {
        slot = std::make_unique<NameRecord>();
        slot->mName = name;
    }
    mFoldedNames.emplace(Folded(name.Buffer()), name);
}

// Edits `name` in place and also returns it. Without `keepNameSpace`, "a b:c d" leaves "c d" to be
// cleaned to "c_d" and stores "a_b" as the namespace.
DezString DezRenamingStrategy::ReplaceNonAlphaNum(DezString& name, const char* replacement, bool keepNameSpace)
{
    const char separator = Separator();
    if (!keepNameSpace)
    {
        int at = separator ? name.ReverseFind(separator) : -1;
        if (at >= 0)
        {
            DezString front = name.Left(static_cast<size_t>(at));
            // The inner call passes true so that it cleans the front part, with its own separators
            // kept, and does not split it again or overwrite mNameSpace.
            mNameSpace = ReplaceNonAlphaNum(front, replacement, true);
            name = name.Mid(static_cast<size_t>(at) + 1);
        }
        else
            mNameSpace = "";
    }
    const char with = replacement && *replacement ? *replacement : '_';
    std::string text(name.Buffer());
    for (char& c : text)
    {
        auto byte = static_cast<unsigned char>(c);
        // Works byte by byte, so a two-byte UTF-8 letter becomes two replacement characters. The
        // 0x80 test comes first, which keeps the result for such bytes independent of the locale.
        const bool replaced = mBlanksOnly ? byte <= 0x20 || byte == 0x7F : byte >= 0x80 || !std::isalnum(byte);
        if (replaced && c != separator)
            c = with;
    }
    if (mBlanksOnly && !text.empty() && text.back() == '\\')
        text.back() = with;
    name = text.c_str();
    return name;
}

// Normalises the name first and looks for clashes afterwards, because two different inputs can
// become equal once characters are replaced: "a b" and "a-b" both give "a_b".
bool DezRenamingStrategy::RenameToDEZ(DezNameHandler& name)
{
    DezString copy(name.GetCurrentName());
    // Must precede the character replacement, which spares only the out separator. With "." in and
    // ":" out, "a.b" becomes "a:b"; in the other order the dot would be lost to an underscore.
    if (mOutNameSpaceSymbol != mInNameSpaceSymbol && !mInNameSpaceSymbol.IsEmpty())
        copy.ReplaceAll(mInNameSpaceSymbol.Buffer(), mOutNameSpaceSymbol.Buffer());
    if (mReplaceNonAlphaNum)
        ReplaceNonAlphaNum(copy, "_", true);
    if (mFirstNotNum && std::isdigit(static_cast<unsigned char>(copy.Buffer()[0])))
        copy = DezString("_") + copy;

    // Records a resolved clash only; the symbol, character and digit steps above do not set it.
    bool changed = false;
    auto exact = mNameSet.find(copy.Buffer());
    if (exact != mNameSet.end())
    {
        // In a case-only pass an exact repeat goes through unchanged, to be resolved by the
        // duplicates pass that follows.
        if (mClashType != eClashCaseOnly)
        {
            NameRecord& record = *exact->second;
            DezString candidate;
            do
            {
                // Each try starts again from the recorded name, so suffixes do not pile up, and
                // the count goes on from the last repeat. A candidate already given out is passed
                // over.
                candidate = record.mName;
                DezRenamingStrategyUtils::EncodeDuplicate(candidate, ++record.mCount);
            } while (mNameSet.count(candidate.Buffer()));
            copy = candidate;
            changed = true;
        }
    }
    else if (!mCaseSensibility && mClashType != eClashDuplicatesOnly)
    {
        auto folded = mFoldedNames.find(Folded(copy.Buffer()));
        if (folded != mFoldedNames.end())
        {
            // The result is built on the first spelling given out, not on this one; the suffix is
            // worked out from both spellings.
            copy = folded->second + DezRenamingStrategyUtils::CaseSuffix(copy.Buffer(), folded->second.Buffer());
            changed = true;
        }
    }
    name.SetCurrentName(copy.Buffer());
    int at = Separator() ? copy.ReverseFind(Separator()) : -1;
    if (at >= 0)
        name.SetNameSpace(copy.Left(static_cast<size_t>(at)).Buffer());
    // Records the final name, suffix included, so that later names are checked against what was
    // really given out.
    AddName(copy);
    return changed;
}

// Takes off the clash suffixes and rejoins the namespace with the out symbol. No names are
// recorded here, so Cube and Cube_ncl1_1 both come out as Cube.
bool DezRenamingStrategy::RenameFromDEZ(DezNameHandler& name)
{
    DezString copy(name.GetCurrentName());
    if (mOutNameSpaceSymbol != mInNameSpaceSymbol && !mInNameSpaceSymbol.IsEmpty())
        copy.ReplaceAll(mInNameSpaceSymbol.Buffer(), mOutNameSpaceSymbol.Buffer());
    bool changed = false;
    int ncl1 = copy.Find("_ncl1_");
    if (ncl1 >= 0)
    {
        int open = copy.ReverseFind('(');
        // The cut falls at the last "(" if there is one, else at the suffix itself:
        // "Cube(2)_ncl1_" and "Cube_ncl1_2" both become Cube. Text other than digits between the
        // cut and the last ")" leaves the name alone, and so does a cut at position 0, which would
        // empty it.
        int cut = open >= 0 ? open : ncl1;
        int close = copy.ReverseFind(')');
        bool digitsOnly = true;
        if (close > cut)
            for (int i = cut + 1; i < close; ++i)
                digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(copy.Buffer()[i]));
        if (digitsOnly && cut >= 1)
        {
            copy = copy.Left(static_cast<size_t>(cut));
            changed = true;
        }
    }
    // The decoder stands left of the "or" so that it runs even when a duplicate suffix was already
    // removed.
    if (copy.Find("_ncl2_") >= 0)
        changed = DezRenamingStrategyUtils::DecodeCaseInsensitive(copy) || changed;
    // This is the step that sets mNameSpace. When replacement is off, a fresh strategy has an
    // empty namespace and the name goes out whole.
    if (mReplaceNonAlphaNum)
        ReplaceNonAlphaNum(copy, "_", false);
    if (!mNameSpace.IsEmpty())
    {
        name.SetCurrentName((mNameSpace + mOutNameSpaceSymbol + copy).Buffer());
        name.SetNameSpace(mNameSpace.Buffer());
    }
    else
        name.SetCurrentName(copy.Buffer());
    return changed;
}

void DezRenamingStrategy::NameSpaceFromName(DezNode& node)
{
    DezString name(node.GetName());
    int at = Separator() ? name.ReverseFind(Separator()) : -1;
    node.SetNameSpace(at >= 0 ? name.Left(static_cast<size_t>(at)) : DezString());
}

// Replaces the outermost matching segment and stops. The object name after the last separator is
// not compared: in "a:b:a", replacing "a" by "x" gives "x:b:a".
bool DezRenamingStrategy::ReplaceSegment(DezNode& node, const std::string& oldText, const std::string& newText)
{
    std::string name(node.GetName());
    size_t last = name.rfind(Separator());
    if (last == std::string::npos)
        return false;
    std::vector<std::string> segments = Segments(name.substr(0, last), Separator());
    for (std::string& segment : segments)
    {
        if (segment != oldText)
            continue;
        segment = newText;
        std::string renamed;
        for (const std::string& s : segments)
            renamed += s + Separator();
        renamed += name.substr(last + 1);
        node.SetName(renamed.c_str());
        NameSpaceFromName(node);
        return true;
    }
    return false;
}

// Walks from the nearest parent to the root, leaving out the node's own namespace. The strings are
// made with DezNew and become the caller's to DezDelete.
void DezRenamingStrategy::GetParentsNameSpaceList(DezNode* node, DezArray<DezString*>& list)
{
    if (!node)
        return;
    std::unordered_map<std::string, bool> seen;
    for (DezNode* parent = node->GetParent(); parent; parent = parent->GetParent())
        for (const std::string& component :
             Segments(std::string(parent->GetNameSpaceOnly().Buffer()), Separator()))
            if (seen.emplace(component, true).second)
                list.Add(DezNew<DezString>(component.c_str()));
}

bool DezRenamingStrategy::PropagateNameSpaceChange(DezNode* node, DezString oldText, DezString newText)
{
    if (!node)
        return false;
    const std::string from(oldText.Buffer());
    const std::string to(newText.Buffer());
    bool changed = false;
    std::vector<DezNode*> pending{node};
    while (!pending.empty())
    {
        DezNode* current = pending.back();
        pending.pop_back();
        // The replacement is called before the "or" is evaluated, so an earlier change does not
        // stop later nodes from being renamed.
        changed = ReplaceSegment(*current, from, to) || changed;
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i)
            if (DezNode* child = current->GetChild(i))
                pending.push_back(child);
    }
    return changed;
}

// Walks the tree depth first. A component met before but not on the current path belongs to an
// unrelated subtree. If siblings have the namespaces "A:x" and "A:y", the first records A, and the
// second becomes "A_NSclash1:y".
bool DezRenamingStrategy::RenameUnparentNameSpace(DezNode* node, bool top)
{
    if (!node)
        return false;
    if (top)
        mNameSpaceCells.clear();
    const char separator = Separator();
    // Components of the namespaces on the path from the root, counted, so that each
    // node learns its ancestors' components without walking up.
    std::unordered_map<std::string, int> onPath;
    // Starting below the root, the ancestors' components have to be loaded first, or a namespace
    // shared with a parent would look like a clash.
    if (!top)
    {
        DezArray<DezString*> parents;
        GetParentsNameSpaceList(node, parents);
        for (int i = 0; i < parents.GetCount(); ++i)
        {
            ++onPath[parents[i]->Buffer()];
            DezDelete(parents[i]);
        }
    }
    struct Step
    {
        DezNode* node;
        bool leaving;
    };
    bool changed = false;
    std::vector<Step> pending{{node, false}};
    while (!pending.empty())
    {
        Step step = pending.back();
        pending.pop_back();
        std::string nameSpace(step.node->GetNameSpaceOnly().Buffer());
        if (step.leaving)
        {
            // Takes back what entering added. The namespace read here is the same as then, since
            // in between only nodes further down are renamed. Entries are erased at zero because
            // the clash test asks whether the key exists, not what it counts.
            for (const std::string& component : Segments(nameSpace, separator))
                if (--onPath[component] == 0)
                    onPath.erase(component);
            continue;
        }
        // Innermost first: the component next to the object name is the node's own
        // and is never renamed; outer ones reused by unrelated subtrees are.
        std::vector<std::string> components = Segments(nameSpace, separator);
        for (size_t k = components.size(); k-- > 0;)
        {
            const std::string& component = components[k];
            if (onPath.count(component))
                continue;
            auto cell = mNameSpaceCells.find(component);
            if (cell == mNameSpaceCells.end())
            {
                mNameSpaceCells.emplace(component, 0);
                continue;
            }
            if (k + 1 == components.size())
                continue;
            std::string renamed;
            do
                renamed = component + "_NSclash" + std::to_string(++cell->second);
            while (mNameSpaceCells.count(renamed));
            // Reserves the new component so that no later clash gets it, and comes after the last
            // use of `cell`, which a rehash could invalidate.
            mNameSpaceCells.emplace(renamed, 0);
            if (ReplaceSegment(*step.node, component, renamed))
            {
                changed = true;
                // The descendants are still to be visited. They must take the new component now,
                // so that they find it on the path and are not treated as clashes themselves.
                for (int i = 0; i < step.node->GetChildCount(false); ++i)
                    PropagateNameSpaceChange(step.node->GetChild(i), DezString(component.c_str()),
                                             DezString(renamed.c_str()));
            }
        }
        // Read again because the loop above may have renamed components; the path must hold the
        // new ones.
        for (const std::string& component : Segments(std::string(step.node->GetNameSpaceOnly().Buffer()), separator))
            ++onPath[component];
        // Pushed before the children, so it is popped only after the whole subtree is done.
        pending.push_back({step.node, true});
        // Pushing in reverse visits the first child first, and the first user of a component is
        // the one that keeps it.
        for (int i = step.node->GetChildCount(false) - 1; i >= 0; --i)
            if (DezNode* child = step.node->GetChild(i))
                pending.push_back({child, false});
    }
    if (top)
        mNameSpaceCells.clear();
    return changed;
}

// Cuts from the suffix up to the next separator, so "A_NSclash1:y:Ball" becomes "A:y:Ball" with
// ":" as separator.
bool DezRenamingStrategy::RemoveImportNameSpaceClash(DezNode* node)
{
    if (!node)
        return false;
    bool changed = false;
    std::vector<DezNode*> pending{node};
    while (!pending.empty())
    {
        DezNode* current = pending.back();
        pending.pop_back();
        std::string name(current->GetName());
        bool stuck = false;
        for (size_t at = name.find("_NSclash"); at != std::string::npos; at = name.find("_NSclash"))
        {
            size_t end = name.find(Separator(), at);
            if (end == std::string::npos)
            {
                // No separator follows, so the suffix sits in the object name itself. It is left
                // there, and the node's children are not visited.
                stuck = true;
                break;
            }
            name.erase(at, end - at);
            changed = true;
        }
        current->SetName(name.c_str());
        NameSpaceFromName(*current);
        if (stuck)
            continue;
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i)
            if (DezNode* child = current->GetChild(i))
                pending.push_back(child);
    }
    return changed;
}

// --- DezSceneRenamer -------------------------------------------------------------------

void DezSceneRenamer::RenameFor(ERenamingMode mode)
{
    const DezString colon(":");
    // Kept in a member, so a later direct call of ResolveNameClashing still uses the value of the
    // last mode.
    mBlanksOnly = mode == eReplaceBlanksAndControls;
    // Switches on the int because most of the handled modes have no enumerator. No mode asks for
    // both namespace steps, as the second would strip the suffixes the first adds.
    switch (static_cast<int>(mode))
    {
    case 1:
    case 3:
    case eReplaceBlanksAndControls:
        ResolveNameClashing(false, false, false, true, false, colon, colon, true, false);
        break;
    case 2:
    case 6:
        ResolveNameClashing(false, false, false, true, false, colon, colon, false, false);
        break;
    case 4:
        ResolveNameClashing(false, false, true, false, false, colon, colon, true, false);
        break;
    case 7:
        ResolveNameClashing(true, false, false, true, false, colon, colon, false, true);
        break;
    case 10:
        ResolveNameClashing(false, false, true, true, false, DezString("."), colon, false, true);
        break;
    case 11:
        ResolveNameClashing(true, false, false, true, false, colon, DezString("."), true, false);
        break;
    case 12:
    case 16:
        ResolveNameClashing(false, false, true, false, false, colon, colon, false, false);
        break;
    case 13:
        ResolveNameClashing(true, false, true, false, false, colon, colon, false, true);
        break;
    case 17:
        // "3a:b" first becomes "3a_b" and then, because of the leading digit, "_3a_b".
        ResolveNameClashing(false, false, true, false, true, colon, DezString("_"), false, true);
        break;
    default:
        break;
    }
}

// The second and third parameters are ignored. Names are made unique within a class, so members of
// two classes may end up with the same name.
void DezSceneRenamer::ResolveNameClashing(bool fromDez, bool, bool caseSensitive, bool replace, bool firstNotNum,
                                          DezString inSymbol, DezString outSymbol, bool unparentedNameSpaces,
                                          bool clashSuffixes)
{
    if (!mScene)
        return;
    DezRenamingStrategy strategy(fromDez ? DezRenamingStrategy::eDirectionFromDEZ
                                         : DezRenamingStrategy::eDirectionToDEZ);
    // Points at a local object, so it must be reset before this method returns.
    mNameStrategy = &strategy;
    strategy.SetCaseSensibility(caseSensitive);
    strategy.SetInNameSpaceSymbol(inSymbol);
    strategy.SetOutNameSpaceSymbol(outSymbol);
    strategy.SetReplaceNonAlphaNum(replace);
    strategy.SetReplaceBlanksOnly(mBlanksOnly);
    strategy.SetFirstNotNum(firstNotNum);
    auto pass = [&](int classIndex) {
        ForEachRenamedMember(*mScene, classIndex, [&](DezObject& object) {
            DezNameHandler name(object.GetName());
            strategy.Rename(name);
            object.SetName(name.GetCurrentName());
            object.SetNameSpace(DezString(name.GetNameSpace()));
        });
    };
    for (int c = 0; c < kRenamedClassCount; ++c)
    {
        if (fromDez)
        {
            pass(c);
            continue;
        }
        // Case clashes go first because that pass lets exact repeats through. For Cube, cube, Cube
        // it changes only the second name; the duplicates pass, starting with empty tables, then
        // gives the third its suffix.
        strategy.SetClashSolverType(DezRenamingStrategy::eClashCaseOnly);
        pass(c);
        strategy.SetClashSolverType(DezRenamingStrategy::eClashDuplicatesOnly);
        pass(c);
    }
    if (unparentedNameSpaces)
        strategy.RenameUnparentNameSpace(mScene->GetRootNode(), true);
    if (clashSuffixes)
        strategy.RemoveImportNameSpaceClash(mScene->GetRootNode());
    mNameStrategy = nullptr;
}

} // namespace diviva
