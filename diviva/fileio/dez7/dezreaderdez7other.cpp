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
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderrecords.h"
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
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

// The result is that of the property read, which also answers true for a record without a property
// block. What the search beside the file finds does not change it.
bool DezReaderDez7_Impl::ReadCache(DezCache& cache)
{
    // The number is read and dropped: nothing below depends on it.
    mIO->FieldReadI("Version", 100);
    const bool result = ReadPropertiesAndFlags(&cache);
    DezFindCacheNextToFile(*mIO, cache);
    return result;
}

bool DezReaderDez7_Impl::ReadContainer(DezContainer& container)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&container);
    // With the option off, the container keeps its properties but none of its template files are
    // read, and that still counts as success. With it on, the template read decides the result.
    if (!GetOption(kImportDezExtractEmbeddedData, true))
        return true;
    return DezReadContainerTemplates(*mIO, container, EDezTemplatePathOn::eTemplate);
}

bool DezReaderDez7_Impl::ReadAudio(DezAudio& audio)
{
    // An audio object that refers to another audio takes only its own properties. No media clip is
    // resolved for it.
    DezObject* referenced = audio.GetReferenceTo();
    if (referenced && referenced->Is<DezAudio>())
        return ReadPropertiesAndFlags(&audio);
    // The properties come first because the relative file name used to find the clip is asked of
    // the audio object afterwards.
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
    // The result is ignored, so a selection set is reported as read whatever its properties gave.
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
    // A curve without a property block passes this test, so its keys are still read. The key read
    // then decides the result.
    if (!ReadPropertiesAndFlags(&curve))
        return false;
    return curve.Retrieve(mIO);
}

bool DezReaderDez7_Impl::ReadReference(DezSceneReference& reference)
{
    return ReadPropertiesAndFlags(&reference);
}

} // namespace diviva
