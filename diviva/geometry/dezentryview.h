// Entry views: how one side of a binding-table entry is read.
//
// A view looks at the source side (asSource true) or the destination side of an
// entry it does not own, and is valid while that side's type is the view's own
// entry type. Built with `create`, a view stamps its type on the side when the
// side has another one. A view must not outlive its entry, nor the next
// AddNewEntry or Copy of the entry's table (both may move the entries).
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezBindingTableEntry;

class DezEntryView
{
public:
    /// "DezUnknownEntry".
    static const char* sEntryType;

    /// Looks at the entry's side; with `create`, marks that side "DezUnknownEntry".
    DezEntryView(DezBindingTableEntry* entry, bool asSource, bool create);
    virtual ~DezEntryView() = default;

    /// There is an entry and its side's type is EntryType().
    virtual bool IsValid() const;
    /// Sets the side's type to EntryType(); false without an entry.
    virtual bool Create();
    /// The type this view reads.
    virtual const char* EntryType() const { return sEntryType; }

    DezBindingTableEntry* GetBindingTableEntry() const { return mEntry; }
    bool IsSource() const { return mAsSource; }

protected:
    /// The viewed side's name ("" without an entry).
    const char* SideName() const;
    /// Sets the viewed side's name (nothing without an entry).
    void SetSideName(const char* name);
    /// The subclasses' constructor step: stamp the type when asked and not yet valid.
    void CreateIfNeeded(bool create);

    bool mAsSource;
    DezBindingTableEntry* mEntry;
};

/// A side that names a property of the shading object.
class DezPropertyEntryView : public DezEntryView
{
public:
    /// "DezPropertyEntry".
    static const char* sEntryType;

    DezPropertyEntryView(DezBindingTableEntry* entry, bool asSource, bool create);
    ~DezPropertyEntryView() override = default;
    const char* EntryType() const override { return sEntryType; }

    /// The side's name when valid, "" otherwise.
    const char* GetProperty() const;
    /// Sets the side's name when valid; otherwise nothing.
    void SetProperty(const char* name);
};

/// A side that names a constant of the implementation.
class DezConstantEntryView : public DezEntryView
{
public:
    /// "DezConstantEntry".
    static const char* sEntryType;

    DezConstantEntryView(DezBindingTableEntry* entry, bool asSource, bool create);
    ~DezConstantEntryView() override = default;
    const char* EntryType() const override { return sEntryType; }

    /// The side's name when valid, "" otherwise.
    const char* GetConstantName() const;
    /// Sets the side's name when valid; otherwise nothing.
    void SetConstantName(const char* name);
};

/// A side that holds a semantic such as "TEXCOORD1": a stem and an optional index.
class DezSemanticEntryView : public DezEntryView
{
public:
    /// "DezSemanticEntry".
    static const char* sEntryType;

    DezSemanticEntryView(DezBindingTableEntry* entry, bool asSource, bool create);
    ~DezSemanticEntryView() override = default;
    const char* EntryType() const override { return sEntryType; }

    /// Sets the side's name, valid or not.
    void SetSemantic(const char* semantic);
    /// The side's name; without the index, its trailing decimal digits removed. The
    /// name is kept whole when it has no trailing digit, is only digits, or has no
    /// other non-digit than its first character.
    DezString GetSemantic(bool withIndex = true) const;
    /// The number that follows the stem; 0 when there is none.
    int GetIndex() const;
};

/// A side that names a binding operator by its "TargetName".
class DezOperatorEntryView : public DezEntryView
{
public:
    /// "DezOperatorEntry".
    static const char* sEntryType;

    DezOperatorEntryView(DezBindingTableEntry* entry, bool asSource, bool create);
    ~DezOperatorEntryView() override = default;
    const char* EntryType() const override { return sEntryType; }

    /// The side's name when valid, "" otherwise.
    const char* GetOperatorName() const;
    /// Sets the side's name when valid; otherwise nothing.
    void SetOperatorName(const char* name);
};

} // namespace diviva
