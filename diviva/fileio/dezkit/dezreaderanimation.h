// Animation and take steps shared by the DEZ 5, DEZ 6 and DEZ 7 readers.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

#include <functional>
#include <unordered_map>

namespace diviva
{

class DezAnimStack;
class DezIO;
class DezMultiMap;
class DezReader;
class DezScene;
class DezStatus;
class DezTakeInfo;

/// Moves the curves of every scene node in the stack by a take's import offset:
/// by the offset itself (`offsetType` 1, relative) or so that the nodes'
/// animation starts at it (any other type, absolute). An absolute offset over a
/// stack with no animated node shifts nothing. Returns the shift applied (0 for none).
DezTime DezShiftNodeAnimation(DezScene& scene, DezAnimStack* stack, int offsetType, DezTime offset);

/// Opens the take file `fileName` (resolved against the main file's folder) on
/// `takeFile` with its main section. Only a regular file is opened: a folder, FIFO
/// or device is a take file that does not open, reported on the take file's status
/// as "Unable to open file". False when it does not open.
bool DezOpenTakeFile(DezIO& mainIO, DezIO& takeFile, DezReader* reader, const DezString& fileName);

/// Clears a status that only says a ".tak" take file did not open.
void DezClearMissingTakeFile(DezStatus& status);

/// Reads the objects of the take whose block is open in `mainIO`: from the take file
/// its "FileName" names (opened as DezOpenTakeFile opens it, on a container
/// reporting to `status`), else from `mainIO`; `readFrom` reads from the container
/// it is given. When the take file does not open, `fallBack` reads the take block
/// instead (a missing ".tak" then is no error); otherwise the result is false.
bool DezReadTakeObjects(DezIO& mainIO, DezReader* reader, DezStatus& status, bool fallBack,
                        const std::function<bool(DezIO&)>& readFrom);

/// The "Takes" block at the current position into `takes` (appended, owned by the
/// caller): one take per "Take" field, with its description and time spans from its
/// take file or, when it has none, from its block (from the block also when the
/// take file does not open inside an embedded document). `dez7Records` opens take
/// files with DEZ 7 support. Returns the current take's name: "Current" when a take
/// has that name, else the first take's name, or "" without takes.
DezString DezReadTakeList(DezIO& io, DezReader* reader, DezArray<DezTakeInfo*>& takes, bool dez7Records);

/// Reads, from the "Takes" block at the current position, the block of every take of
/// `takes` that is selected through `readTake` (called inside the take's block) and
/// stores each take read in the scene; a take that fails makes the result false, the
/// others are still read. Last the scene's active stack becomes `current` when the
/// scene holds a take of that name.
bool DezReadSelectedTakes(DezIO& io, DezScene& scene, const DezArray<DezTakeInfo*>& takes, const DezString& current,
                          const std::function<bool(DezTakeInfo&)>& readTake);

/// The "TimeWarps" block at the current position: every "TW" field's curve-node tree
/// goes into `trees` under its id (the set the curve reader resolves "TimeWarpID"
/// against; the trees are the caller's, see DezDestroyTimeWarpTrees), a curve of the
/// scene taking the tree's own key-frame curve into `takeSet` under the same id, and
/// the tree's first id into `ids`.
void DezReadTimeWarps(DezIO& io, DezScene& scene, DezMultiMap& trees, DezMultiMap& takeSet,
                      std::unordered_map<void*, int>& ids);

/// Destroys the curve-node trees of a time-warp map and empties it.
void DezDestroyTimeWarpTrees(DezMultiMap& trees);

} // namespace diviva
