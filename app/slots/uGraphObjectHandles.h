// The handles kept in CamProps.FeASF / FeAsfPla while the program runs: non-zero integers that
// stand for live graph objects (capture objects, players). 0 means no object.
//
// Thread: any; the table is guarded by its own lock. A handle stays valid until the object is
// unregistered (the display panel that owns the object does it before freeing it).
#pragma once

#include <cstdint>

class TKvAsfBase;
class TKvAsfCap;

int64_t registerGraphObject(TKvAsfBase* object);
void unregisterGraphObject(int64_t handle);
TKvAsfBase* graphObjectByHandle(int64_t handle);
// The capture object of a handle; nullptr for 0, unknown handles and objects of another kind.
TKvAsfCap* captureByHandle(int64_t handle);
