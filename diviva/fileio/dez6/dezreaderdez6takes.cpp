// Takes and animation of a DEZ 6 read: the selected takes become animation stacks.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadDocumentAnimation(DezDocument* /*document*/)
{
    return true;
}

} // namespace diviva
