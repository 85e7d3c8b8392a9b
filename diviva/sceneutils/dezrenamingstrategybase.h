// Name codecs: turn the names of a scene's members into the form a file format
// stores, and back.
//
// Encoding makes names unique within one run with "_ncl1_" and a per-name counter;
// decoding removes the "_ncl1_" and "_ncl2_" suffixes. DezRenamingStrategyBase keeps the
// names given out during a run; format codecs (the DEZ 6 and DEZ 5 ones here, the
// COLLADA one beside its reader and writer) derive from it.
#pragma once

#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezstring.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace diviva
{

class DezObject;
class DezScene;

/// The classes whose members file formats rename, in renaming order: nodes, node
/// attributes, poses, global settings, materials, textures, videos, deformers and
/// sub-deformers.
constexpr int kRenamedClassCount = 9;
/// Calls `visit` on every member of the scene of renamed class `classIndex` (derived
/// classes included), in connection order. The members are listed before the first
/// visit: a visit renames and neither adds nor removes members.
void ForEachRenamedMember(DezScene& scene, int classIndex, const std::function<void(DezObject&)>& visit);

class DezRenamingStrategyBase
{
public:
    /// A name given out during a run and the number of repeats it has met.
    struct NameRecord
    {
        const std::string* mName = nullptr; ///< the name, held once by the record's key
        int mCount = 0;
    };

    explicit DezRenamingStrategyBase(char nameSpaceSymbol = ':');
    DezRenamingStrategyBase(const DezRenamingStrategyBase&) = delete;
    DezRenamingStrategyBase& operator=(const DezRenamingStrategyBase&) = delete;
    /// Calls CleanUp.
    virtual ~DezRenamingStrategyBase();

    /// Decodes the names of the scene's members; true when one changed.
    virtual bool DecodeScene(DezScene* scene) = 0;
    /// Encodes the names of the scene's members; true when one changed.
    virtual bool EncodeScene(DezScene* scene) = 0;
    /// Decodes one name; true when the current name changed.
    virtual bool DecodeString(DezNameHandler& name) = 0;
    /// Encodes one name; true when the current name changed.
    virtual bool EncodeString(DezNameHandler& name, bool flag) = 0;
    /// Forgets every name given out.
    virtual void CleanUp();

    /// The record of a name given out (case-sensitive), or null.
    NameRecord* FindName(const char* name);
    /// Records a name as given out (a present record stays) and returns its record;
    /// `added`, when given, tells whether the name was new (one search for both).
    NameRecord* AddName(const char* name, bool* added = nullptr);
    /// `base` + "_ncl1_" + the record's next counter value, advanced past names already
    /// given out, so that a generated name never equals an earlier one.
    DezString NextDuplicateName(NameRecord& record);

protected:
    /// Gives a repeated name "_ncl1_" and a counter, sets the namespace from the last
    /// separator and records the name; true when the name changed.
    bool EncodeUnique(DezNameHandler& name);
    /// Removes the "_ncl1_" and "_ncl2_" suffixes; true when the name changed.
    static bool DecodeSuffixes(DezNameHandler& name);
    /// Encodes every renamed member of the scene; with `keepShapes` members that are
    /// shapes keep their names.
    bool EncodeMembers(DezScene* scene, bool keepShapes);
    /// Decodes every renamed member of the scene and empties its namespace.
    bool DecodeMembers(DezScene* scene);

    char mNameSpaceSymbol;

private:
    /// Records held in the map's own nodes (their addresses stay as the map grows): one
    /// heap block fewer per name of a scene of many members.
    std::unordered_map<std::string, NameRecord> mNameSet;
};

/// The DEZ 6 codec; an object named "SCENE" in any letter case gets "_ncl1_" and a
/// counter kept for the whole process.
class DezRenamingStrategyDez6 : public DezRenamingStrategyBase
{
public:
    DezRenamingStrategyDez6() : DezRenamingStrategyBase(':') {}
    bool DecodeScene(DezScene* scene) override;
    bool EncodeScene(DezScene* scene) override;
    bool DecodeString(DezNameHandler& name) override;
    bool EncodeString(DezNameHandler& name, bool flag) override;
};

/// The DEZ 5 codec: as the DEZ 6 one without the "SCENE" rule.
class DezRenamingStrategyDez5 : public DezRenamingStrategyBase
{
public:
    DezRenamingStrategyDez5() : DezRenamingStrategyBase(':') {}
    bool DecodeScene(DezScene* scene) override;
    bool EncodeScene(DezScene* scene) override;
    bool DecodeString(DezNameHandler& name) override;
    bool EncodeString(DezNameHandler& name, bool flag) override;
};

} // namespace diviva
