// Code of diviva/base/box under a new name in the folder below: only the box and
// this header's own source use it.
#pragma once
int BoxPiece();
