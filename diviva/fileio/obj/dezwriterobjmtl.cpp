// The OBJ writer's material library and the texture files copied beside the OBJ file.
#include "diviva/fileio/obj/dezwriterobj.h"

#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezproperty.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace diviva
{

namespace
{

DezDouble3 Scaled(const DezDouble3& color, double factor)
{
    return DezDouble3(color[0] * factor, color[1] * factor, color[2] * factor);
}

double Average(const DezDouble3& color)
{
    return (color[0] + color[1] + color[2]) / 3.0;
}

void AppendColor(DezReplacingOutputFile& file, const char* keyword, const DezDouble3& color)
{
    file.AppendLine(keyword, color[0], color[1], color[2]);
}

void AppendValue(DezReplacingOutputFile& file, const char* keyword, double value)
{
    file.Append(keyword);
    file.Append(" ");
    file.AppendFixed(value);
    file.Append("\n");
}

// A colour property of the material found by name, times its factor (1 when the
// factor is absent); false when the colour is absent.
bool NamedColor(DezSurfaceMaterial* material, const char* colorName, const char* factorName, DezDouble3& color)
{
    DezProperty colorProperty = material->FindProperty(colorName, DezColor3DT);
    if (!colorProperty.IsValid())
        return false;
    DezProperty factorProperty = material->FindProperty(factorName, DezDoubleDT);
    const double factor = factorProperty.IsValid() ? factorProperty.Get<double>() : 1.0;
    color = Scaled(colorProperty.Get<DezDouble3>(), factor);
    return true;
}

} // namespace

void DezWriterObj::NotifyAboutFile(const char* text, const char* path)
{
    DezString detail(text);
    detail += "\"";
    detail += path;
    detail += "\".\n";
    Notify(detail);
}

bool DezWriterObj::InitMtlLib()
{
    // The library keeps the OBJ file's folder and name; only the extension changes.
    DezString path = DezPathUtils::ChangeExtension(mFileName.Buffer(), ".mtl");
    if (path == mFileName)
        path += ".mtl";
    mMtlFileName = path;
    if (!mMtlFile.Create(path.Buffer(), false))
        return false;
    mMtlFileName = DezPathUtils::GetFileName(path.Buffer(), true);
    mMtlFile.Append("# \n# Wavefront material file\n# Created with Rizorir DEZ\n# \n");
    return true;
}

bool DezWriterObj::WriteMaterial(const char* name, DezSurfaceMaterial* material, DezFileTexture* texture)
{
    if (!mMtlFile.IsOpen() || !material)
        return false;
    mMtlFile.Append("\nnewmtl ");
    mMtlFile.Append(name);
    mMtlFile.Append("\n");
    if (texture && texture->GetTextureUse() == DezTexture::eStandard)
    {
        const DezString source = texture->GetFileName();
        CopyTextureFile(source.Buffer());
        mMtlFile.Append("map_Kd ");
        mMtlFile.Append(DezPathUtils::GetFileName(source.Buffer(), true).Buffer());
        mMtlFile.Append("\n");
    }
    if (material->GetClassId().Is(DezSurfaceLambert::ClassId))
    {
        auto* lambert = static_cast<DezSurfaceLambert*>(material);
        const bool phong = material->GetClassId().Is(DezSurfacePhong::ClassId);
        AppendColor(mMtlFile, "Ka", Scaled(lambert->Ambient.Get(), lambert->AmbientFactor.Get()));
        AppendColor(mMtlFile, "Kd", Scaled(lambert->Diffuse.Get(), lambert->DiffuseFactor.Get()));
        if (phong)
        {
            auto* surface = static_cast<DezSurfacePhong*>(material);
            AppendColor(mMtlFile, "Ks", Scaled(surface->Specular.Get(), surface->SpecularFactor.Get()));
            mMtlFile.Append("illum 2\n");
            AppendValue(mMtlFile, "Ns", surface->Shininess.Get());
        }
        else
        {
            mMtlFile.Append("illum 1\n");
        }
        AppendValue(mMtlFile, "Tr", 1.0 - Average(lambert->TransparentColor.Get()) * lambert->TransparencyFactor.Get());
        return true;
    }
    DezDouble3 color;
    if (NamedColor(material, DezSurfaceMaterial::sAmbient, DezSurfaceMaterial::sAmbientFactor, color))
        AppendColor(mMtlFile, "Ka", color);
    if (NamedColor(material, DezSurfaceMaterial::sDiffuse, DezSurfaceMaterial::sDiffuseFactor, color))
        AppendColor(mMtlFile, "Kd", color);
    if (NamedColor(material, DezSurfaceMaterial::sSpecular, DezSurfaceMaterial::sSpecularFactor, color))
        AppendColor(mMtlFile, "Ks", color);
    mMtlFile.Append("illum 2\n");
    DezProperty shininess = material->FindProperty(DezSurfaceMaterial::sShininess, DezDoubleDT);
    if (shininess.IsValid())
        AppendValue(mMtlFile, "Ns", 100.0 * shininess.Get<double>());
    DezProperty emissive = material->FindProperty(DezSurfaceMaterial::sEmissive, DezColor3DT);
    DezProperty emissiveFactor = material->FindProperty(DezSurfaceMaterial::sEmissiveFactor, DezDoubleDT);
    if (emissive.IsValid() || emissiveFactor.IsValid())
    {
        const double average = emissive.IsValid() ? Average(emissive.Get<DezDouble3>()) : 1.0;
        const double factor = emissiveFactor.IsValid() ? emissiveFactor.Get<double>() : 1.0;
        AppendValue(mMtlFile, "Tr", 1.0 - average * factor);
    }
    return true;
}

bool DezWriterObj::CopyTextureFile(const char* source)
{
    const DezString name = DezPathUtils::GetFileName(source, true);
    const DezString folder = DezPathUtils::GetFolderName(mFileName.Buffer());
    const DezString destination =
        folder.IsEmpty() ? DezPathUtils::Clean(name.Buffer()) : DezPathUtils::Bind(folder.Buffer(), name.Buffer(), true);
    // A file already there is kept, whatever it holds; a copy made for an earlier
    // record serves the later ones.
    if (DezFileUtils::Exist(destination.Buffer()) || mTextureCopies.count(destination.Buffer()) > 0)
        return true;
    // Only regular files that are no pseudo-files are copied: a device or pipe could
    // never end, a file of /proc could hold what nobody handed over.
    // The file is opened once and what is copied is the descriptor checked.
    struct stat from;
    const int fd = DezOpenPublishableFile(source, "copied", &from);
    FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!in)
    {
        if (fd >= 0)
            ::close(fd);
        NotifyAboutFile("Unable to locate texture file ", source);
        return false;
    }
    // The copy takes its name with the OBJ file (Write), never with wider permissions
    // than its source.
    auto out = std::make_unique<DezReplacingOutputFile>();
    bool copied = out->Create(destination.Buffer(), true, static_cast<unsigned>(from.st_mode) & 0666);
    char block[1 << 16];
    size_t got = 0;
    // No more than the file held when it was opened: a file that keeps growing ends there.
    unsigned long long left = from.st_size > 0 ? static_cast<unsigned long long>(from.st_size) : 0;
    while (copied && left > 0 &&
           (got = std::fread(block, 1, static_cast<size_t>(std::min<unsigned long long>(left, sizeof block)), in)) > 0)
    {
        out->Append(block, got);
        left -= got;
    }
    copied = copied && !std::ferror(in) && out->Finish();
    std::fclose(in);
    if (copied)
        mTextureCopies[destination.Buffer()] = std::move(out);
    if (!copied)
    {
        NotifyAboutFile("Error writing texture file ", destination.Buffer());
        return false;
    }
    return true;
}

bool DezWriterObj::DestroyObjMaterials()
{
    mObjMaterials.clear();
    mRecordIndex.clear();
    if (mMtlFile.IsOpen())
    {
        // Complete now; it takes its name with the OBJ file (Write).
        if (!mMtlFile.Finish())
            mWriteFailed = true;
        mMtlFileName = "";
    }
    return true;
}

} // namespace diviva
