// The COLLADA name codec.
//
// Encoding keeps ASCII letters, digits, "-", "_" and "." and turns every other byte
// (and a first byte that is not a letter or one of those three) into "DEZASC" and
// its value in three decimal digits; a name already given out gets "_ncl1_" and a
// counter kept over all objects of the scene. Decoding undoes the escapes (and
// "DEZCHR" groups) and removes the "_ncl1_" and "_ncl2_" suffixes.
#pragma once

#include "diviva/sceneutils/dezrenamingstrategybase.h"

namespace diviva
{

class DezRenamingStrategyCollada : public DezRenamingStrategyBase
{
public:
    DezRenamingStrategyCollada() : DezRenamingStrategyBase(':') {}

    /// Decodes the name of every member of the scene, in connection order; true.
    bool DecodeScene(DezScene* scene) override;
    /// Encodes the name of every member of the scene, in connection order, and
    /// empties its namespace; true.
    bool EncodeScene(DezScene* scene) override;
    /// Undoes the escapes and removes the suffixes; true when a suffix was removed.
    bool DecodeString(DezNameHandler& name) override;
    /// Escapes the name and makes it unique (keyed by the name alone with
    /// `keyByName`, else by parent name and name); true when a suffix was appended.
    bool EncodeString(DezNameHandler& name, bool keyByName) override;
};

} // namespace diviva
