// The renaming mode an exporter hands to its writer.
//
// The scene renamer that carries out a mode (character replacement, duplicate and
// case-clash suffixes) belongs to the scene utilities, which are not built yet;
// until they are, only its mode type stands here, so that the exporter and the
// writers can store and pass a mode. The renamer class takes this type over.
#pragma once

namespace diviva
{

class DezSceneRenamer
{
public:
    enum ERenamingMode : int
    {
        eNoRenaming = 0,        ///< names stay as they are (what the converter passes)
        eReplaceNonAlphaNum = 3 ///< what the OBJ and DXF writers ask of their scene
    };
};

} // namespace diviva
