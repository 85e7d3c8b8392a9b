// A small check shared by the OBJ reader and writer.
#pragma once

namespace diviva
{

/// Whether the path names a regular file: devices and pipes are never read, since
/// they could never end.
bool DezObjIsRegularFile(const char* path);

} // namespace diviva
