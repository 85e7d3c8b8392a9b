// Selection-node fields, container templates and weighted maps, read alike by the
// DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezreaderrecords.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezselectionnode.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace diviva
{

namespace
{

// A weighted map keeps one slot per source and destination element whether linked or
// not, so its counts are bounded: no geometry this library reads has more control
// points, and a damaged count cannot claim gigabytes.
constexpr int kMaxWeightedMapElements = 1 << 24;

/// Appends the values of the field, when present, to the list: one reservation,
/// then the values as integers.
void AppendIndexField(DezIO& io, const char* field, DezArray<int>& list)
{
    if (!io.FieldReadBegin(field))
        return;
    const int n = std::max(io.FieldReadGetCount(), 0);
    list.Reserve(list.GetCount() + n);
    for (int i = 0; i < n; ++i)
        list.Add(io.FieldReadI());
    io.FieldReadEnd();
}

/// Extracts the open "Content" field as the template of that name and ends the
/// field; the path written, empty when nothing was. A template folder that could
/// not be made takes nothing, so the bytes never land in a fallback folder.
DezString ExtractTemplate(DezIO& io, const DezString& templateName, bool& result)
{
    const DezString folder(io.GetContainerTemplateDirectory(templateName.Buffer(), true));
    const DezString file = DezContainerTemplateFileName(templateName);
    DezString path = file;
    DezString relative = file;
    std::error_code error;
    result = !file.IsEmpty() && std::filesystem::is_directory(folder.Buffer(), error) &&
             io.FieldReadEmbeddedFile(path, relative, folder.Buffer(), nullptr, DezContainer::ClassId);
    io.FieldReadEnd();
    return result ? path : DezString();
}

} // namespace

void DezReadSelectionNodeFields(DezIO& io, DezSelectionNode& node)
{
    node.mIsTheNodeInSet = io.FieldReadI("IsTheNodeInSet", 0) != 0;
    AppendIndexField(io, "VertexIndexArray", node.mVertexIndexArray);
    AppendIndexField(io, "EdgeIndexArray", node.mEdgeIndexArray);
    AppendIndexField(io, "PolygonIndexArray", node.mPolygonIndexArray);
}

DezString DezContainerTemplateFileName(const DezString& templateName)
{
    const std::string name(templateName.Buffer());
    const size_t dot = name.rfind('.');
    const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
    if (last.empty() || last.find_first_of("/\\") != std::string::npos)
        return DezString();
    return DezString((last + ".template").c_str());
}

bool DezReadContainerTemplates(DezIO& io, DezContainer& container, EDezTemplatePathOn pathOn)
{
    if (!io.FieldReadBegin("Content"))
        return true;
    bool result = false;
    const DezString path = ExtractTemplate(io, container.TemplateName.Get(), result);
    DezContainerTemplate* containerTemplate = container.mContainerTemplate;
    if (path.IsEmpty())
        return result;
    if (pathOn == EDezTemplatePathOn::eContainer)
        container.TemplatePath.Set(path);
    else if (containerTemplate)
        containerTemplate->ContainerTemplatePath.Set(path);
    if (!containerTemplate)
        return result;
    DezArray<DezString*> extended;
    containerTemplate->ParseTemplateFile(path.Buffer(), extended);
    for (int i = 0; i < extended.GetCount(); ++i)
    {
        if (io.FieldReadBegin("Content"))
            ExtractTemplate(io, *extended[i], result);
        DezDelete(extended[i]);
    }
    return result;
}

bool DezReadGeometryWeightedMap(DezIO& io, DezGeometryWeightedMap& map)
{
    io.FieldReadI("PatchVersion", 100);
    const int sources = io.FieldReadI("SourceCount", 0);
    if (!io.FieldReadBegin("DestinationCount"))
        return false;
    const int destinations = io.FieldReadI();
    io.FieldReadEnd();
    if (sources <= 0 || destinations <= 0 || sources > kMaxWeightedMapElements ||
        destinations > kMaxWeightedMapElements)
        return false;
    DezWeightedMapping mapping(sources, destinations);
    for (int i = 0; i < sources && io.FieldReadBegin("IndexMapping"); ++i)
    {
        // Source index, pair count, then the pairs: no more pairs than the field holds.
        const int source = io.FieldReadI();
        const int pairs = std::min(io.FieldReadI(), (io.FieldReadGetCount() - 2) / 2);
        for (int k = 0; k < pairs; ++k)
        {
            const int destination = io.FieldReadI();
            mapping.Add(source, destination, io.FieldReadD());
        }
        io.FieldReadEnd();
    }
    map.SetValues(&mapping);
    return true;
}

} // namespace diviva
