// The OBJ parser: it reads the statements of an OBJ file, from a file, a stream or a
// memory block, into plain records (lists of numbers, the faces of each group,
// surface blocks, and the statements that name libraries, select materials or
// cannot be read, in file order). Nothing in the records is a scene object: the
// reader (DezReaderObj) builds the scene from them.
#pragma once

#include "diviva/fileio/obj/dezobjstatements.h"
#include "diviva/math/dezmath.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace diviva
{

class DezFile;
class DezSurfaceMaterial;
class DezTexture;

/// One "f" statement: its corners in the group's corner list and the state it was
/// made in.
struct DezObjFace
{
    int mFirstCorner = 0;    ///< position of the first corner in DezObjMesh::mCorners
    int mCount = 0;          ///< corners accepted
    int mSmoothingGroup = 0; ///< the current smoothing group at creation
    int mSelection = 0;      ///< the "usemtl" statements before it (parsed), then the reader's selection index
    bool mHasAllNormals = true;
    bool mHasAllUVs = true;
    bool mHasTexture = false;
};

/// The faces of one group, in file order, with their corners in one flat list.
struct DezObjMesh
{
    std::string mName; ///< the group or object name as first written
    std::vector<DezObjFace> mFaces;
    std::vector<DezObjIndexGroup> mCorners; ///< converted indices: 0-based or -1
    bool mHasAllNormals = true;
    bool mHasAllUVs = true;
    bool mHasAllTextures = true;
    bool mHasAnyTexture = false;

    /// Adds a finished face (whose corners are already at the end of mCorners).
    void AddFace(const DezObjFace& face);
    /// Faces added.
    int GetCount() const { return static_cast<int>(mFaces.size()); }
};

/// One "surf" block.
struct DezObjSurf
{
    enum ECurveType
    {
        eNoCurveType = 0,
        eBasisMatrix = 1,
        eBezier = 2,
        eBSpline = 3,
        eCardinal = 4,
        eTaylor = 5
    };

    ECurveType mCurveType = eNoCurveType;
    int mSelection = 0;                       ///< the "usemtl" statements before it
    std::string mGroup;                       ///< the group or object name current at the block
    DezSurfaceMaterial* mMaterial = nullptr;  ///< set by the reader from the selection
    DezTexture* mTexture = nullptr;           ///< set by the reader from the selection
    bool mRational = false;
    int mDegreeU = 0;
    int mDegreeV = 0;
    std::vector<int> mVertexIndices; ///< 0-based vertex indices of the control points
    std::vector<double> mKnotsU;
    std::vector<double> mKnotsV;

    /// Appends a control point; false (nothing appended) for a negative vertex index.
    bool AddVertexGroup(const DezObjIndexGroup& group);
    /// Reads a "parm u ..." or "parm v ..." statement's rest into the knots.
    bool ReadParm(std::string_view text);
    /// Control points accepted.
    int GetCount() const { return static_cast<int>(mVertexIndices.size()); }
};

/// A statement whose effect the reader plays when it builds the scene, in file order.
struct DezObjEvent
{
    enum EKind
    {
        eMaterialLibrary,  ///< "mtllib": mText is the rest of the statement
        eUseMaterial,      ///< "usemtl": mText is the material name
        eSurface,          ///< a closed "surf" block: mSurface is its record
        eSkippedStatement, ///< a statement that cannot be read: mText is its keyword
        eUnsupported,      ///< an unknown keyword: mText
        eFaceOutOfRange,   ///< a face naming a vertex past those read so far, left out
        eFaceTooFewCorners, ///< a face of fewer than three corners (a file cut in it), left out
        eNotFinite          ///< a number of a "v", "vt", "vn" or "vp" not finite, read as 0: mText the keyword
    };
    EKind mKind;
    size_t mLine = 0; ///< the 1-based line the statement starts on
    std::string mText;
    size_t mSurface = 0;
    size_t mIndex = 0; ///< eNotFinite: the 1-based number of the statement among those of its keyword
};

/// What an OBJ file holds.
struct DezObjRecords
{
    std::vector<DezVector4> mVertices;
    std::vector<DezVector2> mTextureCoordinates;
    std::vector<DezVector4> mNormals;
    std::vector<DezVector4> mParameterVertices;
    /// Record key -> record: the lower-cased group name for faces outside any "o" object
    /// (the map order is then the case-blind name order), after them the records of
    /// the objects in file order.
    std::map<std::string, std::unique_ptr<DezObjMesh>> mGroups;
    std::vector<DezObjSurf> mSurfaces;
    std::vector<DezObjEvent> mEvents;
};

/// Reads the statements of `file` (open for reading; not owned) into `records`.
void DezParseObj(DezFile* file, DezObjRecords& records);
/// Reads the statements of OBJ text in memory.
DezObjRecords DezParseObjText(std::string_view text);

} // namespace diviva
