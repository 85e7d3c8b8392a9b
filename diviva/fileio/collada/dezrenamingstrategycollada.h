// The COLLADA name codec.
//
// Encoding keeps every character a COLLADA identifier may hold: letters of any
// script, digits, combining marks, "-", "_" and "." (no digit, mark, "-" or "." in
// front); each byte of any other character (blanks, "&<>\"'", a leading digit, bytes
// that are no UTF-8) becomes "DEZASC" and its value in three decimal digits. A name
// already given out gets "_ncl1_" and a counter kept over all objects of the scene.
// Decoding undoes the escapes (and "DEZCHR" groups) and removes the "_ncl1_" and
// "_ncl2_" suffixes, so names written with every non-ASCII byte escaped read alike.
#pragma once

#include "diviva/sceneutils/dezrenamingstrategybase.h"

#include <string>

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

    /// The name with the escapes only (no uniqueness, no guard for a leading "-" or
    /// "."), for names that are no ids, such as a texture coordinate set's.
    static DezString EscapeName(const char* name);

private:
    /// The escaped and guarded name, made unique among the names given out under the
    /// key `parent` + name and recorded; true when a suffix was appended.
    bool UniqueIdentifier(const char* name, const char* parent, std::string& unique);
};

} // namespace diviva
