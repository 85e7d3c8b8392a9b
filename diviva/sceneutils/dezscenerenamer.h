// Unique-name strategies and the scene renamer.
//
// DezRenamingStrategyNumber appends a running number to repeated names (the OBJ and
// DXF plug-ins name what they create through it). DezSceneRenamer renames every member
// of a scene for a renaming mode through a DezRenamingStrategy, which replaces
// characters a format cannot hold, resolves duplicate and case-only clashes with the
// "_ncl1_" and "_ncl2_" suffixes and disambiguates reused namespaces ("_NSclash").
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezstring.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

class DezNode;
class DezScene;

class DezRenamingStrategyInterface
{
public:
    virtual ~DezRenamingStrategyInterface() = default;
    /// Forgets every name met.
    virtual void Clear() = 0;
    /// Renames one name; true when the current name changed.
    virtual bool Rename(DezNameHandler& name) = 0;
    /// A new, empty strategy of the same kind (DezNew; the caller DezDeletes it).
    virtual DezRenamingStrategyInterface* Clone() = 0;
};

/// Repeated names get the number of earlier repeats appended: Cube, Cube1, Cube2. A
/// generated name is itself recorded, and a number whose name was already met is
/// passed over, so no two names given out are equal.
class DezRenamingStrategyNumber : public DezRenamingStrategyInterface
{
public:
    void Clear() override;
    bool Rename(DezNameHandler& name) override;
    DezRenamingStrategyInterface* Clone() override;

private:
    /// Name met -> number of repeats so far.
    std::unordered_map<std::string, int> mCells;
};

class DezRenamingStrategy : public DezRenamingStrategyInterface
{
public:
    enum EDirection
    {
        eDirectionToDEZ = 0,
        eDirectionFromDEZ = 1
    };
    enum EClashType
    {
        eClashDuplicatesAndCase = 0,
        eClashDuplicatesOnly = 1,
        eClashCaseOnly = 2
    };

    DezRenamingStrategy(EDirection direction, bool flag = false);
    ~DezRenamingStrategy() override = default;

    void Clear() override {}
    /// RenameToDEZ or RenameFromDEZ, by the direction.
    bool Rename(DezNameHandler& name) override;
    DezRenamingStrategyInterface* Clone() override { return nullptr; }

    /// The namespace split off by the last RenameFromDEZ.
    virtual DezString GetNameSpace() const { return mNameSpace; }
    virtual void SetInNameSpaceSymbol(DezString symbol) { mInNameSpaceSymbol = symbol; }
    virtual void SetOutNameSpaceSymbol(DezString symbol) { mOutNameSpaceSymbol = symbol; }
    virtual void SetCaseSensibility(bool caseSensitive) { mCaseSensibility = caseSensitive; }
    virtual void SetReplaceNonAlphaNum(bool replace) { mReplaceNonAlphaNum = replace; }
    /// With `blanksOnly`, the replacement takes only blanks, control characters and a
    /// trailing backslash (a line continuation in line-based formats).
    void SetReplaceBlanksOnly(bool blanksOnly) { mBlanksOnly = blanksOnly; }
    virtual void SetFirstNotNum(bool firstNotNum) { mFirstNotNum = firstNotNum; }
    /// Gives namespace components reused under unrelated parents "_NSclash" and a
    /// counter, through the subtree of `node`; true when a name changed.
    virtual bool RenameUnparentNameSpace(DezNode* node, bool top);
    /// Removes the "_NSclash" suffixes from the names of the subtree.
    virtual bool RemoveImportNameSpaceClash(DezNode* node);
    /// The namespace components of the node's ancestors, each once.
    virtual void GetParentsNameSpaceList(DezNode* node, DezArray<DezString*>& list);
    /// Replaces the namespace component `oldText` by `newText` in the names of the
    /// node and its descendants.
    virtual bool PropagateNameSpaceChange(DezNode* node, DezString oldText, DezString newText);
    virtual bool RenameToDEZ(DezNameHandler& name);
    virtual bool RenameFromDEZ(DezNameHandler& name);
    /// Every byte that is not an ASCII letter or digit nor the namespace separator
    /// (with SetReplaceBlanksOnly: every blank or control byte and a trailing
    /// backslash) becomes the replacement's first character; without `keepNameSpace` the part in
    /// front of the last separator is split off into GetNameSpace() first.
    virtual DezString ReplaceNonAlphaNum(DezString& name, const char* replacement, bool keepNameSpace);

    /// Which clashes RenameToDEZ resolves; a change forgets the names given out.
    void SetClashSolverType(EClashType type);

private:
    struct NameRecord
    {
        DezString mName;
        int mCount = 0;
    };
    char Separator() const;
    /// Records a name given out in this pass.
    void AddName(const DezString& name);
    void ClearNames();
    /// The node's current name with namespace segment `oldText` replaced; false when
    /// no segment is that text.
    bool ReplaceSegment(DezNode& node, const std::string& oldText, const std::string& newText);
    /// Sets the node's namespace from the text in front of its name's last separator.
    void NameSpaceFromName(DezNode& node);

    EDirection mDirection;
    EClashType mClashType = eClashDuplicatesAndCase;
    std::unordered_map<std::string, std::unique_ptr<NameRecord>> mNameSet;
    /// Lower-cased name -> the first name given out with that spelling.
    std::unordered_map<std::string, DezString> mFoldedNames;
    /// Namespace component -> number of clashes renamed so far.
    std::unordered_map<std::string, int> mNameSpaceCells;
    bool mCaseSensibility = false;
    bool mReplaceNonAlphaNum = true;
    bool mBlanksOnly = false;
    bool mFirstNotNum = false;
    DezString mNameSpace;
    DezString mInNameSpaceSymbol{":"};
    DezString mOutNameSpaceSymbol{":"};
};

class DezSceneRenamer
{
public:
    enum ERenamingMode : int
    {
        eNoRenaming = 0,        ///< names stay as they are (what the converter passes)
        eReplaceNonAlphaNum = 3, ///< what the DXF writer asks of its scene
        /// What the OBJ writer asks: as eReplaceNonAlphaNum, but only blanks, control
        /// characters and a trailing backslash are replaced (UTF-8 letters stay).
        eReplaceBlanksAndControls = 20
    };

    explicit DezSceneRenamer(DezScene* scene) : mScene(scene) {}
    virtual ~DezSceneRenamer() = default;

    /// Renames the scene's members for the mode (0 and unknown modes: nothing).
    void RenameFor(ERenamingMode mode);
    /// Runs one renaming of every member class with these settings.
    void ResolveNameClashing(bool fromDez, bool flag, bool caseSensitive, bool replace, bool firstNotNum,
                             DezString inSymbol, DezString outSymbol, bool unparentedNameSpaces,
                             bool clashSuffixes);

private:
    DezScene* mScene;
    DezRenamingStrategy* mNameStrategy = nullptr;
    bool mBlanksOnly = false;
};

} // namespace diviva
