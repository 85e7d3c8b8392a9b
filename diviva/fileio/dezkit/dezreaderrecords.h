// Small object records read alike by the DEZ 6 and DEZ 7 readers: the fields of a
// selection node, the template files a container embeds and the fields of a
// geometry weighted map. Each reader reads its own version and property block
// first and calls these inside the object's block.
#pragma once

namespace diviva
{

class DezContainer;
class DezGeometryWeightedMap;
class DezIO;
class DezSelectionNode;
class DezString;

/// "IsTheNodeInSet" into the in-set flag, then the values of "VertexIndexArray",
/// "EdgeIndexArray" and "PolygonIndexArray", each when present, appended to the
/// node's vertex, edge and polygon lists. The selected object is left to the
/// connections.
void DezReadSelectionNodeFields(DezIO& io, DezSelectionNode& node);

/// The file name a template of that dotted name is extracted under: its last
/// "."-separated part (the whole name when it has no ".") followed by
/// ".template"; empty when that part is empty or holds a path separator, so no
/// template is ever written outside its own folder.
DezString DezContainerTemplateFileName(const DezString& templateName);

/// Where a reader keeps the path of the extracted main template.
enum class EDezTemplatePathOn
{
    eContainer, ///< the container's "templatePath"
    eTemplate   ///< the container template's "containerTemplatePath"
};

/// Extracts the container's "Content" fields: the first one as the template named by
/// the container's "templateName", into the folder the stream gives that name;
/// then, when it was written, its path goes to `pathOn`, the file is parsed and
/// each template it extends takes the next "Content" field, when there is one,
/// in the folder of its own name. Every file is written only through the stream's
/// confined extraction. The result of the last extraction; true when the block
/// holds no "Content" field.
bool DezReadContainerTemplates(DezIO& io, DezContainer& container, EDezTemplatePathOn pathOn);

/// "PatchVersion", "SourceCount" and "DestinationCount", then one "IndexMapping"
/// per source (a source index, a pair count and the pairs of destination index and
/// weight; never more pairs than the field holds) into a mapping the map takes.
/// False, and the map untouched, when "DestinationCount" is missing or a count is
/// not positive or above what any geometry of this library holds.
bool DezReadGeometryWeightedMap(DezIO& io, DezGeometryWeightedMap& map);

} // namespace diviva
