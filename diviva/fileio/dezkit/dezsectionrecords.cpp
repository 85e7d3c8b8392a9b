// Section pieces shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezsectionrecords.h"

#include "diviva/fileio/dezcontainer/dezio.h"

namespace diviva
{

bool DezOpenSectionBlock(DezIO& io, const char* name)
{
    if (!io.FieldReadBegin(name))
        return false;
    if (!io.FieldReadBlockBegin())
    {
        io.FieldReadEnd();
        return false;
    }
    return true;
}

void DezAppendDocumentName(DezString& rootName, DezString& path, DezString& lastName, const DezString& name,
                           bool first)
{
    if (first)
    {
        rootName = name;
        path = name;
    }
    else
    {
        path += "::";
        path += name;
    }
    lastName = name;
}

void DezReadDocumentPath(DezIO& io, DezString& rootName, DezString& path, DezString& lastName,
                         const DezDocumentPathRules& rules)
{
    if (rules.startEmpty)
    {
        rootName = DezString();
        path = DezString();
        lastName = DezString();
    }
    int depth = 0;
    while (io.FieldReadBegin("Document"))
    {
        const DezString name(io.FieldReadC());
        // With this rule the name is added before the block test, so a record without a block
        // still ends up as the last name. With the other rule it is added only once the block is
        // open, and a blockless record leaves the names alone.
        if (rules.blocklessEndsWalk)
            DezAppendDocumentName(rootName, path, lastName, name, depth == 0);
        if (!io.FieldReadBlockBegin())
        {
            io.FieldReadEnd();
            if (rules.blocklessEndsWalk)
                break;
            continue;
        }
        if (!rules.blocklessEndsWalk)
            DezAppendDocumentName(rootName, path, lastName, name, depth == 0);
        ++depth;
    }
    // Only opened blocks raised `depth`; blockless records were closed in the loop. "A" holding
    // "B" gives the path "A::B" and depth 2, so two block and field pairs are closed, innermost
    // first.
    for (int i = 0; i < depth; ++i)
    {
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
    }
}

} // namespace diviva
