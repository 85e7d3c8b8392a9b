// The remaining object records of a DEZ 7 read: caches with their files,
// containers with their embedded template files, audio clips and layers,
// collections and selection sets, documents, animation objects (curves with their
// keys) and scene references.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dez7/dezreadershading.h"
#include "diviva/fileio/dezio.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionset.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace diviva
{

namespace
{

/// The file name of a template: its last "."-separated part and ".template"; empty
/// when that part is not one plain name, so nothing is extracted outside the
/// template's folder.
DezString TemplateFileName(const DezString& templateName)
{
    const std::string name(templateName.Buffer());
    const size_t dot = name.rfind('.');
    const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
    if (last.empty() || last.find_first_of("/\\") != std::string::npos)
        return DezString();
    return DezString((last + ".template").c_str());
}

} // namespace

bool DezReaderDez7_Impl::ReadCache(DezCache& cache)
{
    mIO->FieldReadI("Version", 100);
    const bool result = ReadPropertiesAndFlags(&cache);
    DezFindCacheNextToFile(*mIO, cache);
    return result;
}

bool DezReaderDez7_Impl::ReadContainer(DezContainer& container)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&container);
    if (!GetOption("Import|AdvOptGrp|FileFormat|Dez|ExtractEmbeddedData", true) || !mIO->FieldReadBegin("Content"))
        return true;
    // Extracts the current "Content" field as the template of that name; the path
    // of the file written, or empty.
    auto extract = [this](const DezString& templateName, bool& result) {
        const DezString folder(mIO->GetContainerTemplateDirectory(templateName.Buffer(), true));
        const DezString file = TemplateFileName(templateName);
        DezString path = file;
        DezString relative = file;
        result = !file.IsEmpty() &&
                 mIO->FieldReadEmbeddedFile(path, relative, folder.Buffer(), nullptr, DezContainer::ClassId);
        mIO->FieldReadEnd();
        return result ? path : DezString();
    };
    bool result = false;
    const DezString path = extract(container.TemplateName.Get(), result);
    DezContainerTemplate* containerTemplate = container.mContainerTemplate;
    if (path.IsEmpty() || !containerTemplate)
        return result;
    containerTemplate->ContainerTemplatePath.Set(path);
    DezArray<DezString*> extended;
    containerTemplate->ParseTemplateFile(path.Buffer(), extended);
    for (int i = 0; i < extended.GetCount(); ++i)
    {
        if (mIO->FieldReadBegin("Content"))
            extract(*extended[i], result);
        DezDelete(extended[i]);
    }
    return result;
}

bool DezReaderDez7_Impl::ReadAudio(DezAudio& audio)
{
    DezObject* referenced = audio.GetReferenceTo();
    if (referenced && referenced->Is<DezAudio>())
        return ReadPropertiesAndFlags(&audio);
    ReadPropertiesAndFlags(&audio);
    return ResolveMediaClip(audio, audio.GetRelativeFileName(), DezAudio::ClassId);
}

bool DezReaderDez7_Impl::ReadAudioLayer(DezAudioLayer& layer)
{
    return ReadPropertiesAndFlags(&layer);
}

bool DezReaderDez7_Impl::ReadSelectionSet(DezSelectionSet& set)
{
    mIO->FieldReadI("Collection", 100);
    ReadPropertiesAndFlags(&set);
    // The members are found through the connections.
    mIO->FieldReadI("NbSelectionNodes", 0);
    return true;
}

bool DezReaderDez7_Impl::ReadCollection(DezCollection& collection)
{
    mIO->FieldReadI("Version", 100);
    return ReadPropertiesAndFlags(&collection);
}

bool DezReaderDez7_Impl::ReadDocument(DezDocument& document)
{
    mIO->FieldReadI("Version", 100);
    return ReadPropertiesAndFlags(&document);
}

bool DezReaderDez7_Impl::ReadAnimStack(DezAnimStack& stack)
{
    return ReadPropertiesAndFlags(&stack);
}

bool DezReaderDez7_Impl::ReadAnimLayer(DezAnimLayer& layer)
{
    return ReadPropertiesAndFlags(&layer);
}

bool DezReaderDez7_Impl::ReadCurveNode(DezAnimCurveNode& curveNode)
{
    return ReadPropertiesAndFlags(&curveNode);
}

bool DezReaderDez7_Impl::ReadCurve(DezAnimCurve& curve)
{
    if (!ReadPropertiesAndFlags(&curve))
        return false;
    return curve.Retrieve(mIO);
}

bool DezReaderDez7_Impl::ReadReference(DezSceneReference& reference)
{
    return ReadPropertiesAndFlags(&reference);
}

} // namespace diviva
