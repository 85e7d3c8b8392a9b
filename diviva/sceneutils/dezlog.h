// Log sinks: listeners of a message emitter that write log messages out.
//
// DezLogConsole writes each log message as a line on standard error, DezLogFile
// appends it to a file, DezLogCallback hands every message to a function. Sinks read
// messages and never destroy them; the emitter owns them.
#pragma once

#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezstring.h"

#include <cstdio>

namespace diviva
{

class DezLocalizationManager;

/// The common part of the sinks: a localization manager whose file-name prefix is "ZOZIDO".
class DezLogBase : public DezMessageListener
{
public:
    DezLogBase();
    DezLogBase(const DezLogBase&) = delete;
    DezLogBase& operator=(const DezLogBase&) = delete;
    ~DezLogBase() override;

    /// The sink's localization manager (never null).
    DezLocalizationManager* GetLocalizationManager() const { return mLocalizationManager; }

private:
    DezLocalizationManager* mLocalizationManager;
};

/// Writes "time: PREFIX: text" lines on standard error, with the sink's current localization.
class DezLogConsole : public DezLogBase
{
public:
    /// The name is not used.
    explicit DezLogConsole(const char* name = nullptr);
    /// Writes log messages (class "DezLogMsg") whose formatted text is not empty.
    void ReceiveLogMessage(DezMessage* message) override;
};

/// Hands every message, of any class, to a function.
class DezLogCallback : public DezLogBase
{
public:
    using Callback = void (*)(DezMessage* message, void* userData);

    /// No callback; the name is not used.
    explicit DezLogCallback(const char* name = nullptr);
    /// Stores the function and the pointer passed along to it.
    void SetCallback(Callback callback, void* userData);
    void ReceiveLogMessage(DezMessage* message) override;

private:
    Callback mCallback = nullptr;
    void* mUserData = nullptr;
};

/// Writes "time: PREFIX: text" lines to a file, each flushed at once.
class DezLogFile : public DezLogBase
{
public:
    /// No file; the name is not used.
    explicit DezLogFile(const char* name = nullptr);
    /// Closes the file.
    ~DezLogFile() override;

    /// Closes the current file, stores the path and opens it emptied (`truncate`) or for
    /// appending (created when missing). When opening fails the sink has no file.
    void SetFile(const char* path, bool truncate);
    /// Closes the file, when one is open.
    void CloseFile();
    /// The stored path.
    const DezString& GetFile() const { return mPath; }
    /// Whether a file is open.
    bool IsOpen() const { return mStream != nullptr; }

    /// Writes log messages (class "DezLogMsg") whose formatted text is not empty, each
    /// backslash-n pair turned into a line break; nothing without a file.
    void ReceiveLogMessage(DezMessage* message) override;

private:
    DezString mPath;
    std::FILE* mStream = nullptr;
};

} // namespace diviva
