// The MTL parser and material builder: a material library, from a file or a memory
// block, is read into plain records (each "newmtl" block with the statements of it
// that a material is made from, in file order); a record then becomes a Lambert or
// Phong material with its diffuse textures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace diviva
{

class DezFile;
class DezFileTexture;
class DezScene;
class DezString;
class DezSurfaceMaterial;

/// One statement of a "newmtl" block that the material is made from.
struct DezMtlStatement
{
    enum EKind
    {
        eAmbient,      ///< "Ka r g b"
        eDiffuse,      ///< "Kd r g b"
        eSpecular,     ///< "Ks r g b"
        eIllumination, ///< "illum n": mInteger
        eShininess,    ///< "Ns s"
        eTransparency, ///< "Tr t"
        eDissolve,     ///< "d t": the opacity
        eFilter,       ///< "Tf r g b"
        eDiffuseMap    ///< "map_Kd": options (mOffset, mScale) and the file name (mText)
    };
    EKind mKind = eAmbient;
    int mCount = 0;                      ///< numbers read: up to 3 for colours and Tf, else up to 1
    double mValues[3] = {0.0, 0.0, 0.0}; ///< the numbers read
    int mInteger = 0;                    ///< eIllumination's number, when mCount is 1
    std::string mText;                   ///< eDiffuseMap's file name: the rest after the options, trimmed
    double mOffset[3] = {0.0, 0.0, 0.0}; ///< eDiffuseMap's "-o u [v [w]]"
    double mScale[3] = {1.0, 1.0, 1.0};  ///< eDiffuseMap's "-s u [v [w]]"
    bool mHasOffset = false;
    bool mHasScale = false;
};

/// One "newmtl" block.
struct DezMtlMaterial
{
    std::string mName; ///< the rest of the "newmtl" statement
    std::vector<DezMtlStatement> mStatements;
};

/// What a material library holds.
struct DezMtlRecords
{
    std::vector<DezMtlMaterial> mMaterials; ///< in file order
    /// Name -> the first block of that name (names compare with case); a "newmtl" cut
    /// off by the end of the file is named nowhere, but its statements still end the
    /// block before it.
    std::unordered_map<std::string, size_t> mIndex;

    /// The first block named `name`, or null.
    const DezMtlMaterial* Find(const std::string& name) const;
};

/// Reads the statements of `file` (open for reading; not owned) into records.
DezMtlRecords DezParseMtl(DezFile* file);
/// Reads the statements of MTL text in memory.
DezMtlRecords DezParseMtlText(std::string_view text);

/// The Lambert (illum 0 or 1) or Phong material of a record, named `name`, in `scene`;
/// `texture` is the last diffuse texture its "map_Kd" statements made (each makes one,
/// its file taken beside `folder` unless that is empty), or null.
DezSurfaceMaterial* DezBuildMtlMaterial(DezScene& scene, const DezMtlMaterial& record,
                                        const std::string& name, const DezString& folder,
                                        DezFileTexture*& texture);

} // namespace diviva
