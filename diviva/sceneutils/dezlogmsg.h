// DezLogMsg: the library's log message.
//
// A log message is a DezMessage whose class name tells its kind ("DezLogMsg:Info",
// "DezLogMsg:Warning" ...). Its text (field sRawMessageName) may hold placeholders, a
// field name in braces, that Format fills from the message's own fields; its
// identifier (field sIDName) lets a localization replace the text. A process-wide
// registry maps each class name to the short prefix printed in front of its lines.
#pragma once

#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezLocalization;
class DezStatus;

class DezLogMsg : public DezMessage
{
public:
    static const char* const sClassName;                        ///< "DezLogMsg"
    static const char* const sDebugClassName;                   ///< "DezLogMsg:Debug"
    static const char* const sInfoClassName;                    ///< "DezLogMsg:Info"
    static const char* const sWarningClassName;                 ///< "DezLogMsg:Warning"
    static const char* const sFatalClassName;                   ///< "DezLogMsg:Fatal"
    static const char* const sErrorClassName;                   ///< "DezLogMsg:Error"
    static const char* const sDezOOPCrashErrorClassName;        ///< "DezLogMsg:DezOOPRendererCrash"
    static const char* const sInsufficientDiskErrorClassName;   ///< "DezLogMsg:InsufficientDisk"
    static const char* const sInsufficientMemoryErrorClassName; ///< "DezLogMsg:InsufficientMemory"
    static const char* const sProgressClassName;                ///< "DezLogMsg:Progress"
    static const char* const sBeginOperationClassName;          ///< "DezLogMsg:BeginOp"
    static const char* const sEndOperationClassName;            ///< "DezLogMsg:EndOp"
    static const char* const sJournalInformationClassName;      ///< "DezLogMsg:Journal"
    static const char* const sInvalidImageFilesClassName;       ///< "DezLogMsg:InvalidImages"
    static const char* const sPluginErrorClassName;             ///< "DezLogMsg:PluginError"
    static const char* const sRawMessageName;                   ///< field of the text: "DezLogMsgRawMessage"
    static const char* const sIDName;                           ///< field of the identifier: "DezLogMsgID"
    static const char* const sMessageCode; ///< field of a plug-in error code: "DezLogMsgMessageCode"

    /// A message without class name.
    DezLogMsg();
    /// A message of that class name.
    explicit DezLogMsg(const char* className);

    /// A heap message (DezMalloc) of that class name; ended by Destroy.
    static DezLogMsg* Create(const char* className);
    /// Runs the destructor and frees the memory (messages made on the heap by this class only).
    void Destroy() override;
    ~DezLogMsg() override;
    /// "DezLogMsg".
    DezString GetClassName() const override;

    /// Writes the text with its placeholders filled into `buffer` (see the .cpp); false for
    /// a null buffer, a size below 1, a missing or empty text, or a text cut to the size.
    virtual bool Format(char* buffer, int size, DezLocalization* localization);
    /// The prefix registered for this message's class name, "LOG" when none is; points
    /// into the registry.
    virtual const char* GetMessagePrefix() const;

    /// New messages holding `text` and `id` (either may be null), each of its class.
    static DezLogMsg* CreateDebugLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateInfoLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateWarningLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateFatalLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateErrorLogMsg(const char* text, const char* id);
    /// An error message whose text is the status's error string.
    static DezLogMsg* CreateErrorLogMsg(const DezStatus& status, const char* id);
    static DezLogMsg* CreateDezOOPCrashErrorLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateInsufficientDiskErrorLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateInsufficientMemoryErrorLogMsg(const char* text, const char* id);
    /// Also holds the field "progress".
    static DezLogMsg* CreateProgressLogMsg(const char* text, double progress, const char* id);
    /// Also holds the fields "granularity" and "initial_completeness".
    static DezLogMsg* CreateBeginOperationLogMsg(const char* text, const char* id, double granularity,
                                                 double initialCompleteness);
    static DezLogMsg* CreateEndOperationLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateJournalLogMsg(const char* text, const char* id);
    static DezLogMsg* CreateInvalidImageFilesLogMsg(const char* text, const char* id);
    /// Also holds the code in the field sMessageCode.
    static DezLogMsg* CreatePluginErrorLogMsg(const char* text, int code, const char* id);

    /// Sets the prefix of a class name, adding or replacing it. Not locked: called while
    /// the built-in classes are registered.
    static void RegisterMessagePrefix(const char* className, const char* prefix);
    /// Removes the prefix of a class name, when present.
    static void UnregisterMessagePrefix(const char* className);
};

namespace detail
{
/// DezLogMsg::Format and GetMessagePrefix on any message, for the sinks, which also
/// write plain messages that carry a log-message class name.
bool FormatLogMessage(const DezMessage& message, char* buffer, int size, DezLocalization* localization);
const char* LogMessagePrefix(const DezMessage& message);
} // namespace detail

/// Registers the prefixes of the ten built-in log-message classes ("DezLogMsg" "LOG" ...
/// "DezLogMsg:Journal" "JOURNAL"); run when the built-in classes are registered.
void DezRegisterBuiltInLogPrefixes();
/// Removes the same ten prefixes; run when the built-in classes are released.
void DezUnregisterBuiltInLogPrefixes();

} // namespace diviva
