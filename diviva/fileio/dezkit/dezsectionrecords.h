// Section pieces the DEZ 6 and DEZ 7 readers read alike: opening a section's block,
// and the nested "Document" records that name a document path in the reference
// sections. Each generation says in a small table where it differs.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezIO;

/// Opens the field `name` and its block. False when the field is missing, or when
/// it has no block (the field is closed again): nothing is left open then.
bool DezOpenSectionBlock(DezIO& io, const char* name);

/// Where the generations walk nested "Document" records differently.
struct DezDocumentPathRules
{
    /// The names start empty for each walk, else a walk without records keeps the last ones.
    bool startEmpty = false;
    /// A "Document" without a block ends the walk with its name as the last one, else
    /// it is passed over and the walk goes on at its level.
    bool blocklessEndsWalk = false;
};

/// Adds a document's name to a path: the `first` one is the root and the whole path,
/// a later one is joined by "::"; either becomes `lastName`.
void DezAppendDocumentName(DezString& rootName, DezString& path, DezString& lastName, const DezString& name,
                           bool first);

/// Walks the nested "Document" records of the open block: the first name becomes
/// `rootName`, all of them joined by "::" `path`, the deepest `lastName`. The
/// blocks opened on the way are closed again.
void DezReadDocumentPath(DezIO& io, DezString& rootName, DezString& path, DezString& lastName,
                         const DezDocumentPathRules& rules);

} // namespace diviva
