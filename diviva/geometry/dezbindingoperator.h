// DezBindingOperator: a binding table whose entries feed a small registered function.
// It computes a value for a shading object from the object's properties, from the
// constants of its implementation or from other operators (found by target name),
// and can run some functions backwards, from a wanted result to their inputs.
#pragma once

#include "diviva/geometry/dezbindingtablebase.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezBindingOperator : public DezBindingTableBase
{
    DEZ_OBJECT_DECLARE(DezBindingOperator, DezBindingTableBase)

public:
    /// A registered function. Results are values of DezTypeAllocate that the caller frees.
    class Function
    {
    public:
        virtual ~Function() = default;
        virtual bool Evaluate(const DezBindingOperator* op, const DezObject* object, EDezType* resultType,
                              void** result) const = 0;
        virtual bool ReverseEvaluate(const DezBindingOperator* op, const DezObject* object, const void* in,
                                     void** out, EDezType* outType, bool setObj, int index) const = 0;
    };

    /// Makes the functions of one name.
    class FunctionCreatorBase
    {
    public:
        virtual ~FunctionCreatorBase() = default;
        virtual const char* GetFunctionName() const = 0;
        virtual Function* CreateFunction() const = 0;
    };

    template <class T> class FunctionCreator : public FunctionCreatorBase
    {
    public:
        const char* GetFunctionName() const override { return T::FunctionName; }
        Function* CreateFunction() const override { return DezNew<T>(); }
    };

    /// The process-wide table of creators by function name.
    class FunctionRegistry
    {
    public:
        /// Adds the creator under its name; a name already present keeps its creator.
        static void RegisterFunctionCreator(const FunctionCreatorBase& creator);
        /// Removes the name's entry when present.
        static void UnregisterFunctionCreator(const FunctionCreatorBase& creator);
        /// The creator of the name; null when none.
        static const FunctionCreatorBase* Find(const char* name);
    };

    static const char* sFunctionName;
    static const char* sTargetName;
    static const char* sDefaultFunctionName;
    static const char* sDefaultTargetName;

    /// The registered name of the function to run.
    DezPropertyT<DezString> FunctionName;
    /// What the operator computes; the implementation finds operators by it.
    DezPropertyT<DezString> TargetName;

    /// Runs the function (made from "FunctionName" on first use); false for a null
    /// argument, an unregistered function, an input that cannot be resolved or a
    /// chain of operators that leads back to itself.
    bool Evaluate(const DezObject* object, EDezType* resultType, void** result) const;
    bool ReverseEvaluate(const DezObject* object, const void* in, void** out, EDezType* outType, bool setObj,
                         int index) const;
    /// The value of the input whose entry has the destination `entryName`.
    bool EvaluateEntry(const DezObject* object, const char* entryName, EDezType* resultType, void** result) const;
    /// The object property that feeds the input; false (argument unchanged) otherwise.
    bool GetEntryProperty(const DezObject* object, const char* entryName, DezProperty& property) const;
    /// Frees a result of the evaluation.
    void FreeEvaluationResult(EDezType type, void* value) const;
    /// Makes the function of the current "FunctionName" when it is registered.
    void InstantiateFunction();

    /// Registers and unregisters the built-in functions.
    static void RegisterFunctions();
    static void UnregisterFunctions();

protected:
    ~DezBindingOperator() override;
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    /// The function, made when missing; null when none is registered.
    const Function* TakeFunction() const;

    Function* mFunction = nullptr;
};

} // namespace diviva
