// The temporary-file peripheral and the process-wide peripherals.
//
// TempFilePeripheral puts object contents away in one private temporary file (the
// offload store, dezperipheral.h) through the objects' ContentWriteTo and gives
// them back through ContentReadFrom. The first manager creates one instance of it
// and one NullPeripheral; the last manager destroyed frees them.
#pragma once

#include "diviva/objects/dezperipheral.h"

namespace diviva
{

class TempFilePeripheral : public DezPeripheral
{
public:
    TempFilePeripheral() = default;
    ~TempFilePeripheral() override;
    /// Forgets every content and starts a fresh file.
    void Reset() override;
    /// False for null or an unloaded object, or when the content cannot be written.
    bool UnloadContentOf(DezObject* object) override;
    /// False for null, for an object never unloaded, or when the content cannot be read.
    bool LoadContentOf(DezObject* object) override;
    bool CanUnloadContentOf(DezObject* object) override { return object != nullptr; }
    bool CanLoadContentOf(DezObject* object) override { return CanUnloadContentOf(object); }
    void InitializeConnectionsOf(DezObject* /*object*/) override {}
    void UninitializeConnectionsOf(DezObject* /*object*/) override {}

    /// The store behind the peripheral.
    DezOffloadStore& GetStore() { return mStore; }

private:
    DezOffloadStore mStore;
};

/// The process-wide peripherals; null outside the life of the managers.
extern DezPeripheral* TMPFILE_PERIPHERAL;
extern DezPeripheral* NULL_PERIPHERAL;

/// Creates the two peripherals, each only when missing.
void AllocateGlobalPeripherals();
/// Destroys both and makes them null.
void FreeGlobalPeripherals();

} // namespace diviva
