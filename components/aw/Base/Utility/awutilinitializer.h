// The library's start-up registry: initialisers with dependencies, run once by
// rank (what others depend on first). Registration (`addInit`) records nothing here,
// so the registry stays empty and a first `initializeAll` succeeds at once.
#pragma once

#include <vector>

#include "components/aw/Base/Utility/awutilerror.h"

namespace aw
{

/// Base of hidden implementation objects.
class ImplBase
{
public:
    virtual ~ImplBase() = default; ///< destroys the implementation
};

} // namespace aw

namespace awUtil
{

class Initializer
{
public:
    explicit Initializer(const char* source) : fSource(source) {} ///< names the declaring source; rank 0
    virtual ~Initializer() = default;   ///< nothing to release
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;

    virtual Error initialize() = 0;     ///< runs this initialiser
    virtual void finalize() {}          ///< undoes initialize; nothing by default

    void addInit();                     ///< registration hook; registers nothing
    void dependsOn(Initializer* other); ///< records that this initialiser needs other first
    const char* source() const { return fSource; } ///< the declaring source
    int rank() const { return fRank; }  ///< number of dependency paths reaching it

    /// Runs the registered initialisers by rank, highest first; the first failure is
    /// returned. A second call gives code 1 "Initializer::initializeAll() already called".
    static Error initializeAll();
    /// After a successful initializeAll, finalizes the registered initialisers last to first.
    static void finalizeAll();

private:
    const char* fSource;
    int fRank = 0;
};

} // namespace awUtil
