// Deformer records of a DEZ 7 read: skins, clusters, blend shapes and their
// channels, and the cluster links older files keep inside a geometry block (their
// fields are read by the DEZ kit, dezkit/dezdeformerreading.cpp).
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderrecords.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezmanager.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace diviva
{

// The version decides how far the record is read: up to 100 it ends with the deform accuracy,
// above that a skinning type follows, and blend weights where that type is used.
bool DezReaderDez7_Impl::ReadSkin(DezSkin& skin)
{
    const int version = mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&skin);
    if (mIO->FieldReadBegin("Link_DeformAcuracy"))
    {
        skin.SetDeformAccuracy(mIO->FieldReadD());
        mIO->FieldReadEnd();
    }
    if (version <= 100)
        return true;
    // Set before the field is read, so a missing or unknown type means rigid. The names are
    // compared without regard to case.
    skin.SetSkinningType(DezSkin::eRigid);
    if (mIO->FieldReadBegin("SkinningType"))
    {
        const DezString type(mIO->FieldReadC());
        if (type.CompareNoCase("Linear") == 0)
            skin.SetSkinningType(DezSkin::eLinear);
        else if (type.CompareNoCase("DualQuaternion") == 0)
            skin.SetSkinningType(DezSkin::eDualQuaternion);
        else if (type.CompareNoCase("Blend") == 0)
            skin.SetSkinningType(DezSkin::eBlend);
        mIO->FieldReadEnd();
    }
    // Per-point blend weights matter only to the blend type, so for the others the field is not
    // looked up.
    if (skin.GetSkinningType() == DezSkin::eBlend)
        DezReadIndicesAndWeights(*mIO, skin, "BlendWeights");
    return true;
}

// Reads the general properties here and leaves the cluster's own fields to the kit's shared
// function.
bool DezReaderDez7_Impl::ReadCluster(DezCluster& cluster)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&cluster);
    DezReadClusterFields(*mIO, cluster);
    return true;
}

bool DezReaderDez7_Impl::ReadBlendShape(DezBlendShape& blendShape)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&blendShape);
    return true;
}

// Restores the channel's properties, then its full weights, one per target shape. A record without
// "FullWeights" leaves the channel's weights untouched.
bool DezReaderDez7_Impl::ReadBlendShapeChannel(DezBlendShapeChannel& channel)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&channel);
    if (mIO->FieldReadBegin("FullWeights"))
    {
        int m = 0;
        const double* weights = mIO->FieldReadArrayD(m);
        // A null array or a negative count becomes zero, so the copy below never reads from a
        // missing source.
        m = weights && m > 0 ? m : 0;
        // The count has to be set first because it sizes the array the weights are copied into:
        // for 25, 50 and 100 it makes room for three.
        channel.SetFullWeightsCount(m);
        std::copy_n(weights, m, channel.GetTargetShapeFullWeights());
        mIO->FieldReadEnd();
    }
    return true;
}

// Returns true also when links are switched off or the base is not a full geometry, so skipping
// does not count as a failure. The type test is what makes the cast below valid.
bool DezReaderDez7_Impl::ReadGeometryLinks(DezGeometryBase& base)
{
    if (!GetOption(kImportDezLink, true) || !base.Is<DezGeometry>())
        return true;
    DezReadGeometryLinks(*mIO, *mManager, static_cast<DezGeometry&>(base));
    return true;
}

// The general properties carry all the deformer state read here, so nothing can fail and the
// result is constant.
bool DezReaderDez7_Impl::ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&deformer);
    return true;
}

// Passes on the kit's result, so unlike most readers here it can report a failure.
bool DezReaderDez7_Impl::ReadGeometryWeightedMap(DezGeometryWeightedMap& map)
{
    return DezReadGeometryWeightedMap(*mIO, map);
}

} // namespace diviva
