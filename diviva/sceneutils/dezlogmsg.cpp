/*
 * Builds log messages and turns them into printable text. The Create...LogMsg functions go through
 * CreateWithText, which makes a heap message of one class name and stores text and identifier as
 * fields. FormatLogMessage reads those fields back, looks up a translation when given a
 * localization, and expands placeholders through BoundedWriter into the caller's buffer.
 * LogMessagePrefix looks the class name up in the process-wide prefix map; nothing here locks that
 * map, so it must not change while another thread reads it.
 */
#include "diviva/sceneutils/dezlogmsg.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezstatus.h"

#include <cstring>

namespace diviva
{

// These pointers are constant-initialised from literals, so they already hold their values when
// dynamic initialisation of other statics runs.
const char* const DezLogMsg::sClassName = "DezLogMsg";
const char* const DezLogMsg::sDebugClassName = "DezLogMsg:Debug";
const char* const DezLogMsg::sInfoClassName = "DezLogMsg:Info";
const char* const DezLogMsg::sWarningClassName = "DezLogMsg:Warning";
const char* const DezLogMsg::sFatalClassName = "DezLogMsg:Fatal";
const char* const DezLogMsg::sErrorClassName = "DezLogMsg:Error";
const char* const DezLogMsg::sDezOOPCrashErrorClassName = "DezLogMsg:DezOOPRendererCrash";
const char* const DezLogMsg::sInsufficientDiskErrorClassName = "DezLogMsg:InsufficientDisk";
const char* const DezLogMsg::sInsufficientMemoryErrorClassName = "DezLogMsg:InsufficientMemory";
const char* const DezLogMsg::sProgressClassName = "DezLogMsg:Progress";
const char* const DezLogMsg::sBeginOperationClassName = "DezLogMsg:BeginOp";
const char* const DezLogMsg::sEndOperationClassName = "DezLogMsg:EndOp";
const char* const DezLogMsg::sJournalInformationClassName = "DezLogMsg:Journal";
const char* const DezLogMsg::sInvalidImageFilesClassName = "DezLogMsg:InvalidImages";
const char* const DezLogMsg::sPluginErrorClassName = "DezLogMsg:PluginError";
const char* const DezLogMsg::sRawMessageName = "DezLogMsgRawMessage";
const char* const DezLogMsg::sIDName = "DezLogMsgID";
const char* const DezLogMsg::sMessageCode = "DezLogMsgMessageCode";

namespace
{

// The translation of `text` in the localization; `text` itself when it has none.
const char* Localize(DezLocalization* localization, const char* text)
{
    if (!localization || !text)
        return text ? text : "";
    const char* translated = localization->GetLocalizedMessage(text);
    return translated ? translated : text;
}

const char* const kDefaultPrefix = "LOG";

using PrefixMap = DezMap<DezString, DezString>;

// Built on first use and destroyed at process exit, so a manager made during static
// initialisation still finds it.
PrefixMap& LogPrefixes()
{
    static PrefixMap prefixes;
    return prefixes;
}

DezLogMsg* CreateWithText(const char* className, const char* text, const char* id)
{
    DezLogMsg* message = DezLogMsg::Create(className);
    message->Add(DezLogMsg::sRawMessageName, text);
    message->Add(DezLogMsg::sIDName, id);
    return message;
}

// Writes characters into the caller's buffer while counting down the space left; when
// it reaches 0 the last character becomes the terminating zero and the write fails.
class BoundedWriter
{
public:
    // Needs a non-null buffer and a size of at least 1, which FormatLogMessage checks first: from
    // 0 the countdown in Put would go to -1 and not stop the writing.
    BoundedWriter(char* buffer, int size) : mBuffer(buffer), mSpace(size) {}

    bool Put(char c)
    {
        mBuffer[mCount++] = c;
        // With size 4, "abc" leaves one place for Finish. A fourth character takes the last place,
        // brings the space to 0 and is overwritten by the zero, so the buffer holds "abc" and the
        // call returns false. No Put may follow a false, as it would write past the end.
        if (--mSpace == 0)
        {
            mBuffer[mCount - 1] = 0;
            return false;
        }
        return true;
    }
    bool Put(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            if (!Put(text[i]))
                return false;
        return true;
    }
    // Valid only while no Put has failed: mCount is then below the size, so the zero fits.
    void Finish() { mBuffer[mCount] = 0; }

private:
    char* mBuffer;
    int mSpace;
    int mCount = 0;
};

} // namespace

DezLogMsg::DezLogMsg() = default;

DezLogMsg::DezLogMsg(const char* className) : DezMessage(className) {}

DezLogMsg* DezLogMsg::Create(const char* className)
{
    return DezNew<DezLogMsg>(className);
}

void DezLogMsg::Destroy()
{
    DezDelete(this);
}

DezLogMsg::~DezLogMsg() = default;

DezString DezLogMsg::GetClassName() const
{
    // The same for each kind of message; the kind is in the field DezMessage::sClassName, which
    // LogMessagePrefix reads.
    return DezString(sClassName);
}

// The text is the message's raw text, or its localized form. A backslash before "{"
// yields a literal "{"; "{name}" is replaced by the field `name` when the message has
// one and is kept with its braces otherwise; a "{" without a later "}" is plain text.
bool DezLogMsg::Format(char* buffer, int size, DezLocalization* localization)
{
    return detail::FormatLogMessage(*this, buffer, size, localization);
}

const char* DezLogMsg::GetMessagePrefix() const
{
    return detail::LogMessagePrefix(*this);
}

bool detail::FormatLogMessage(const DezMessage& message, char* buffer, int size,
                              DezLocalization* localization)
{
    // This failure and the one for a missing text leave the buffer unwritten, while a cut text is
    // left terminated, so callers must check the result before reading the buffer.
    if (!buffer || size < 1)
        return false;
    DezString text;
    if (!message.Get(DezLogMsg::sRawMessageName, text) || text.IsEmpty())
        return false;

    if (localization)
    {
        DezString id;
        message.Get(DezLogMsg::sIDName, id);
        const char* byId = Localize(localization, id.Buffer());
        // Getting the identifier back unchanged counts as having no translation, and the text
        // itself is then looked up. This happens before placeholders are expanded, so a
        // translation may put them in another order.
        if (std::strcmp(byId, id.Buffer()) != 0)
            text = DezString(byId);
        else
            text = DezString(Localize(localization, text.Buffer()));
    }

    BoundedWriter out(buffer, size);
    const char* src = text.Buffer();
    const size_t length = text.GetLen();
    for (size_t i = 0; i < length; ++i)
    {
        const char c = src[i];
        // Only a backslash directly before "{" is special; others, as in a file path, are copied.
        // The extra step of i keeps the brace from being read as a placeholder.
        if (c == '\\' && i + 1 < length && src[i + 1] == '{')
        {
            if (!out.Put('{'))
                return false;
            ++i;
            continue;
        }
        if (c == '{')
        {
            // In "Read {file} ok", i is 5 and the closing brace is at 10: the name has 10 - 5 - 1
            // = 4 characters, the form kept with its braces 10 - 5 + 1 = 6. A "{" at the very end
            // searches 0 characters and finds nothing.
            const char* close = static_cast<const char*>(std::memchr(src + i + 1, '}', length - i - 1));
            if (close)
            {
                const size_t end = static_cast<size_t>(close - src);
                DezString name(src + i + 1, end - i - 1);
                DezString value;
                bool written;
                if (message.Get(name.Buffer(), value))
                {
                    // The value is translated too when there is a localization. It is written out
                    // without another scan, so braces inside it do not start a placeholder.
                    const char* shown =
                        localization ? Localize(localization, value.Buffer()) : value.Buffer();
                    written = out.Put(shown, std::strlen(shown));
                }
                else
                {
                    written = out.Put(src + i, end - i + 1);
                }
                if (!written)
                    return false;
                i = end;
                continue;
            }
        }
        if (!out.Put(c))
            return false;
    }
    out.Finish();
    return true;
}

const char* detail::LogMessagePrefix(const DezMessage& message)
{
    DezString className;
    if (!message.Get(DezMessage::sClassName, className))
        return kDefaultPrefix;
    // The whole class name is the key, with no fall-back from "DezLogMsg:PluginError" to
    // "DezLogMsg": with just the built-in prefixes registered, that kind gets "LOG". The returned
    // pointer must not be kept across a change or removal of its entry.
    const PrefixMap::RecordType* record = LogPrefixes().Find(className);
    return record ? record->GetValue().Buffer() : kDefaultPrefix;
}

DezLogMsg* DezLogMsg::CreateDebugLogMsg(const char* text, const char* id)
{
    return CreateWithText(sDebugClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateInfoLogMsg(const char* text, const char* id)
{
    return CreateWithText(sInfoClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateWarningLogMsg(const char* text, const char* id)
{
    return CreateWithText(sWarningClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateFatalLogMsg(const char* text, const char* id)
{
    return CreateWithText(sFatalClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateErrorLogMsg(const char* text, const char* id)
{
    return CreateWithText(sErrorClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateErrorLogMsg(const DezStatus& status, const char* id)
{
    return CreateWithText(sErrorClassName, status.GetErrorString(), id);
}

DezLogMsg* DezLogMsg::CreateDezOOPCrashErrorLogMsg(const char* text, const char* id)
{
    return CreateWithText(sDezOOPCrashErrorClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateInsufficientDiskErrorLogMsg(const char* text, const char* id)
{
    return CreateWithText(sInsufficientDiskErrorClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateInsufficientMemoryErrorLogMsg(const char* text, const char* id)
{
    return CreateWithText(sInsufficientMemoryErrorClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateProgressLogMsg(const char* text, double progress, const char* id)
{
    DezLogMsg* message = CreateWithText(sProgressClassName, text, id);
    // This field name has no shared constant, so code that reads it must spell it the same way.
    message->Add("progress", progress);
    return message;
}

DezLogMsg* DezLogMsg::CreateBeginOperationLogMsg(const char* text, const char* id, double granularity,
                                                 double initialCompleteness)
{
    DezLogMsg* message = CreateWithText(sBeginOperationClassName, text, id);
    message->Add("granularity", granularity);
    message->Add("initial_completeness", initialCompleteness);
    return message;
}

DezLogMsg* DezLogMsg::CreateEndOperationLogMsg(const char* text, const char* id)
{
    return CreateWithText(sEndOperationClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateJournalLogMsg(const char* text, const char* id)
{
    return CreateWithText(sJournalInformationClassName, text, id);
}

DezLogMsg* DezLogMsg::CreateInvalidImageFilesLogMsg(const char* text, const char* id)
{
    return CreateWithText(sInvalidImageFilesClassName, text, id);
}

DezLogMsg* DezLogMsg::CreatePluginErrorLogMsg(const char* text, int code, const char* id)
{
    DezLogMsg* message = CreateWithText(sPluginErrorClassName, text, id);
    message->Add(sMessageCode, code);
    return message;
}

void DezLogMsg::RegisterMessagePrefix(const char* className, const char* prefix)
{
    if (!className)
        return;
    // A null prefix still makes an entry, so LogMessagePrefix then returns that entry's string and
    // not the default.
    LogPrefixes()[DezString(className)] = DezString(prefix ? prefix : "");
}

void DezLogMsg::UnregisterMessagePrefix(const char* className)
{
    if (className)
        LogPrefixes().Remove(DezString(className));
}

namespace
{
struct BuiltInPrefix
{
    const char* className;
    const char* prefix;
};

// The class names are spelt out again here, so a change to one of the constants above must be
// repeated in this table, or its messages fall back to "LOG".
constexpr BuiltInPrefix kBuiltInPrefixes[] = {
    {"DezLogMsg", "LOG"},
    {"DezLogMsg:Debug", "DEBUG"},
    {"DezLogMsg:Info", "INFO"},
    {"DezLogMsg:Warning", "WARNING"},
    {"DezLogMsg:Fatal", "FATAL"},
    {"DezLogMsg:Error", "ERROR"},
    {"DezLogMsg:Progress", "PROGRESS"},
    {"DezLogMsg:BeginOp", "BEGIN-OP"},
    {"DezLogMsg:EndOp", "END-OP"},
    {"DezLogMsg:Journal", "JOURNAL"},
};
} // namespace

void DezRegisterBuiltInLogPrefixes()
{
    for (const BuiltInPrefix& entry : kBuiltInPrefixes)
        DezLogMsg::RegisterMessagePrefix(entry.className, entry.prefix);
}

void DezUnregisterBuiltInLogPrefixes()
{
    // Removal goes by class name alone, so it also drops a prefix that a caller has since
    // registered over a built-in one.
    for (const BuiltInPrefix& entry : kBuiltInPrefixes)
        DezLogMsg::UnregisterMessagePrefix(entry.className);
}

} // namespace diviva
