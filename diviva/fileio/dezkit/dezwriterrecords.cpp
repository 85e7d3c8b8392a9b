// Record pieces shared by the DEZ writers: comments, typed property values, value
// lists, control points, raw bytes, the per-type counts and reference depths, and
// the tokens and index marks of geometry records.
#include "diviva/fileio/dezkit/dezwriterrecords.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <algorithm>
#include <cstring>
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace diviva
{

namespace
{
// Reads the property into a value-initialised T, so a number stays 0 if Get does not fill it in. T
// must be the C++ type that belongs to `type`; nothing here checks that the two match.
template <class T> T RecordValueAs(const DezProperty& property, EDezType type)
{
    T value{};
    property.Get(&value, type);
    return value;
}

/// A 64-bit float limit as an unsigned 64-bit value, keeping values of 2^63 and more.
unsigned long long RecordLimitToULongLong(double limit)
{
    constexpr double kHalf = 9223372036854775808.0;
    // Written as a negated test so that NaN gives 0, as zero and negative limits do.
    if (!(limit > 0))
        return 0;
    if (limit >= kHalf)
    {
        // The upper half is converted as a remainder: 2^63 + 4096 leaves 4096, and 2^63 is added
        // back as an integer. A remainder of 2^63 or more means a limit of at least 2^64, which
        // gives the largest value.
        double rest = limit - kHalf;
        if (rest >= kHalf)
            return ~0ULL;
        return static_cast<unsigned long long>(rest) + (1ULL << 63);
    }
    return static_cast<unsigned long long>(limit);
}

/// Saturating conversion of a limit to an integer type (NaN gives 0).
template <class T> T RecordLimitToInteger(double limit)
{
    if (std::isnan(limit))
        return 0;
    // The bounds are tested before the cast, because casting a double outside the range of T is
    // undefined in C++. For unsigned char, 300 gives 255, -4 gives 0 and 12.7 gives 12.
    if (limit <= static_cast<double>(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    // For long long the maximum rounds up to 2^63 as a double, so `>=` also catches 2^63 itself,
    // which would not fit.
    if (limit >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(limit);
}

// Writes one limit with the field kind of the property's value, so value, minimum and maximum have
// the same type in the record. Half floats are the exception, with a float value and double
// limits.
void WriteRecordLimit(DezIO& io, EDezType type, double limit)
{
    switch (type)
    {
    case eDezChar:
        io.FieldWriteByte(RecordLimitToInteger<signed char>(limit));
        break;
    case eDezUChar:
        io.FieldWriteUByte(RecordLimitToInteger<unsigned char>(limit));
        break;
    case eDezShort:
        io.FieldWriteShort(RecordLimitToInteger<short>(limit));
        break;
    case eDezUShort:
        io.FieldWriteUShort(RecordLimitToInteger<unsigned short>(limit));
        break;
    case eDezUInt:
        io.FieldWriteUI(RecordLimitToInteger<unsigned int>(limit));
        break;
    case eDezLongLong:
        io.FieldWriteLL(RecordLimitToInteger<long long>(limit));
        break;
    case eDezULongLong:
        io.FieldWriteULL(RecordLimitToULongLong(limit));
        break;
    case eDezInt:
        io.FieldWriteI(RecordLimitToInteger<int>(limit));
        break;
    default: // half float and double
        io.FieldWriteD(limit);
        break;
    }
}

// Names the types that can be followed by a minimum and a maximum; eDezFloat and eDezBool are not
// among them. A type added here also needs a case in WriteRecordLimit unless a double suits it.
bool RecordHasLimits(EDezType type)
{
    switch (type)
    {
    case eDezChar:
    case eDezUChar:
    case eDezShort:
    case eDezUShort:
    case eDezUInt:
    case eDezLongLong:
    case eDezULongLong:
    case eDezHalfFloat:
    case eDezInt:
    case eDezDouble:
        return true;
    default:
        return false;
    }
}

} // namespace

void DezWritePropertyValue(DezIO& io, DezProperty& property)
{
    DezWritePropertyValue(io, property, property.GetFlags());
}

void DezWritePropertyValue(DezIO& io, DezProperty& property, uint32_t flags)
{
    DezWritePropertyValue(io, property, flags, property.GetPropertyDataType().GetType());
}

// Writes the value into the field the caller has open, then, depending on the flags, the limits or
// the item list. `type` picks both the C++ type read and the field kind written; a type without a
// case writes no value. The shorter overloads fill in the property's own flags and type.
void DezWritePropertyValue(DezIO& io, DezProperty& property, uint32_t flags, EDezType type)
{
    switch (type)
    {
    case eDezChar:
        io.FieldWriteByte(RecordValueAs<signed char>(property, type));
        break;
    case eDezUChar:
        io.FieldWriteUByte(RecordValueAs<unsigned char>(property, type));
        break;
    case eDezShort:
        io.FieldWriteShort(RecordValueAs<short>(property, type));
        break;
    case eDezUShort:
        io.FieldWriteUShort(RecordValueAs<unsigned short>(property, type));
        break;
    case eDezUInt:
        io.FieldWriteUI(RecordValueAs<unsigned int>(property, type));
        break;
    case eDezLongLong:
        io.FieldWriteLL(RecordValueAs<long long>(property, type));
        break;
    case eDezULongLong:
        io.FieldWriteULL(RecordValueAs<unsigned long long>(property, type));
        break;
    case eDezHalfFloat:
        io.FieldWriteF(RecordValueAs<DezHalfFloat>(property, type).value());
        break;
    case eDezBool:
        io.FieldWriteB(RecordValueAs<bool>(property, type));
        break;
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
        io.FieldWriteI(RecordValueAs<int>(property, type));
        break;
    case eDezFloat:
        io.FieldWriteF(RecordValueAs<float>(property, type));
        break;
    case eDezDouble:
        io.FieldWriteD(RecordValueAs<double>(property, type));
        break;
    case eDezDouble2:
    {
        DezDouble2 v = RecordValueAs<DezDouble2>(property, type);
        io.FieldWriteDn(v.mData, 2);
        break;
    }
    case eDezDouble3:
    {
        DezDouble3 v = RecordValueAs<DezDouble3>(property, type);
        io.FieldWrite3D(v.mData);
        break;
    }
    case eDezDouble4:
    {
        DezDouble4 v = RecordValueAs<DezDouble4>(property, type);
        io.FieldWrite4D(v.mData);
        break;
    }
    case eDezDouble4x4:
    {
        DezDouble4x4 m = RecordValueAs<DezDouble4x4>(property, type);
        for (int row = 0; row < 4; ++row)
            io.FieldWrite4D(m[row].mData);
        break;
    }
    case eDezString:
        io.FieldWriteS(RecordValueAs<DezString>(property, type));
        break;
    case eDezTime:
        io.FieldWriteT(RecordValueAs<DezTime>(property, type));
        break;
    case eDezBlob:
    {
        DezBinaryBlobReader reader(property);
        DezOutputBinaryBuffer(io, reader);
        break;
    }
    case eDezDistance:
    {
        DezDistance d = RecordValueAs<DezDistance>(property, type);
        io.FieldWriteF(d.value());
        io.FieldWriteC(d.unitName());
        break;
    }
    case eDezDateTime:
        io.FieldWriteS(RecordValueAs<DezDateTime>(property, type).toString());
        break;
    default:
        break;
    }

    const bool user = (flags & DezPropertyFlags::eUserDefined) != 0;
    // All three conditions are needed: animatable, user-defined and a type with limits. Other
    // properties get no limits, so a reader must make the same decision to know whether two more
    // values follow.
    if ((flags & DezPropertyFlags::eAnimatable) && user && RecordHasLimits(type))
    {
        // A missing limit and an infinite one count the same: only minus infinity is below
        // -DBL_MAX and only plus infinity is above DBL_MAX.
        const bool noMin = !property.HasMinLimit() || property.GetMinLimit() < -DBL_MAX;
        const bool noMax = !property.HasMaxLimit() || property.GetMaxLimit() > DBL_MAX;
        // Without a limit on either side the current value serves as both, so 5 is written as 5,
        // 5, 5. SetLimits stores this on the property itself, which keeps the limits after the
        // write.
        if (noMin && noMax)
        {
            double value = 0.0;
            property.Get(&value, eDezDouble);
            property.SetLimits(value, value);
        }
        WriteRecordLimit(io, type, property.GetMinLimit());
        WriteRecordLimit(io, type, property.GetMaxLimit());
    }
    if (user && (type == eDezEnum || type == eDezStringList))
    {
        DezString items;
        // Items are joined by '~': "Low", "Mid" and "High" become "Low~Mid~High". A null text adds
        // nothing between its separators, so the items after it keep their positions.
        for (int i = 0; i < property.GetEnumCount(); ++i)
        {
            if (i > 0)
                items += '~';
            items += property.GetEnumValue(i) ? property.GetEnumValue(i) : "";
        }
        io.FieldWriteS(items);
    }
}

// The size comes first and the block is written even for an empty blob; "BinaryData" appears only
// when there are bytes. The bytes go out as one or more raw values in that one field, with the
// DezIO's own limit as the largest chunk asked for, so a reader has to join the pieces.
void DezOutputBinaryBuffer(DezIO& io, DezBinaryDataReader& reader)
{
    const int size = reader.GetSize();
    io.FieldWriteI(size);
    io.FieldWriteBlockBegin();
    const int maxChunk = io.GetFieldRMaxChunkSize();
    if (size > 0)
    {
        io.FieldWriteBegin("BinaryData");
        const char* chunk = nullptr;
        int chunkSize = 0;
        while (reader.GetNextChunk(chunk, chunkSize, maxChunk))
            io.FieldWriteR(chunk, chunkSize);
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
}

void DezWriteComment(DezIO& io, const char* text)
{
    if (io.IsBinary())
        return;
    // A copy is cleaned, so the caller's text stays as it is. Each control character becomes one
    // space, which keeps the length and holds the comment on one line.
    DezString clean(text ? text : "");
    char* p = clean.Buffer();
    for (size_t i = 0, n = clean.GetLen(); i < n; ++i)
    {
        // The cast matters where char is signed: the bytes of UTF-8 text above 0x7f would be
        // negative, pass the `< 0x20` test and be blanked.
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == 0x7f)
            p[i] = ' ';
    }
    io.WriteComments(clean.Buffer());
}

void DezWriteSectionComments(DezIO& io, const char* title)
{
    DezWriteComment(io, "");
    DezWriteComment(io, title);
    DezWriteComment(io, "------------------------------------------------------------------");
    DezWriteComment(io, "");
}

// ---- Value lists ----------------------------------------------------------------

void DezWriteValueArray(DezIO& io, int count, const double* values, int size, int stride)
{
    // `count` is the number of groups, `size` the doubles in each and `stride` the distance
    // between groups in bytes, as DezWriteControlPoints uses them. The DezIO decides the form: a
    // typed array when Dez7Support holds, otherwise a plain value list. Without values nothing is
    // written.
    if (count <= 0)
        return;
    if (io.Dez7Support())
        io.FieldWriteArrayD(count, values, size, stride);
    else
        io.FieldWriteValues(values, count, size, stride);
}

void DezWriteValueArray(DezIO& io, int count, const double* values)
{
    DezWriteValueArray(io, count, values, 1, 0);
}

void DezWriteValueArray(DezIO& io, int count, const float* values)
{
    if (count <= 0)
        return;
    if (io.Dez7Support())
        io.FieldWriteArrayF(count, values);
    else
        io.FieldWriteValues(values, count);
}

void DezWriteValueArray(DezIO& io, int count, const int* values)
{
    if (count <= 0)
        return;
    if (io.Dez7Support())
        io.FieldWriteArrayI(count, values);
    else
        io.FieldWriteValues(values, count);
}

void DezWriteValueArray(DezIO& io, int count, const bool* values)
{
    if (count <= 0)
        return;
    if (io.Dez7Support())
        io.FieldWriteArrayB(count, values);
    else
        io.FieldWriteValues(values, count);
}

void DezWriteValueArray(DezIO& io, int count, const unsigned char* values)
{
    if (count <= 0)
        return;
    if (io.Dez7Support())
        io.FieldWriteArrayBytes(count, values);
    else
        io.FieldWriteValues(values, count);
}

// The field is opened and closed whatever the count is, so an empty list gives an empty field. A
// caller that wants no field then must test first, as is done for the knot vectors.
template <class T> void DezWriteValueArray(DezIO& io, const char* name, int count, const T* values)
{
    io.FieldWriteBegin(name);
    DezWriteValueArray(io, count, values);
    io.FieldWriteEnd();
}

// The template is defined in this source file, so a type used from other files needs its
// instantiation here, and a DezWriteValueArray overload without a name.
template void DezWriteValueArray<double>(DezIO&, const char*, int, const double*);
template void DezWriteValueArray<float>(DezIO&, const char*, int, const float*);
template void DezWriteValueArray<int>(DezIO&, const char*, int, const int*);
template void DezWriteValueArray<bool>(DezIO&, const char*, int, const bool*);
template void DezWriteValueArray<unsigned char>(DezIO&, const char*, int, const unsigned char*);

void DezWriteControlPoints(DezIO& io, const char* name, int count, const DezVector4* points, const DezAMatrix& pivot,
                           bool withW)
{
    if (count < 1 || !points)
        return;
    // The first point's data is taken as the start of one run of doubles over the whole array.
    // This holds only while a DezVector4 is exactly four doubles: with W, 8 points are read as 32
    // doubles in a row.
    const double* raw = points[0].mData;
    io.FieldWriteBegin(name);
    // A pivot equal to a default matrix needs no transformation, so the points are written
    // straight from the geometry.
    if (!(pivot != DezAMatrix()))
    {
        if (withW)
            DezWriteValueArray(io, 4 * count, raw);
        else
            DezWriteValueArray(io, count, raw, 3, static_cast<int>(sizeof(DezVector4)));
    }
    else
    {
        // The moved points go into a buffer, because the geometry's own points must not change. It
        // is packed without gaps: 8 points take 24 doubles without W and 32 with it.
        const size_t width = withW ? 4 : 3;
        std::vector<double> buffer(width * static_cast<size_t>(count));
        double* out = buffer.data();
        for (int i = 0; i < count; ++i, out += width)
        {
            const DezVector4 moved = pivot.MultT(points[i]);
            out[0] = moved[0];
            out[1] = moved[1];
            out[2] = moved[2];
            // W comes from the stored point, not from the transformed one, so the pivot leaves it
            // as it was.
            if (withW)
                out[3] = points[i][3];
        }
        DezWriteValueArray(io, static_cast<int>(buffer.size()), buffer.data());
    }
    io.FieldWriteEnd();
}

namespace
{
// Both values share one type, which decides how they are written: text as it is, and enums, bools
// and integers as ints, so a closed flag becomes 0 or 1. The choice is made at compile time, since
// casting a const char* to int would not compile.
template <class T> void WriteRecordPair(DezIO& io, const char* name, T first, T second)
{
    io.FieldWriteBegin(name);
    if constexpr (std::is_same_v<T, const char*>)
    {
        io.FieldWriteC(first);
        io.FieldWriteC(second);
    }
    else
    {
        io.FieldWriteI(static_cast<int>(first));
        io.FieldWriteI(static_cast<int>(second));
    }
    io.FieldWriteEnd();
}

void WriteRecordSurfaceDisplay(DezIO& io, int mode, int uStep, int vStep)
{
    io.FieldWriteBegin("SurfaceDisplay");
    io.FieldWriteI(mode);
    io.FieldWriteI(uStep);
    io.FieldWriteI(vStep);
    io.FieldWriteEnd();
}

/// The fields both NURBS surface kinds share, in their order.
template <class T> void WriteRecordSurfaceGrid(DezIO& io, T& surface)
{
    // The order of these calls is the order of the fields in the record. DezNurbs and
    // DezNurbsSurface differ here only in the name of the order field and in the multiplicity
    // vectors.
    WriteRecordSurfaceDisplay(io, static_cast<int>(surface.GetSurfaceMode()), surface.GetUStep(), surface.GetVStep());
    WriteRecordPair(io, std::is_same_v<T, DezNurbs> ? "NurbOrder" : "NurbsSurfaceOrder", surface.GetUOrder(),
                    surface.GetVOrder());
    WriteRecordPair(io, "Dimensions", surface.GetUCount(), surface.GetVCount());
    WriteRecordPair(io, "Step", surface.GetUStep(), surface.GetVStep());
    WriteRecordPair(io, "Form", GetNurbsFormToken(surface.GetUType()), GetNurbsFormToken(surface.GetVType()));
    DezAMatrix pivot;
    surface.GetPivot(pivot);
    DezWriteControlPoints(io, "Points", surface.GetControlPointsCount(), surface.GetControlPoints(), pivot, true);
    if constexpr (std::is_same_v<T, DezNurbs>)
    {
        // Multiplicities are written for DezNurbs only. Here, as with the knots below, a missing
        // vector leaves the whole field out instead of giving an empty one.
        if (surface.GetUCount() > 0 && surface.GetUMultiplicityVector())
            DezWriteValueArray(io, "MultiplicityU", surface.GetUCount(), surface.GetUMultiplicityVector());
        if (surface.GetVCount() > 0 && surface.GetVMultiplicityVector())
            DezWriteValueArray(io, "MultiplicityV", surface.GetVCount(), surface.GetVMultiplicityVector());
    }
    if (surface.GetUKnotCount() > 0 && surface.GetUKnotVector())
        DezWriteValueArray(io, "KnotVectorU", surface.GetUKnotCount(), surface.GetUKnotVector());
    if (surface.GetVKnotCount() > 0 && surface.GetVKnotVector())
        DezWriteValueArray(io, "KnotVectorV", surface.GetVKnotCount(), surface.GetVKnotVector());
}
} // namespace

void DezWriteNurbsGrid(DezIO& io, DezNurbs& nurbs)
{
    WriteRecordSurfaceGrid(io, nurbs);
}

void DezWriteNurbsSurfaceGrid(DezIO& io, DezNurbsSurface& surface)
{
    WriteRecordSurfaceGrid(io, surface);
}

namespace
{

// A surface to be flipped is written from a flipped copy, destroyed afterwards;
// nothing is written for one without control points or whose copy cannot be made.
template <class T, class Flip, class Write> bool WriteFlippedWorkObject(T& surface, Flip flip, Write write)
{
    const bool flipped = surface.GetApplyFlipUV() || surface.GetApplyFlipLinks();
    T* work = &surface;
    if (flipped)
    {
        DezGeometryConverter converter(surface.GetDezManager());
        work = (converter.*flip)(&surface, surface.GetApplyFlipUV(), surface.GetApplyFlipLinks());
    }
    // Once a flip applies, `write` gets the copy and not the original. A copy that could not be
    // made is null here and must not be asked for its points.
    if (work && work->GetControlPointsCount() > 0)
        write(*work);
    // Only the copy is destroyed; without a flip `work` is the caller's surface itself.
    if (flipped && work)
        work->Destroy();
    return true;
}

} // namespace

// `writeGeometry` is given the same object as the grid. With a flip that is the copy, so what it
// writes fits the flipped points; it must not keep the reference, as the copy is destroyed
// afterwards.
bool DezWriteNurbRecord(DezIO& io, DezNurbs& nurbs, const std::function<void(DezGeometry&)>& writeGeometry)
{
    return WriteFlippedWorkObject(nurbs, &DezGeometryConverter::FlipNurbs, [&](DezNurbs& work) {
        io.FieldWriteI("NurbVersion", 200);
        DezWriteNurbsGrid(io, work);
        writeGeometry(work);
    });
}

bool DezWriteNurbsSurfaceRecord(DezIO& io, DezNurbsSurface& surface,
                                const std::function<void(DezGeometry&)>& writeGeometry)
{
    return WriteFlippedWorkObject(surface, &DezGeometryConverter::FlipNurbsSurface, [&](DezNurbsSurface& work) {
        io.FieldWriteC("Type", "NurbsSurface");
        io.FieldWriteI("NurbsSurfaceVersion", 100);
        DezWriteNurbsSurfaceGrid(io, work);
        writeGeometry(work);
        io.FieldWriteI("FlipNormals", work.GetFlipNormals() ? 1 : 0);
    });
}

bool DezWritePatchRecord(DezIO& io, DezPatch& patch, const std::function<void(DezGeometry&)>& writeGeometry)
{
    // A patch without points writes nothing and still returns true, so the result does not tell
    // whether fields were written.
    if (patch.GetControlPointsCount() <= 0)
        return true;
    DezWritePatchFields(io, patch);
    writeGeometry(patch);
    return true;
}

bool DezWriteNurbsCurveRecord(DezIO& io, DezNurbsCurve& curve,
                              const std::function<void(DezGeometry&)>& writeGeometry, bool rationalAsBool)
{
    if (curve.GetControlPointsCount() <= 0)
        return true;
    // The geometry part comes before the curve's own fields here, whereas DezWritePatchRecord puts
    // it after them. The order of the fields in the file depends on it.
    writeGeometry(curve);
    DezWriteNurbsCurveFields(io, curve, rationalAsBool);
    return true;
}

bool DezWriteTrimNurbsSurfaceRecord(DezIO& io, DezTrimNurbsSurface& surface,
                                    const std::function<void(DezGeometry&)>& writeGeometry, bool flipAsInt)
{
    // The count is checked before the first boundary is asked for. The record needs a connected
    // NURBS surface and a first boundary with at least one curve. When one is missing, false is
    // returned before anything is written, so the caller has no half record to undo.
    const DezBoundary* first = surface.GetBoundaryCount(0) > 0 ? surface.GetBoundary(0, 0) : nullptr;
    if (surface.GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)) == 0 || !first ||
        first->GetCurveCount() == 0)
        return false;
    io.FieldWriteI("TrimmedNurbVersion", 100);
    io.FieldWriteC("Type", "TrimNurbsSurface");
    if (flipAsInt)
        io.FieldWriteI("FlipNormals", surface.GetFlipNormals() ? 1 : 0);
    else
        io.FieldWriteB("FlipNormals", surface.GetFlipNormals());
    writeGeometry(surface);
    return true;
}

bool DezWriteBoundaryRecord(DezIO& io, DezBoundary& boundary,
                            const std::function<void(DezGeometry&)>& writeGeometry,
                            const std::function<void(DezObject&)>& writeProperties)
{
    // Nothing is written and false returned for a boundary without curves, whereas a patch or
    // curve without points returns true at this place.
    if (boundary.GetCurveCount() == 0)
        return false;
    writeGeometry(boundary);
    io.FieldWriteC("Type", "Boundary");
    io.FieldWriteI("BoundaryVersion", 100);
    writeProperties(boundary);
    return true;
}

void DezWritePatchFields(DezIO& io, DezPatch& patch)
{
    if (patch.GetControlPointsCount() <= 0)
        return;
    io.FieldWriteI("PatchVersion", 100);
    WriteRecordSurfaceDisplay(io, static_cast<int>(patch.GetSurfaceMode()), patch.GetUStep(), patch.GetVStep());
    io.FieldWriteBegin("PatchType");
    // U comes first, then V. A type outside the token table is left out, so the field can hold
    // fewer than two names.
    for (int type : {static_cast<int>(patch.GetUType()), static_cast<int>(patch.GetVType())})
        if (const char* token = GetPatchTypeToken(type))
            io.FieldWriteC(token);
    io.FieldWriteEnd();
    WriteRecordPair(io, "Dimensions", patch.GetUCount(), patch.GetVCount());
    WriteRecordPair(io, "Step", patch.GetUStep(), patch.GetVStep());
    WriteRecordPair(io, "Closed", patch.GetUClosed(), patch.GetVClosed());
    WriteRecordPair(io, "UCapped", patch.GetUCappedFirst(), patch.GetUCappedSecond());
    WriteRecordPair(io, "VCapped", patch.GetVCappedFirst(), patch.GetVCappedSecond());
    DezAMatrix pivot;
    patch.GetPivot(pivot);
    DezWriteControlPoints(io, "Points", patch.GetControlPointsCount(), patch.GetControlPoints(), pivot, false);
}

void DezWriteNurbsCurveFields(DezIO& io, DezNurbsCurve& curve, bool rationalAsBool)
{
    io.FieldWriteC("Type", "NurbsCurve");
    io.FieldWriteI("NurbsCurveVersion", 100);
    io.FieldWriteI("Order", curve.GetOrder());
    io.FieldWriteI("Dimension", curve.GetDimension());
    io.FieldWriteC("Form", GetNurbsCurveFormToken(curve.GetType()));
    if (rationalAsBool)
        io.FieldWriteB("Rational", curve.IsRational());
    else
        io.FieldWriteI("Rational", curve.IsRational() ? 1 : 0);
    DezAMatrix pivot;
    curve.GetPivot(pivot);
    DezWriteControlPoints(io, "Points", curve.GetControlPointsCount(), curve.GetControlPoints(), pivot, true);
    if (curve.GetKnotCount() > 0 && curve.GetKnotVector())
        DezWriteValueArray(io, "KnotVector", curve.GetKnotCount(), curve.GetKnotVector());
}

void DezWriteMeshSmoothness(DezIO& io, DezMesh& mesh)
{
    const int smoothness = static_cast<int>(mesh.GetMeshSmoothness());
    // Modes 0 and 1 write nothing at all; from 2 on, all eight fields follow. A reader must
    // therefore cope with a mesh that has no "Smoothness" field.
    if (smoothness <= 1)
        return;
    io.FieldWriteI("Smoothness", smoothness);
    io.FieldWriteI("PreviewDivisionLevels", mesh.GetMeshPreviewDivisionLevels());
    io.FieldWriteI("RenderDivisionLevels", mesh.GetMeshRenderDivisionLevels());
    io.FieldWriteB("DisplaySubdivisions", mesh.GetDisplaySubdivisions());
    io.FieldWriteI("BoundaryRule", static_cast<int>(mesh.GetBoundaryRule()));
    io.FieldWriteB("PreserveBorders", mesh.GetPreserveBorders());
    io.FieldWriteB("PreserveHardEdges", mesh.GetPreserveHardEdges());
    io.FieldWriteB("PropagateEdgeHardness", mesh.GetPropagateEdgeHardness());
}

// Finds the root of a class's default properties, or gives an invalid property when there is no
// template to write: no default page, no valid root, no descendants, or a first descendant marked
// as not savable. Only the first one's flag is looked at. Callers test the result with IsValid.
DezProperty DezTemplateRoot(const DezClassId& classId)
{
    DezPropertyPage** slot = classId.GetRootClassDefaultPropertyPage();
    if (!slot || !*slot)
        return DezProperty();
    DezProperty root(DezPropertyHandle(*slot, 0));
    if (!root.IsValid())
        return DezProperty();
    DezProperty first = root.GetFirstDescendent();
    if (!first.IsValid() || first.GetFlag(DezPropertyFlags::eNotSavable))
        return DezProperty();
    return root;
}

bool DezWritePropertyTemplate(DezIO& io, const DezClassId& classId, const char* propertiesName,
                              const std::function<void(DezProperty&)>& write)
{
    // The root is checked before the first field is opened, so false means that nothing was
    // written.
    DezProperty root = DezTemplateRoot(classId);
    if (!root.IsValid())
        return false;
    const DezProperty first = root.GetFirstDescendent();
    io.FieldWriteBegin("PropertyTemplate");
    io.FieldWriteC(classId.GetName());
    io.FieldWriteBlockBegin();
    io.FieldWriteBegin(propertiesName);
    io.FieldWriteBlockBegin();
    // Each descendant goes to `write` without a test of its flags, so leaving one out is up to the
    // callback. The next one is looked up from `p` afterwards, so the callback must not destroy
    // the property.
    for (DezProperty p = first; p.IsValid(); p = root.GetNextDescendent(p))
        write(p);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    return true;
}

bool DezWriteCameraRecord(DezIO& io, DezCamera& camera)
{
    if (!DezWriteNodeTypeFlags(io, camera))
        return false;
    DezWriteCameraFields(io, camera);
    return true;
}

bool DezWriteCameraStereoRecord(DezIO& io, DezCameraStereo& stereo, bool embed, const DezStereoEmbedRules& rules)
{
    if (!DezWriteNodeTypeFlags(io, stereo))
        return false;
    io.FieldWriteI("Version", 100);
    // Up to three conditions stand before the embedding: `embed` itself, a binary file if the
    // rules demand one, and a regular file on disk if they demand that. The disk is asked only
    // after the first two hold.
    if (embed && (!rules.binaryOnly || io.IsBinary()))
    {
        const DezString file = stereo.PrecompFileName.Get();
        if (!rules.regularFileOnly || DezIsRegularFile(file.Buffer()))
        {
            io.FieldWriteBegin("PrecompFileContent");
            io.FieldWriteEmbeddedFile(file, stereo.RelativePrecompFileName.Get(), DezCameraStereo::ClassId);
            io.FieldWriteEnd();
        }
    }
    // Both cameras are written into the stereo camera's own record, left before right, each with
    // its type flags and fields. A missing camera, or one on no node, adds nothing and the result
    // stays true.
    if (DezCamera* left = stereo.GetLeftCamera())
        DezWriteCameraRecord(io, *left);
    if (DezCamera* right = stereo.GetRightCamera())
        DezWriteCameraRecord(io, *right);
    return true;
}

void DezWriteCameraFields(DezIO& io, DezCamera& camera)
{
    io.FieldWriteI("GeometryVersion", 124);
    auto three = [&io](const char* name, const DezDouble3& value)
    {
        io.FieldWriteBegin(name);
        io.FieldWriteD(value[0]);
        io.FieldWriteD(value[1]);
        io.FieldWriteD(value[2]);
        io.FieldWriteEnd();
    };
    three("Position", camera.Position.Get());
    three("Up", camera.UpVector.Get());
    three("LookAt", camera.InterestPosition.Get());
    io.FieldWriteB("ShowInfoOnMoving", camera.ShowInfoOnMoving.Get());
    io.FieldWriteB("ShowAudio", camera.ShowAudio.Get());
    three("AudioColor", camera.AudioColor.Get());
    io.FieldWriteD("CameraOrthoZoom", camera.OrthoZoom.Get());
}

void DezWriteTypeFlags(DezIO& io, const DezObject& object)
{
    io.FieldWriteBegin("TypeFlags");
    // A null's one flag is written as it is: a scene of many nulls builds no list for each.
    if (object.GetClassId() == DezNull::ClassId)
    {
        io.FieldWriteC(DezNull::sTypeFlag);
        io.FieldWriteEnd();
        return;
    }
    const DezStringList flags = object.GetTypeFlags();
    for (int i = 0; i < flags.GetCount(); ++i)
        io.FieldWriteC(flags.GetStringAt(i));
    io.FieldWriteEnd();
}

bool DezWriteNodeTypeFlags(DezIO& io, DezNodeAttribute& attribute)
{
    // The flags belong to the node, not to the attribute, and the first node stands for all when
    // several share the attribute. The camera writers take false as the sign to write nothing
    // more.
    DezNode* node = attribute.GetNode(0);
    if (!node)
        return false;
    DezWriteTypeFlags(io, *node);
    return true;
}

void DezWriteCameraSwitcherFields(DezIO& io, DezCameraSwitcher& switcher)
{
    io.FieldWriteI("Version", 101);
    io.FieldWriteC("Name", "Model::Camera Switcher");
    io.FieldWriteI("CameraId", switcher.GetDefaultCameraIndex());
    io.FieldWriteI("CameraName", 100);
    // All names go into this one field in index order, so a name's place is its index; without
    // cameras the field is empty.
    io.FieldWriteBegin("CameraIndexName");
    const unsigned count = switcher.GetCameraNameCount();
    for (unsigned i = 0; i < count; ++i)
        io.FieldWriteS(switcher.GetCameraName(i));
    io.FieldWriteEnd();
}

void DezWriteGeometryWeightedMapFields(DezIO& io, DezGeometryWeightedMap& map)
{
    DezWeightedMapping* mapping = map.GetValues();
    // A missing mapping counts as no sources and no destinations, so the three header fields are
    // still written and the loop below does not run.
    const int sources = mapping ? mapping->GetElementCount(DezWeightedMapping::eSource) : 0;
    const int destinations = mapping ? mapping->GetElementCount(DezWeightedMapping::eDestination) : 0;
    io.FieldWriteI("Version", 100);
    io.FieldWriteI("SourceCount", sources);
    io.FieldWriteI("DestinationCount", destinations);
    for (int i = 0; i < sources; ++i)
    {
        // Sources without relations get no field, so each field starts with its own source index.
        // Source 2 with weight 0.25 on destination 5 and 0.75 on destination 7 gives 2, 2, 5,
        // 0.25, 7, 0.75.
        const int relations = mapping->GetRelationCount(DezWeightedMapping::eSource, i);
        if (relations <= 0)
            continue;
        io.FieldWriteBegin("IndexMapping");
        io.FieldWriteI(i);
        io.FieldWriteI(relations);
        for (int r = 0; r < relations; ++r)
        {
            const DezWeightedMapping::Element& relation = mapping->GetRelation(DezWeightedMapping::eSource, i, r);
            io.FieldWriteI(relation.mIndex);
            io.FieldWriteD(relation.mWeight);
        }
        io.FieldWriteEnd();
    }
}

namespace
{
/// The items of an element array as raw values (`width` per item of `type`), copied out.
template <class T> std::vector<T> RecordReadItems(DezLayerElementArray& array, EDezType type, int width)
{
    // T and `width` must describe the items of `type`: double and 4 for eDezDouble4, int and 1 for
    // eDezInt. Item k starts at k times `width`, so 10 normals give 40 doubles and normal 3 starts
    // at 12.
    const int count = array.GetCount();
    std::vector<T> values;
    if (count <= 0)
        return values;
    // The lock is released only when it was granted, and after the copy, so callers use the values
    // without holding it. An empty array and a refused lock both give an empty list.
    void* data = array.GetLocked(DezLayerElementArray::eReadLock, type);
    if (!data)
        return values;
    const T* d = static_cast<const T*>(data);
    values.assign(d, d + static_cast<size_t>(count) * static_cast<size_t>(width));
    array.Release(&data, type);
    return values;
}

DezLayerElementNormal* RecordFirstNormals(DezLayerContainer& container)
{
    DezLayer* layer = container.GetLayer(0, DezLayerElement::eNormal);
    return layer ? static_cast<DezLayerElementNormal*>(layer->GetLayerElementOfType(DezLayerElement::eNormal))
                 : nullptr;
}
} // namespace

// Lists the control points the shape moves, compared in x, y and z without W. The list is cleared
// first, comes out in rising order and holds an index only once. False stands for two cases,
// unequal numbers of points and no moved point; the list is empty in both.
bool DezFindShapeValidIndices(DezGeometry& base, DezShape& shape, std::vector<int>& list, double tolerance)
{
    list.clear();
    const int count = base.GetControlPointsCount();
    if (count != shape.GetControlPointsCount())
        return false;
    const DezVector4* a = base.GetControlPoints();
    const DezVector4* b = shape.GetControlPoints();
    for (int i = 0; a && b && i < count; ++i)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a[i][c] - b[i][c]) <= tolerance)) // NaN counts as moved
            {
                // With a tolerance of 0.5, a shift of exactly 0.5 stays out and one of 0.75 goes
                // in. The break keeps a point moved on several axes from being listed twice.
                list.push_back(i);
                break;
            }
    return !list.empty();
}

void DezWriteShapeControlPoints(DezIO& io, DezGeometry& base, DezShape& shape, const std::vector<int>& list,
                                bool absolute)
{
    // An empty list is written as one placeholder, a zero vertex with index -1 for absolute shapes
    // and 0 for offsets. As an offset it reads as point 0 moving by nothing.
    if (list.empty())
    {
        const int index = absolute ? -1 : 0;
        const double zeros[3] = {0, 0, 0};
        DezWriteValueArray(io, "Indexes", 1, &index);
        DezWriteValueArray(io, "Vertices", 3, zeros);
        return;
    }
    DezAMatrix pivot;
    base.GetPivot(pivot);
    const DezVector4* points = shape.GetControlPoints();
    const DezVector4* origin = base.GetControlPoints();
    // Three doubles for each listed point, in list order, so entry n of "Indexes" belongs to the
    // values 3n to 3n + 2 of "Vertices".
    std::vector<double> offsets(3 * list.size());
    for (size_t n = 0; n < list.size(); ++n)
    {
        // Used directly as an index into both point arrays, so the list must belong to these two
        // geometries, as one made by DezFindShapeValidIndices does.
        const int k = list[n];
        DezVector4 value = points[k];
        // An offset is the difference after both points went through the base's pivot: with a
        // default pivot, a point going from (1, 0, 0) to (1, 2, 0) gives 0, 2, 0. An absolute
        // shape keeps the shape's point as stored.
        if (!absolute)
        {
            const DezVector4 moved = pivot.MultT(points[k]);
            const DezVector4 from = pivot.MultT(origin[k]);
            value = DezVector4(moved[0] - from[0], moved[1] - from[1], moved[2] - from[2], value[3]);
        }
        offsets[3 * n] = value[0];
        offsets[3 * n + 1] = value[1];
        offsets[3 * n + 2] = value[2];
    }
    DezWriteValueArray(io, "Indexes", static_cast<int>(list.size()), list.data());
    DezWriteValueArray(io, "Vertices", static_cast<int>(offsets.size()), offsets.data());
}

void DezWriteShapeLegacyNormals(DezIO& io, DezGeometry& base, DezShape& shape, const std::vector<int>& list,
                                KFirstCornerTables& firstCorners)
{
    // A base that is not a mesh, or has no normals, gets no "Normals" field. In the remaining
    // cases the field is written, with zeros where no difference can be taken.
    if (base.GetAttributeType() != DezNodeAttribute::eMesh)
        return;
    DezLayerElementNormal* baseNormals = RecordFirstNormals(base);
    if (!baseNormals)
        return;
    DezLayerElementNormal* shapeNormals = RecordFirstNormals(shape);
    const DezLayerElement::EMappingMode mapping = baseNormals->GetMappingMode();
    // The two sets of normals can be subtracted only when they are laid out alike: equal counts,
    // mapping and reference mode. The mapping must also be by control point or by polygon vertex,
    // since the loop below can find a point's normal only for these.
    const bool convertible =
        shapeNormals && shapeNormals->GetDirectArray().GetCount() == baseNormals->GetDirectArray().GetCount() &&
        shapeNormals->GetMappingMode() == mapping &&
        shapeNormals->GetReferenceMode() == baseNormals->GetReferenceMode() &&
        (mapping == DezLayerElement::eByControlPoint || mapping == DezLayerElement::eByPolygonVertex);

    // Starts as zeros, so a normal skipped below counts as unchanged. It holds at least one
    // triple, which matches the single placeholder DezWriteShapeControlPoints writes for an empty
    // list.
    std::vector<double> buffer(3 * std::max<size_t>(list.size(), 1), 0.0);
    if (convertible && !list.empty())
    {
        DezAMatrix pivot;
        base.GetPivot(pivot);
        const std::vector<double> from = RecordReadItems<double>(baseNormals->GetDirectArray(), eDezDouble4, 4);
        const std::vector<double> to = RecordReadItems<double>(shapeNormals->GetDirectArray(), eDezDouble4, 4);
        const int directCount = static_cast<int>(from.size() / 4);
        const bool indexed = baseNormals->GetReferenceMode() != DezLayerElement::eDirect;
        const std::vector<int> indices =
            indexed ? RecordReadItems<int>(baseNormals->GetIndexArray(), eDezInt, 1) : std::vector<int>();
        const std::vector<int>* corners = nullptr;
        if (mapping == DezLayerElement::eByPolygonVertex && base.Is<DezMesh>())
        {
            // Built once per base geometry and write: shapes of one base share it.
            auto& mesh = static_cast<DezMesh&>(base);
            // The table is kept under the mesh's address, and an entry found is used as it is. The
            // polygon vertices must therefore not change while `firstCorners` is in use, or later
            // shapes would get stale corners.
            auto found = firstCorners.find(&mesh);
            if (found == firstCorners.end())
            {
                found = firstCorners.emplace(&mesh, std::vector<int>()).first;
                DezFirstCornerOfPoints(mesh, found->second);
            }
            corners = &found->second;
        }
        for (size_t n = 0; n < list.size(); ++n)
        {
            // Every look-up is bounded: a normal that cannot be found counts as unchanged.
            int k = list[n];
            // Up to two steps lead from a point to its normal. If point 4 has first corner 10 and
            // the index array holds 3 there, direct normal 3 is taken, at offset 12. Mapped by
            // control point, the first step falls away; with direct reference, the second does.
            if (corners)
                k = k < static_cast<int>(corners->size()) ? (*corners)[static_cast<size_t>(k)] : -1;
            if (indexed)
                k = k >= 0 && k < static_cast<int>(indices.size()) ? indices[static_cast<size_t>(k)] : -1;
            if (k < 0 || k >= directCount)
                continue;
            const size_t at = 4 * static_cast<size_t>(k);
            const DezVector4 a = pivot.MultT(DezVector4(to[at], to[at + 1], to[at + 2], to[at + 3]));
            const DezVector4 b = pivot.MultT(DezVector4(from[at], from[at + 1], from[at + 2], from[at + 3]));
            for (int c = 0; c < 3; ++c)
                buffer[3 * n + static_cast<size_t>(c)] = a[c] - b[c];
        }
    }
    DezWriteValueArray(io, "Normals", static_cast<int>(buffer.size()), buffer.data());
}

void DezFirstCornerOfPoints(DezMesh& mesh, std::vector<int>& table)
{
    table.assign(static_cast<size_t>(std::max(0, mesh.GetControlPointsCount())), -1);
    const int corners = mesh.mPolygonVertices.GetCount();
    const int* vertices = mesh.mPolygonVertices.GetArray();
    // Going backwards stores the lowest corner of a point last, so it wins. With three points and
    // the corners 2, 0, 2 the table becomes 1, -1, 0; the point no corner uses keeps -1.
    for (int i = corners - 1; i >= 0; --i)
    {
        const int point = vertices[i];
        if (point >= 0 && point < static_cast<int>(table.size()))
            table[static_cast<size_t>(point)] = i;
    }
}

// ---- Counts and depths ---------------------------------------------------------------

KTypeDefinitionInfo* KTypeDefinition::FindRecent(const char* name) const
{
    // A few string compares spare the map look-up when the same type comes again.
    for (KTypeDefinitionInfo* info : mRecent)
        if (info && std::strcmp(info->mName.Buffer(), name) == 0)
            return info;
    return nullptr;
}

void KTypeDefinition::Remember(KTypeDefinitionInfo* info) const
{
    // Slot 0 holds the latest definition and slot 1 the one before. Without the test a repeated
    // definition would fill both slots and push the other out; with it, two types taking turns
    // both stay recent.
    if (mRecent[0] != info)
    {
        mRecent[1] = mRecent[0];
        mRecent[0] = info;
    }
}

bool KTypeDefinition::AddObject(const char* typeName, const DezClassId& classId, bool isPlug)
{
    if (!typeName || !*typeName)
        return false;
    if (KTypeDefinitionInfo* recent = FindRecent(typeName))
    {
        Remember(recent);
        ++recent->mCount;
        ++mTotal;
        return true;
    }
    // One look-up both finds and reserves the entry. A new one takes its class id and plug-in mark
    // from this first object; later objects of the same name only raise the counts. Three "Model"
    // objects and one "Geometry" give 3, 1 and a total of 4.
    auto [found, inserted] = mByName.try_emplace(typeName, nullptr);
    if (inserted)
    {
        auto info = std::make_unique<KTypeDefinitionInfo>();
        info->mClassId = classId;
        info->mName = typeName;
        info->mIsPlug = isPlug ? 1 : 0;
        found->second = info.get();
        // mList owns the definition, while the map and the recent slots hold plain pointers. These
        // stay valid when mList grows or is reordered, because only the owning pointers move.
        mList.push_back(std::move(info));
    }
    Remember(found->second);
    ++found->second->mCount;
    ++mTotal;
    return true;
}

bool KTypeDefinition::AddObject(const DezObject* object)
{
    const DezClassId classId = object->GetRuntimeClassId();
    return AddObject(classId.GetDezFileTypeName(true), classId, object->IsRuntimePlug());
}

void KTypeDefinition::MoveDefinition(const char* name, int index)
{
    const KTypeDefinitionInfo* info = GetDefinitionFromName(name);
    if (!info)
        return;
    auto at = std::find_if(mList.begin(), mList.end(), [info](const auto& p) { return p.get() == info; });
    std::unique_ptr<KTypeDefinitionInfo> record = std::move(*at);
    mList.erase(at);
    // `index` counts in the list without the moved entry, and a negative or too large one means
    // the end. In A, B, C, D, moving A to 2 gives B, C, A, D.
    if (index < 0 || index > static_cast<int>(mList.size()))
        index = static_cast<int>(mList.size());
    mList.insert(mList.begin() + index, std::move(record));
}

KTypeDefinitionInfo* KTypeDefinition::GetDefinitionFromName(const char* name) const
{
    if (!name)
        return nullptr;
    if (KTypeDefinitionInfo* recent = FindRecent(name))
        return recent;
    auto found = mByName.find(name);
    if (found == mByName.end())
        return nullptr;
    Remember(found->second);
    return found->second;
}

void KTypeWriteReferences::AddReference(DezObject* object, const char* name)
{
    // The position is taken before the entry is appended, so it is the new entry's own. An
    // existing key is kept: an object added as "a" and then as "b" stays "a" for GetReferenceName,
    // while mList holds both.
    mFirst.emplace(object, mList.size());
    mList.emplace_back(object, DezString(name ? name : ""));
}

bool KTypeWriteReferences::GetReferenceName(const DezObject* object, DezString& name) const
{
    auto found = mFirst.find(object);
    if (found == mFirst.end())
        return false;
    name = mList[found->second].second;
    return true;
}

void DezStoreUnsupportedProperty(KHiddenProperties& hidden, DezObject* object, DezProperty& property)
{
    // A property that is already not savable is not recorded, because the restore would make it
    // savable. This also keeps a second call for the same property from adding a second entry.
    if (!object || !property.IsValid() || property.GetFlag(DezPropertyFlags::eNotSavable))
        return;
    hidden.emplace_back(object, property.GetName());
    property.ModifyFlag(DezPropertyFlags::eNotSavable, true);
}

void DezRestoreUnsupportedProperties(KHiddenProperties& hidden)
{
    // The properties are found again by name, so the objects must still be alive; a property
    // removed in the meantime is passed over. Clearing the list makes a second call do nothing.
    for (const auto& [object, name] : hidden)
    {
        DezProperty p = object->FindProperty(name.Buffer());
        if (p.IsValid())
            p.ModifyFlag(DezPropertyFlags::eNotSavable, false);
    }
    hidden.clear();
}

void DezMarkGenericDefinitions(KTypeDefinition& definition, std::span<const DezClassId* const> builtClasses)
{
    // Sets the mark that DezCollectObjectsByDepth reads for its generic filter.
    // DezCollectionExclusive is tested first and is generic even if a listed class would match
    // too. A match with `builtClasses` clears the mark, and a definition matching neither keeps
    // the one it had.
    for (int i = 0; i < definition.GetDefinitionCount(); ++i)
    {
        KTypeDefinitionInfo* info = definition.GetDefinition(i);
        if (info->mClassId.Is(DezCollectionExclusive::ClassId))
        {
            info->mGeneric = true;
            continue;
        }
        for (const DezClassId* built : builtClasses)
            if (info->mClassId.Is(*built))
            {
                info->mGeneric = false;
                break;
            }
    }
}

void DezWriteDefinitions(DezIO& io, const KTypeDefinition& definition, int plugins,
                         const std::function<void(const KTypeDefinitionInfo&)>& inside)
{
    io.FieldWriteBegin("Definitions");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 100);
    // All plug-in blocks together add 1 to this count, and their number goes into their own entry
    // below: 10 objects and 3 plug-in blocks give 11 here and 3 there.
    io.FieldWriteI("Count", definition.GetObjectCount() + (plugins > 0 ? 1 : 0));
    for (int i = 0; i < definition.GetDefinitionCount(); ++i)
    {
        const KTypeDefinitionInfo* info = definition.GetDefinition(i);
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteS(info->mName);
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Count", info->mCount);
        inside(*info);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    if (plugins > 0)
    {
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteC("PluginParameters");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Count", plugins);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

// Counts the steps along GetReferenceTo: an object referring to B, which refers to C, has depth 2.
// Null and an object without a reference give 0.
int DezReferenceDepth(const DezObject* object)
{
    int depth = 0;
    // A reference chain is short; the bound only guards against a cycle.
    for (const DezObject* o = object ? object->GetReferenceTo() : nullptr; o && depth < 1024;
         o = o->GetReferenceTo())
        ++depth;
    return depth;
}

const std::vector<DezObject*>& DezDocumentMembers::Of(DezDocument* document)
{
    return Read(document).mObjects;
}

const DezDocumentMembers::Snapshot& DezDocumentMembers::Read(DezDocument* document)
{
    // A snapshot is used again until the connection change count differs. That count is asked for
    // without a document, so it is not tied to this one. A rebuild refills the same lists, so a
    // reference from Of or Read must not be relied on across a connection change and a further
    // read.
    Snapshot& snapshot = mDocuments[document];
    const uint64_t changes = DezConnectionPoint::GetChangeCount();
    if (snapshot.mChangeCount != changes)
    {
        snapshot.mObjects.clear();
        snapshot.mClasses.clear();
        snapshot.mClassOf.clear();
        snapshot.mPositions.clear();
        snapshot.mObjects.reserve(static_cast<size_t>(document->GetSrcObjectCount()));
        auto add = [](void* objects, DezObject* object)
        {
            if (object)
                static_cast<std::vector<DezObject*>*>(objects)->push_back(object);
        };
        document->mRootProperty.ForEachSrcObject(add, &snapshot.mObjects);
        // A scene holds few distinct classes: a look along them, the last one found first.
        snapshot.mClassOf.reserve(snapshot.mObjects.size());
        std::vector<size_t> counts;
        // Index of the class seen last, so a run of objects of one class needs no search. When the
        // search finds nothing the index equals the size, which is the place the new class then
        // gets.
        size_t last = 0;
        for (DezObject* object : snapshot.mObjects)
        {
            const DezClassId classId = object->GetRuntimeClassId();
            if (last >= snapshot.mClasses.size() || snapshot.mClasses[last] != classId)
            {
                last = static_cast<size_t>(std::find(snapshot.mClasses.begin(), snapshot.mClasses.end(), classId) -
                                           snapshot.mClasses.begin());
                if (last == snapshot.mClasses.size())
                {
                    snapshot.mClasses.push_back(classId);
                    counts.push_back(0);
                }
            }
            // mClassOf runs parallel to mObjects. For objects of the classes A, A, B, A it becomes
            // 0, 0, 1, 0, and the position lists become 0, 1, 3 for A and 2 for B.
            snapshot.mClassOf.push_back(static_cast<uint32_t>(last));
            ++counts[last];
        }
        // Each class's positions in a list of its exact size.
        snapshot.mPositions.resize(snapshot.mClasses.size());
        for (size_t c = 0; c < counts.size(); ++c)
            snapshot.mPositions[c].reserve(counts[c]);
        for (size_t at = 0; at < snapshot.mClassOf.size(); ++at)
            snapshot.mPositions[snapshot.mClassOf[at]].push_back(static_cast<uint32_t>(at));
        // Set last: if an allocation above throws, the old count remains and the next call builds
        // the snapshot again.
        snapshot.mChangeCount = changes;
    }
    return snapshot;
}

void DezCollectObjectsByDepth(DezDocument* document, std::vector<KReferenceDepth>& list, const DezClassId& classId,
                              ECollectFilter filter, const KTypeDefinition* definitions, const DezObject* except,
                              DezDocumentMembers* members)
{
    if (!document)
        return;
    // Entries already in the list stay where they are; only the part from here on is sorted.
    const size_t start = list.size();
    // Visit order first; a stable sort by depth then gives the order of an insertion
    // after the last entry of lower or equal depth.
    std::vector<DezDocument*> documents{document};
    const DezCriteria nested = DezCriteria::ObjectType(DezDocument::ClassId);
    const DezCriteria ofClass = DezCriteria::ObjectType(classId);
    auto visit = [&](DezObject* object) {
        bool pass = true;
        if (filter == ECollectFilter::eExcept)
            pass = object != except;
        else if (filter == ECollectFilter::eGenericObject)
        {
            const KTypeDefinitionInfo* info =
                !definitions ? nullptr : definitions->GetDefinitionFromName(object->GetRuntimeClassId().GetDezFileTypeName(true));
            // All three must hold: savable, known to the definitions and marked generic. Without
            // `definitions` nothing passes.
            pass = object->GetObjectFlags(DezObject::eSavable) && info && info->mGeneric;
        }
        if (pass)
            list.push_back({object, DezReferenceDepth(object)});
    };
    // An index is used because the vector grows inside the loop, which can invalidate iterators.
    for (size_t d = 0; d < documents.size(); ++d)
    {
        DezDocument* doc = documents[d];
        if (members)
            members->ForEachOf(doc, classId, visit);
        else
        {
            const int count = doc->GetSrcObjectCount(ofClass);
            for (int i = 0; i < count; ++i)
                visit(doc->GetSrcObject(ofClass, i));
        }
        // Nested documents are collected after their parent, depth first.
        std::vector<DezDocument*> children;
        const int nestedCount = doc->GetSrcObjectCount(nested);
        for (int i = 0; i < nestedCount; ++i)
            children.push_back(static_cast<DezDocument*>(doc->GetSrcObject(nested, i)));
        // The children go right after the current document, ahead of its siblings: a document with
        // A and B, where A holds A1, is visited as itself, A, A1, B.
        documents.insert(documents.begin() + static_cast<long>(d) + 1, children.begin(), children.end());
    }
    // Objects of equal depth keep the order of the visit: a, b, c, d with the depths 1, 0, 1, 0
    // become b, d, a, c.
    std::stable_sort(list.begin() + static_cast<long>(start), list.end(),
                     [](const KReferenceDepth& a, const KReferenceDepth& b) { return a.mDepth < b.mDepth; });
}

// ---- Node, cluster, thumbnail and summary records of the older generations ---------------

DezString DezWriterTargetPath(const char* name)
{
    // Null is treated as an empty name. Only a leading '/' marks a path as absolute.
    const char* given = name ? name : "";
    return given[0] == '/' ? DezPathUtils::Clean(given)
                           : DezPathUtils::Bind(DezGetCurrentWorkPath().Buffer(), given, true);
}

// mInfo points to the given information, which stays the caller's, or to one owned here. Members
// are initialised in the order of their declaration, so mOwn must be declared before mInfo, whose
// initialiser reads it.
DezWriterHeaderInfo::DezWriterHeaderInfo(DezIOFileHeaderInfo* given, int version)
    : mOwn(given ? nullptr : std::make_unique<DezIOFileHeaderInfo>()), mInfo(given ? given : mOwn.get())
{
    // Given information is changed in place, not copied, so an exporter's own header carries the
    // new version afterwards.
    mInfo->mFileVersion = version;
    mInfo->mCreationTimeStampPresent = false;
}

// Defined here, where DezIOFileHeaderInfo is a complete type, as deleting it through a unique_ptr
// needs.
DezWriterHeaderInfo::~DezWriterHeaderInfo() = default;

char DezShadingModeCode(int mode)
{
    switch (mode)
    {
    case DezNode::eWireFrame:
        return 'W';
    case DezNode::eFlatShading:
        return 'F';
    case DezNode::eLightShading:
        return 'Y';
    case DezNode::eTextureShading:
        return 'T';
    case DezNode::eFullShading:
        return 'U';
    default:
        return 0;
    }
}

namespace
{
void WriteRecordMatrix(DezIO& io, const char* name, const DezAMatrix& matrix)
{
    io.FieldWriteBegin(name);
    io.FieldWriteDn(static_cast<const double*>(matrix), 16);
    io.FieldWriteEnd();
}
} // namespace

void DezWriteClusterFields(DezIO& io, DezCluster& cluster, bool nameAssociate)
{
    const int mode = static_cast<int>(cluster.GetLinkMode());
    // Other link modes write no "Mode" field, so a reader can tell them only by its absence.
    if (mode == DezCluster::eAdditive)
        io.FieldWriteC("Mode", "Additive");
    else if (mode == DezCluster::eTotalOne)
        io.FieldWriteC("Mode", "Total1");
    io.FieldWriteBegin("UserData");
    io.FieldWriteC(cluster.GetUserDataID());
    io.FieldWriteC(cluster.GetUserData());
    io.FieldWriteEnd();
    // One count serves both lists, so weight n belongs to index n. Without control points both
    // fields are written empty.
    const int count = cluster.GetControlPointIndicesCount();
    DezWriteValueArray(io, "Indexes", count, cluster.GetControlPointIndices());
    DezWriteValueArray(io, "Weights", count, cluster.GetControlPointWeights());
    DezAMatrix transform, link;
    cluster.GetTransformMatrix(transform);
    cluster.GetTransformLinkMatrix(link);
    // The file holds the transform relative to the link. With the link moved by 10 along x and the
    // transform by 12, "Transform" holds a move by 2. "TransformLink" is written unchanged, so
    // link times "Transform" gives the transform back.
    const DezAMatrix inverseLink = link.Inverse();
    WriteRecordMatrix(io, "Transform", inverseLink * transform);
    WriteRecordMatrix(io, "TransformLink", link);
    if (DezNode* associate = cluster.GetAssociateModel())
    {
        DezAMatrix model;
        cluster.GetTransformAssociateModelMatrix(model);
        io.FieldWriteBegin("AssociateModel");
        if (nameAssociate)
            io.FieldWriteC(associate->GetName());
        io.FieldWriteBlockBegin();
        WriteRecordMatrix(io, "Transform", inverseLink * model);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    if (cluster.IsTransformParentSet())
    {
        DezAMatrix parent;
        cluster.GetTransformParentMatrix(parent);
        WriteRecordMatrix(io, "TransformParent", parent);
    }
}

void DezWriteThumbnailData(DezIO& io, DezThumbnail& thumbnail)
{
    io.FieldWriteI("Version", 100);
    io.FieldWriteI("Format", static_cast<int>(thumbnail.GetDataFormat()));
    io.FieldWriteI("Size", static_cast<int>(thumbnail.GetSize()));
    io.FieldWriteI("ImageEncoding", 0);
    io.FieldWriteBegin("ImageData");
    const unsigned char* bytes = thumbnail.GetThumbnailImage();
    const uint64_t count = thumbnail.GetSizeInBytes();
    // Each byte becomes an integer value of its own in the one field. Without an image the field
    // stays, but is empty.
    for (uint64_t i = 0; bytes && i < count; ++i)
        io.FieldWriteI(bytes[i]);
    io.FieldWriteEnd();
}

void DezWriteSceneMetaData(DezIO& io, const DezDocumentInfo& info)
{
    io.FieldWriteBegin("MetaData");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 100);
    io.FieldWriteS("Title", info.mTitle);
    io.FieldWriteS("Subject", info.mSubject);
    io.FieldWriteS("Author", info.mAuthor);
    io.FieldWriteS("Keywords", info.mKeywords);
    io.FieldWriteS("Revision", info.mRevision);
    io.FieldWriteS("Comment", info.mComment);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

void DezConnectDocumentMedia(DezDocument& document)
{
    if (document.Is<DezScene>())
    {
        auto& scene = static_cast<DezScene&>(document);
        scene.ConnectMaterials();
        scene.ConnectTextures();
    }
    document.ConnectVideos();
}

void DezWriteSceneInfoRecord(DezIO& io, DezDocumentInfo& info, bool userDataValue,
                             const std::function<void(DezThumbnail*)>& writeThumbnail,
                             const std::function<void()>& writeProperties)
{
    io.FieldWriteBegin("SceneInfo");
    io.FieldWriteC("SceneInfo::GlobalInfo");
    if (userDataValue)
        io.FieldWriteC("UserData");
    io.FieldWriteBlockBegin();
    io.FieldWriteC("Type", "UserData");
    io.FieldWriteI("Version", 100);
    // The pointer is passed on untested, so the callback must cope with what GetSceneThumbnail
    // returns. The callback itself must be set, whereas `writeProperties` may be empty.
    writeThumbnail(info.GetSceneThumbnail());
    DezWriteSceneMetaData(io, info);
    if (writeProperties)
        writeProperties();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

bool DezWriteSummarySection(DezIO& io, DezScene& scene, DezIOSettings* settings, int constraintCount, int mediaCount,
                            const std::function<void()>& sceneInfo, const std::function<void()>& thumbnail)
{
    if (!io.ProjectCreateExtensionSection(false))
        return false;
    auto option = [settings](const char* path, bool value) { return settings ? settings->GetBoolProp(path, value) : value; };
    io.FieldWriteBegin("Summary");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 101);
    // The scene counts as a template when a node is named "~dezexport~" after its last colon: in
    // "a:b:~dezexport~" that colon is at 3, and the name from 4 on is compared. The search ends at
    // the first match.
    bool isTemplate = false;
    for (int i = 0; i < scene.GetNodeCount() && !isTemplate; ++i)
    {
        DezNode* node = scene.GetNode(i);
        if (!node)
            continue;
        const DezString name = node->GetNameWithNameSpacePrefix();
        const int colon = name.ReverseFind(':');
        isTemplate = name.Mid(static_cast<size_t>(colon + 1)) == "~dezexport~";
    }
    // The answer is also stored in the caller's settings, replacing what was there.
    if (settings)
        settings->SetBoolProp(kExportDezTemplate, isTemplate);
    io.FieldWriteB("Template", isTemplate);
    const DezString password = settings ? settings->GetStringProp(kExportDezPassword, "") : DezString();
    // True only when the option is on, which is its default, and the password is not empty. The
    // password itself is not written here.
    io.FieldWriteB("PasswordProtection", option(kExportDezPasswordEnable, true) && !password.IsEmpty());
    io.FieldWriteBegin("ContentCount");
    io.FieldWriteBlockBegin();
    io.FieldWriteC("Version", "100");
    io.FieldWriteI("Model", scene.GetRootNode() ? scene.GetRootNode()->GetChildCount(true) : 0);
    io.FieldWriteI("Device", 0);
    io.FieldWriteI("Character", scene.GetCharacterCount());
    io.FieldWriteI("Actor", 0);
    io.FieldWriteI("Constraint", constraintCount);
    io.FieldWriteI("Media", mediaCount);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    sceneInfo();
    io.FieldWriteBegin("Takes");
    io.FieldWriteBlockBegin();
    io.FieldWriteI("Version", 101);
    io.FieldWriteS("Current", scene.ActiveAnimStackName.Get());
    DezArray<DezString*> names;
    scene.FillAnimStackNameArray(names);
    for (int i = 0; i < names.GetCount(); ++i)
    {
        // The name is copied and its string freed at once: the strings are the caller's to
        // release, and the `continue` below would otherwise skip it.
        const DezString name = *names[i];
        DezDelete(names[i]);
        DezTakeInfo* take = name == "Default" ? nullptr : scene.GetTakeInfo(name);
        if (!take || !take->mSelect)
            continue;
        io.FieldWriteBegin("Take");
        io.FieldWriteS(take->mName);
        io.FieldWriteBlockBegin();
        if (!take->mDescription.IsEmpty())
            io.FieldWriteS("Comments", take->mDescription);
        io.FieldWriteTS("LocalTime", take->mLocalTimeSpan);
        io.FieldWriteTS("ReferenceTime", take->mReferenceTimeSpan);
        // Called once for each written take, inside its open block, so it must close whatever it
        // opens.
        thumbnail();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.ProjectCloseSection();
    return true;
}

// ---- Tokens and index marks of geometry records

const char* GetMappingModeToken(DezLayerElement::EMappingMode mode)
{
    // These texts go into the file, so a changed spelling, "ByVertice" included, would no longer
    // match files already written.
    switch (mode)
    {
    case DezLayerElement::eByControlPoint:
        return "ByVertice";
    case DezLayerElement::eByPolygonVertex:
        return "ByPolygonVertex";
    case DezLayerElement::eByPolygon:
        return "ByPolygon";
    case DezLayerElement::eByEdge:
        return "ByEdge";
    case DezLayerElement::eAllSame:
        return "AllSame";
    default:
        return "NoMappingInformation";
    }
}

const char* GetReferenceModeToken(DezLayerElement::EReferenceMode mode)
{
    if (mode == DezLayerElement::eIndex)
        return "Index";
    if (mode == DezLayerElement::eIndexToDirect)
        return "IndexToDirect";
    return "Direct";
}

const char* GetBlendModeToken(int mode)
{
    // The tokens of 12 and 17 end in a tab; readers hold the same two tokens.
    static const char* const kTokens[] = {
        "Translucent", "Add",        "Modulate",     "Modulate2",  "Over",       "Normal",     "Dissolve",
        "Darken",      "Colorburn",  "Linearburn",   "Darkercolor", "Lighten",   "Screen\t",   "Colordodge",
        "Lineardodge", "Lightercolor", "Softlight",  "Hardlight\t", "Vividlight", "Linearlight", "Pinlight",
        "Hardmix",     "Difference", "Exclusion",    "Subtract",   "Divide",     "Hue",        "Saturation",
        "Color",       "Luminosity", "Overlay",      "MaxBlend"};
    // Out of range gives "Normal", the same token as mode 5. The mode is the position in the
    // table, so a token inserted in the middle would shift the modes after it.
    if (mode < 0 || mode >= static_cast<int>(sizeof(kTokens) / sizeof(kTokens[0])))
        return "Normal";
    return kTokens[mode];
}

// The numbers differ from those of GetNurbsCurveFormToken: here 0 is "Periodic", there 2 is and 0
// is "Open". The two functions cannot stand in for each other.
const char* GetNurbsFormToken(int type)
{
    if (type == 0)
        return "Periodic";
    if (type == 1)
        return "Closed";
    return "Open";
}

const char* GetNurbsCurveFormToken(int form)
{
    if (form == 1)
        return "Closed";
    if (form == 2)
        return "Periodic";
    return "Open";
}

const char* GetPatchTypeToken(int type)
{
    static const char* const kTypes[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    // Null outside 0 to 4, which DezWritePatchFields tests for. The bound 5 must follow the length
    // of the table.
    return type >= 0 && type < 5 ? kTypes[type] : nullptr;
}

// Marks each listed end by storing -(v + 1), so even index 0 turns negative, as -1. The indices 0,
// 1, 2, 3 with the ends 1 and 3 give 0, -2, 2, -4. Applying the formula again gives the index
// back. The input is copied, and positions outside it are ignored.
std::vector<int> MarkLineEnds(const int* indices, int count, const int* ends, int endCount)
{
    std::vector<int> marked(indices, indices + (count > 0 ? count : 0));
    for (int e = 0; e < endCount; ++e)
    {
        const int at = ends[e];
        // A position listed twice or already negative keeps its mark.
        if (at >= 0 && at < count && marked[static_cast<size_t>(at)] >= 0)
            marked[static_cast<size_t>(at)] = -(marked[static_cast<size_t>(at)] + 1);
    }
    return marked;
}

} // namespace diviva
