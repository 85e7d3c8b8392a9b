// The DXF writer: the header, the layer table, polyface meshes and AutoCAD colours.
#include "diviva/fileio/dxf/dezwriterdxf.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/fileio/dezdeformedpoints.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace diviva
{

namespace
{

using E = DezLayerElement;

// The colour a material shows: its diffuse colour times its diffuse factor (1 when it
// has none); black without a diffuse colour.
DezVectorTemplate3<double> DiffuseOf(DezSurfaceMaterial* material)
{
    DezVectorTemplate3<double> rgb(0.0, 0.0, 0.0);
    if (!material)
        return rgb;
    DezProperty color = material->FindProperty(DezSurfaceMaterial::sDiffuse, DezColor3DT);
    if (!color.IsValid())
        return rgb;
    DezProperty factorProperty = material->FindProperty(DezSurfaceMaterial::sDiffuseFactor, DezDoubleDT);
    const double factor = factorProperty.IsValid() ? factorProperty.Get<double>() : 1.0;
    const DezDouble3 diffuse = color.Get<DezDouble3>();
    for (int i = 0; i < 3; ++i)
        rgb[i] = diffuse[i] * factor;
    return rgb;
}

// Nodes in the order of a depth-first walk, a node before its children, without
// recursion (scenes may nest deeper than the stack allows).
template <class Visit> void WalkNodes(DezNode* start, bool recurse, Visit visit)
{
    std::vector<DezNode*> pending{start};
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        visit(node);
        if (recurse)
            for (int c = node->GetChildCount() - 1; c >= 0; --c)
                pending.push_back(node->GetChild(c));
    }
}

// The layer a node's entities go on: its name, with the name-space separator ":"
// (which the renamer keeps, and DXF table names may not hold) made "_".
std::string LayerNameOf(DezNode* node)
{
    std::string name = node->GetNameWithoutNameSpacePrefix().Buffer();
    for (char& c : name)
        if (c == ':')
            c = '_';
    return name;
}

// The colours a mesh's materials give its vertices and faces.
struct MaterialColours
{
    // Materials come from the first node holding the mesh; their colours are worked
    // out once.
    explicit MaterialColours(DezMesh* mesh) : count(mesh->GMC(0))
    {
        aci.resize(static_cast<size_t>(count > 0 ? count : 0));
        for (int m = 0; m < count; ++m)
            aci[static_cast<size_t>(m)] = DezWriterDxf::GetACIFromColor(DiffuseOf(mesh->GM(m, 0)));
        DezLayer* layer = mesh->GetLayer(0);
        const DezLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
        mapping = element ? element->GetMappingMode() : E::eNone;
        // The material index array, copied once; an entry it lacks names no material.
        DezLayerElementArrayTemplate<int>* indexArray = nullptr;
        if (mesh->GetMaterialIndices(&indexArray) && indexArray && indexArray->GetCount() > 0)
        {
            if (int* locked = indexArray->GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadLock))
            {
                indices.assign(locked, locked + indexArray->GetCount());
                void* pointer = locked;
                indexArray->Release(&pointer, DezLayerElementArrayTemplate<int>::kType);
            }
        }
    }

    // The ACI of the material the index array gives an item, 0 when there is none.
    int At(int item) const
    {
        if (item < 0 || static_cast<size_t>(item) >= indices.size())
            return 0;
        const int material = indices[static_cast<size_t>(item)];
        return material >= 0 && material < count ? aci[static_cast<size_t>(material)] : 0;
    }

    // The polyline's colour: that of the last material, 0 without materials.
    int Polyline() const { return count > 0 ? aci[static_cast<size_t>(count - 1)] : 0; }

    const int count;
    std::vector<int> aci;
    E::EMappingMode mapping = E::eNone;
    std::vector<int> indices;
};

// The VERTEX records of one mesh. Each record is put together from fixed texts in
// one buffer and handed to the file at once; the record's start with the layer name
// is made once per mesh.
class VertexRecords
{
public:
    VertexRecords(DezReplacingOutputFile& file, const std::string& layerName)
        : mFile(file), mStart(std::string("  0\nVERTEX\n  8\n") + layerName + "\n")
    {
    }

    // A record placing a control point at `w`, coloured `aci` unless 0.
    void Point(const DezVector4& w, int aci)
    {
        mRecord.append(mStart);
        if (aci != 0)
            Colour(aci);
        static constexpr const char* kCoordinates[3] = {" 10\n", "\n 20\n", "\n 30\n"};
        for (int c = 0; c < 3; ++c)
        {
            mRecord.append(kCoordinates[c], c == 0 ? 4 : 5);
            // "%lf" in the "C" locale.
            char digits[512];
            if (!std::isfinite(w[c])) [[unlikely]]
                DezNoteNonFiniteOutput("VERTEX");
            const std::to_chars_result r =
                std::to_chars(digits, digits + sizeof digits, w[c], std::chars_format::fixed, 6);
            mRecord.append(digits, static_cast<size_t>(r.ptr - digits));
        }
        mRecord.append("\n 70\n   192\n");
        Flush();
    }

    // Starts a face record, coloured `aci` when positive.
    void FaceStart(int aci)
    {
        mRecord.append(mStart);
        if (aci > 0)
            Colour(aci);
        mRecord.append(" 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   128\n");
    }

    // Adds corner group `number` (71..74) naming the 0-based `vertex` (-1 the first).
    void Corner(int number, int vertex)
    {
        static constexpr const char* kCodes[4] = {" 71\n   ", " 72\n   ", " 73\n   ", " 74\n   "};
        mRecord.append(kCodes[number - 71], 7);
        AppendInt(vertex < 0 ? 1 : static_cast<long long>(vertex) + 1);
        mRecord.push_back('\n');
    }

    // Hands the record to the file.
    void Flush()
    {
        mFile.Append(mRecord.data(), mRecord.size());
        mRecord.clear();
    }

private:
    void AppendInt(long long value)
    {
        char digits[24];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
        mRecord.append(digits, static_cast<size_t>(r.ptr - digits));
    }
    void Colour(int aci)
    {
        mRecord.append(" 62\n   ", 7);
        AppendInt(aci);
        mRecord.push_back('\n');
    }

    DezReplacingOutputFile& mFile;
    const std::string mStart;
    std::string mRecord;
};

// Writes the face records of a mesh: polygons of up to four corners as one record,
// the first corner group naming the last corner; larger ones as a fan.
void WriteFaceRecords(VertexRecords& records, DezMesh* mesh, const MaterialColours& colours)
{
    const int polylineColor = colours.Polyline();
    const int* polygonVertices = mesh->GetPolygonVertices();
    const int cornerCount = mesh->GetPolygonVertexCount();
    const int polygonCount = mesh->GetPolygonCount();
    for (int p = 0; p < polygonCount; ++p)
    {
        // A polygon without a material of its own shows the polyline's colour; its
        // first record then names no colour.
        int faceColor = polylineColor;
        int writtenColor = polylineColor;
        if (colours.mapping == E::eByPolygon)
        {
            writtenColor = colours.At(p);
            if (writtenColor != 0)
                faceColor = writtenColor;
        }
        records.FaceStart(writtenColor);
        const int n = mesh->GetPolygonSize(p);
        const int start = mesh->GetPolygonVertexIndex(p);
        if (n <= 0 || start < 0 || static_cast<long long>(start) + n > cornerCount)
        {
            records.Flush();
            continue;
        }
        const int* v = polygonVertices + start;
        if (n <= 4)
        {
            // The first corner group names the last corner.
            for (int j = 0; j < n; ++j)
                records.Corner(71 + j, v[n - 1 - j]);
            records.Flush();
            continue;
        }
        // Larger polygons (left whole only when they could not be cut) become a fan of
        // triangles around the first corner, one face record each.
        for (int k = 1; k + 1 < n; ++k)
        {
            if (k > 1)
                records.FaceStart(faceColor);
            records.Corner(71, v[k + 1]);
            records.Corner(72, v[k]);
            records.Corner(73, v[0]);
            records.Flush();
        }
    }
}

} // namespace


DezWriterDxf::DezWriterDxf(DezManager& manager, int id, DezStatus& status)
    : DezSingleFileWriter(manager, id, status, false)
{
}

DezWriterDxf::~DezWriterDxf()
{
    FileClose();
}

DezWriter* DezWriterDxf::Make(DezManager& manager, DezExporter& /*exporter*/, int /*mode*/, int id,
                              DezStatus& status)
{
    return DezNew<DezWriterDxf>(manager, id, status);
}

bool DezWriterDxf::PreprocessScene(DezScene& scene)
{
    DezSceneRenamer(&scene).RenameFor(DezSceneRenamer::eReplaceNonAlphaNum);
    return true;
}

bool DezWriterDxf::PostprocessScene(DezScene& /*scene*/)
{
    return false;
}

// ---- output lines

void DezWriterDxf::Pair(const char* code, const char* value)
{
    mFile.Append(code);
    mFile.Append("\n", 1);
    mFile.Append(value);
    mFile.Append("\n", 1);
}

void DezWriterDxf::PairInt(const char* code, long long value)
{
    mFile.Append(code);
    mFile.Append("\n   ", 4);
    mFile.AppendInt(value);
    mFile.Append("\n", 1);
}

// ---- the file

bool DezWriterDxf::Write(DezDocument* document)
{
    DezScene* scene = SceneToWrite(document);
    if (!scene)
        return false;
    PreprocessScene(*scene);
    DezIOSettings* settings = GetIOSettings();
    mDeformation = !settings || settings->GetBoolProp(kExportDxfDeformation, true);
    // Meshes are cut into triangles whatever this option says.
    if (settings)
        settings->GetBoolProp(kExportDxfTriangulate, true);

    DezNode* root = scene->GetRootNode();
    const int children = root ? root->GetChildCount() : 0;
    const int total = root ? root->GetChildCount(true) : 0;

    Pair("999", "DEZ AutoCAD (*.DXF) exporter");
    Pair("  0", "SECTION");
    Pair("  2", "HEADER");
    Pair("  9", "$ACADVER");
    Pair("  1", "AC1008");
    Pair("  9", "$UCSORG");
    Pair(" 10", "0.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    Pair("  9", "$UCSXDIR");
    Pair(" 10", "1.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    Pair("  9", "$TILEMODE");
    PairInt(" 70", 1);
    Pair("  9", "$UCSYDIR");
    Pair(" 10", "0.0");
    Pair(" 20", "1.0");
    Pair(" 30", "0.0");
    Pair("  0", "ENDSEC");

    Pair("  0", "SECTION");
    Pair("  2", "TABLES");
    if (children > 0)
    {
        Pair("  0", "TABLE");
        Pair("  2", "LTYPE");
        PairInt(" 70", 1);
        Pair("  0", "LTYPE");
        Pair("  2", "CONTINUOUS");
        PairInt(" 70", 64);
        Pair("  3", "Solid line");
        PairInt(" 72", 65);
        PairInt(" 73", 0);
        Pair(" 40", "0.0");
        Pair("  0", "ENDTAB");
        Pair("  0", "TABLE");
        Pair("  2", "LAYER");
        PairInt(" 70", total);
        for (int c = 0; c < children; ++c)
            WriteLayerTable(root->GetChild(c), true);
        Pair("  0", "ENDTAB");
    }
    Pair("  0", "ENDSEC");

    Pair("  0", "SECTION");
    Pair("  2", "BLOCKS");
    Pair("  0", "ENDSEC");

    Pair("  0", "SECTION");
    Pair("  2", "ENTITIES");
    for (int c = 0; c < children; ++c)
        WritePolyfaceMesh(root->GetChild(c), scene, true);
    Pair("  0", "ENDSEC");
    Pair("  0", "EOF");

    PostprocessScene(*scene);
    if (!mFile.Commit())
    {
        mStatus.SetCode(DezStatus::eFailure, "Out of disk space");
        return false;
    }
    return true;
}

void DezWriterDxf::WriteLayerTable(DezNode* start, bool recurse)
{
    WalkNodes(start, recurse, [&](DezNode* node) {
        DezNodeAttribute* attribute = node->GetNodeAttribute();
        if (!attribute)
            return;
        // A mesh the converter cannot cut stays the node's attribute and is written as
        // it is, so it keeps its layer entry too.
        DezGeometryConverter(&mManager).Triangulate(attribute, true, false);
        attribute = node->GetNodeAttribute();
        if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eMesh)
            return;
        auto* mesh = static_cast<DezMesh*>(attribute);
        const int materials = mesh->GMC(0);
        const int aci = GetACIFromColor(DiffuseOf(materials > 0 ? mesh->GM(materials - 1, 0) : nullptr));
        Pair("  0", "LAYER");
        Pair("  2", LayerNameOf(node).c_str());
        PairInt(" 70", 0);
        PairInt(" 62", node->GetVisibility() ? aci : -aci);
        Pair("  6", "CONTINUOUS");
    });
}

void DezWriterDxf::WritePolyfaceMesh(DezNode* start, DezScene* /*scene*/, bool recurse)
{
    WalkNodes(start, recurse, [&](DezNode* node) {
        DezNodeAttribute* attribute = node->GetNodeAttribute();
        if (!attribute)
            return;
        if (attribute->GetAttributeType() == DezNodeAttribute::eMesh)
            WriteMesh(node, static_cast<DezMesh*>(attribute));
        else if (attribute->GetAttributeType() == DezNodeAttribute::eNurbsSurface)
            ReportNurbs(node);
    });
}

void DezWriterDxf::ReportNurbs(DezNode* node)
{
    DezUserNotification* notification = mManager.GetUserNotification();
    if (!notification)
        return;
    notification->AddEntry(9, DezString("Unsupported NURBS"),
                           DezString("The DEZ plug-in does not support NURBS in DXF format. The following NURBS "
                                     "object(s) will not be exported: "),
                           DezAccumulatorEntry::eWarning);
    notification->AddDetail(9, node);
}

void DezWriterDxf::WriteMesh(DezNode* node, DezMesh* mesh)
{
    const int pointCount = mesh->GetControlPointsCount();
    const int polygonCount = mesh->GetPolygonCount();
    const DezVector4* controlPoints = mesh->GetControlPoints();
    if (pointCount > 0 && !controlPoints)
        return;
    const MaterialColours colours(mesh);
    const DezAMatrix global = node->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot);
    const std::string name = LayerNameOf(node);

    Pair("  0", "POLYLINE");
    Pair("  8", name.c_str());
    if (colours.count > 0)
        PairInt(" 62", colours.Polyline());
    PairInt(" 66", 1);
    Pair(" 10", "0.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    PairInt(" 70", 64);
    PairInt(" 71", pointCount);
    PairInt(" 72", polygonCount);

    // Deformation works on a copy: a mesh shared by several nodes is deformed once per
    // node from its own points, and the scene keeps them. A mesh nothing deforms is
    // written from its own points, without a copy.
    const DezVector4* points = controlPoints;
    std::vector<DezVector4> deformed;
    const bool shapes = mDeformation && mesh->GetShapeCount() != 0;
    const bool skins = mDeformation && mesh->GetDeformerCount(DezDeformer::eSkin) > 0;
    if (shapes || skins)
    {
        deformed.assign(controlPoints, controlPoints + (pointCount > 0 ? pointCount : 0));
        if (shapes)
            ComputeShapeDeformation(node, mesh, deformed.data());
        if (skins)
            ComputeLinkDeformation(global, mesh, deformed.data(), GetGlobalPosition);
        points = deformed.data();
    }
    VertexRecords records(mFile, name);
    for (int i = 0; i < pointCount; ++i)
        records.Point(global.MultT(points[static_cast<size_t>(i)]),
                      colours.mapping == E::eByControlPoint ? colours.At(i) : 0);
    WriteFaceRecords(records, mesh, colours);
    Pair("  0", "SEQEND");
}

// ---- colours and matrices

int DezWriterDxf::GetACIFromColor(const DezVectorTemplate3<double>& rgb)
{
    struct Exact
    {
        double r, g, b;
        int aci;
    };
    static constexpr Exact kExact[] = {{1, 0, 0, 1},          {1, 1, 0, 2},          {0, 1, 0, 3}, {0, 1, 1, 4},
                                       {0, 0, 1, 5},          {1, 0, 1, 6},          {1, 1, 1, 7},
                                       {0.502, 0.502, 0.502, 8}, {0.753, 0.753, 0.753, 9}, {0, 0, 0, 250}};
    for (const Exact& e : kExact)
        if (rgb[0] == e.r && rgb[1] == e.g && rgb[2] == e.b)
            return e.aci;

    // Channels ranked: 0 = R, 1 = G, 2 = B.
    int max = 2;
    if (rgb[0] >= rgb[1] && rgb[0] >= rgb[2])
        max = 0;
    else if (rgb[1] >= rgb[2])
        max = 1;
    const int a = max == 0 ? 1 : 0;
    const int b = max == 2 ? 1 : 2;
    const int mid = rgb[a] >= rgb[b] ? a : b;
    const int min = mid == a ? b : a;
    const double h = rgb[min] / rgb[max];
    if (h > 0.8)
    {
        const double average = (rgb[0] + rgb[1] + rgb[2]) / 3.0;
        if (average < 0.4)
            return 250;
        if (average < 0.53)
            return 251;
        if (average < 0.66)
            return 252;
        if (average < 0.8)
            return 253;
        if (average < 0.93)
            return 254;
        return 255;
    }
    const double l = rgb[mid] / rgb[max];
    const double o = 1.0 - h;
    int band = 0;
    if (l > h + 7.0 * o / 8.0)
        band = 4;
    else if (l > h + 5.0 * o / 8.0)
        band = 3;
    else if (l > h + 3.0 * o / 8.0)
        band = 2;
    else if (l > h + o / 8.0)
        band = 1;
    // Rows by (max, mid): RG, RB, GR, GB, BG, BR.
    static constexpr int kHue[6][5] = {{10, 20, 30, 40, 50},      {10, 240, 230, 220, 210},
                                       {90, 80, 70, 60, 50},      {90, 100, 110, 120, 130},
                                       {170, 160, 150, 140, 130}, {170, 180, 190, 200, 210}};
    static constexpr int kRow[3][3] = {{-1, 0, 1}, {2, -1, 3}, {5, 4, -1}};
    int aci = kHue[kRow[max][mid]][band];
    // Darker colours take the darker shades of the hue.
    const double top = rgb[max];
    if (!(top > 0.85))
        aci += top > 0.6 ? 2 : top > 0.4 ? 4 : top > 0.2 ? 6 : 8;
    if (h > 0.2)
        aci += 1;
    return aci;
}

DezAMatrix DezWriterDxf::GetLocalPosition(DezNode* node)
{
    const DezDouble3 t = node->LclTranslation.Get();
    const DezDouble3 r = node->LclRotation.Get();
    const DezDouble3 s = node->LclScaling.Get();
    DezAMatrix local;
    local.SetTRS(DezVector4(t[0], t[1], t[2], 1.0), DezVector4(r[0], r[1], r[2], 0.0),
                 DezVector4(s[0], s[1], s[2], 0.0));
    return local;
}

DezAMatrix DezWriterDxf::GetGlobalPosition(DezNode* node)
{
    DezAMatrix global = GetLocalPosition(node);
    for (DezNode* parent = node->GetParent(); parent; parent = parent->GetParent())
        global = GetLocalPosition(parent) * global;
    return global;
}

} // namespace diviva
