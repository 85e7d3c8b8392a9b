/*
 * Reads and writes one side of a binding-table entry through typed views that hold only a pointer
 * and a side flag. The type string stored on the side decides whether a view is valid, and a view
 * built with create stamps its own string there. Property, constant and operator views give an
 * empty name and ignore writes while the type does not match, whereas the semantic view works on
 * the name whatever the type.
 */
#include "diviva/geometry/dezentryview.h"

#include "diviva/geometry/dezbindingtableentry.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>

namespace diviva
{

// Validity is decided by comparing these texts, so changing one makes sides already marked with
// the old text invalid for its view.
const char* DezEntryView::sEntryType = "DezUnknownEntry";
const char* DezPropertyEntryView::sEntryType = "DezPropertyEntry";
const char* DezConstantEntryView::sEntryType = "DezConstantEntry";
const char* DezSemanticEntryView::sEntryType = "DezSemanticEntry";
const char* DezOperatorEntryView::sEntryType = "DezOperatorEntry";

// ---- DezEntryView

DezEntryView::DezEntryView(DezBindingTableEntry* entry, bool asSource, bool create)
    : mAsSource(asSource), mEntry(entry)
{
    // Virtual calls here reach this class's own functions: the side becomes unknown.
    if (create)
        Create();
}

bool DezEntryView::IsValid() const
{
    // EntryType is virtual, so this one test serves each subclass with its own string.
    return mEntry && std::strcmp(mEntry->GetEntryType(mAsSource), EntryType()) == 0;
}

bool DezEntryView::Create()
{
    if (!mEntry)
        return false;
    mEntry->SetEntryType(EntryType(), mAsSource);
    return true;
}

const char* DezEntryView::SideName() const
{
    if (!mEntry)
        return "";
    return mAsSource ? mEntry->GetSource() : mEntry->GetDestination();
}

void DezEntryView::SetSideName(const char* name)
{
    if (!mEntry)
        return;
    if (mAsSource)
        mEntry->SetSource(name);
    else
        mEntry->SetDestination(name);
}

void DezEntryView::CreateIfNeeded(bool create)
{
    if (create && !IsValid())
        Create();
}

// ---- property, constant and operator views

DezPropertyEntryView::DezPropertyEntryView(DezBindingTableEntry* entry, bool asSource, bool create)
    : DezEntryView(entry, asSource, false)
{
    // Done here and not in the base constructor, because only now does the virtual EntryType reach
    // this class. The base is given false so that it does not stamp the unknown type first.
    CreateIfNeeded(create);
}

const char* DezPropertyEntryView::GetProperty() const
{
    return IsValid() ? SideName() : "";
}

void DezPropertyEntryView::SetProperty(const char* name)
{
    if (IsValid())
        SetSideName(name);
}

DezConstantEntryView::DezConstantEntryView(DezBindingTableEntry* entry, bool asSource, bool create)
    : DezEntryView(entry, asSource, false)
{
    CreateIfNeeded(create);
}

const char* DezConstantEntryView::GetConstantName() const
{
    return IsValid() ? SideName() : "";
}

void DezConstantEntryView::SetConstantName(const char* name)
{
    if (IsValid())
        SetSideName(name);
}

DezOperatorEntryView::DezOperatorEntryView(DezBindingTableEntry* entry, bool asSource, bool create)
    : DezEntryView(entry, asSource, false)
{
    CreateIfNeeded(create);
}

const char* DezOperatorEntryView::GetOperatorName() const
{
    return IsValid() ? SideName() : "";
}

void DezOperatorEntryView::SetOperatorName(const char* name)
{
    if (IsValid())
        SetSideName(name);
}

// ---- semantic view

DezSemanticEntryView::DezSemanticEntryView(DezBindingTableEntry* entry, bool asSource, bool create)
    : DezEntryView(entry, asSource, false)
{
    CreateIfNeeded(create);
}

void DezSemanticEntryView::SetSemantic(const char* semantic)
{
    SetSideName(semantic);
}

namespace
{

// Length of the semantic's stem: the text before its trailing run of digits, or
// the whole text when that run is absent or leaves at most one character.
size_t StemLength(const char* text, size_t length)
{
    size_t end = length;
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9')
        --end;
    // "TEXCOORD12" stops at 8 and keeps "TEXCOORD". "N1" stops at 1 and "42" at 0, so both are
    // kept whole and count as having no index.
    return end <= 1 ? length : end;
}

} // namespace

DezString DezSemanticEntryView::GetSemantic(bool withIndex) const
{
    const char* text = SideName();
    if (withIndex)
        return DezString(text);
    const size_t length = std::strlen(text);
    return DezString(text, StemLength(text, length));
}

int DezSemanticEntryView::GetIndex() const
{
    const char* text = SideName();
    const size_t length = std::strlen(text);
    // The stem is a prefix of the text, so removing its first occurrence leaves the digits.
    const char* digits = text + StemLength(text, length);
    const char* last = text + length;
    // With "TEXCOORD12" the two pointers enclose "12" and the result is 12; with "N1" the stem is
    // the whole name, they meet, and the result is 0.
    if (digits == last)
        return 0;
    long value = 0;
    const std::from_chars_result result = std::from_chars(digits, last, value, 10);
    if (result.ec == std::errc::result_out_of_range)
        value = LONG_MAX;
    return static_cast<int>(value);
}

} // namespace diviva
