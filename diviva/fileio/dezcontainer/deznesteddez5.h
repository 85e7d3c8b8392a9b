// The plug point of the nested DEZ 5 documents.
//
// DEZ 5, 6 and 7 files embed DEZ 5 documents (character poses); their readers and
// writers read and write them through the importer's and exporter's nested Import
// and Export on their own open container, which hand the work to a temporary DEZ 5
// reader or writer. The DEZ 5 code lives above this container, so it (or the
// composition root) plugs its three functions in here once per process; until then
// a nested import or export fails as the DEZ 5 reader or writer would.
#pragma once

namespace diviva
{

class DezImporter;
class DezExporter;
class DezDocument;
class DezScene;
class DezIO;

struct DezNestedDez5Functions
{
    /// Reads a DEZ 5 document from the open container into the scene, with a DEZ 5
    /// reader made for the importer, reader id and the importer's status.
    bool (*mRead)(DezImporter& importer, int readerId, DezScene& scene, DezIO& io);
    /// Lets such a reader read its options from the open container.
    bool (*mReadOptions)(DezImporter& importer, int readerId, DezIO& io);
    /// Writes the document as a DEZ 5 document into the open container, with a DEZ 5
    /// writer made for the exporter, writer id and the exporter's status.
    bool (*mWrite)(DezExporter& exporter, int writerId, DezDocument* document, DezIO& io);
};

/// Plugs the DEZ 5 functions in (null: none); they must outlive every use.
void DezPlugNestedDez5(const DezNestedDez5Functions* functions);
/// The plugged functions; null while none are.
const DezNestedDez5Functions* DezGetNestedDez5();

} // namespace diviva
