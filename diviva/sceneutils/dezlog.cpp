#include "diviva/sceneutils/dezlog.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlocalizationmanager.h"
#include "diviva/sceneutils/dezlogmsg.h"

#include <cstring>
#include <string>

namespace diviva
{

namespace
{

constexpr int kFormatBufferSize = 1024;

// Whether the sinks that write text take the message (class "DezLogMsg").
bool IsLogMessage(const DezMessage* message)
{
    return message && message->IsClass(DezLogMsg::sClassName);
}

// "time: PREFIX: text" with the line break; empty when the formatted text is empty. A
// message of a log-message class need not be a DezLogMsg object, so one that is not is
// formatted by the same rules without being cast to one.
std::string BuildLine(DezMessage& message, DezLocalization* localization)
{
    char text[kFormatBufferSize] = {};
    auto* logMessage = dynamic_cast<DezLogMsg*>(&message);
    if (logMessage)
        logMessage->Format(text, kFormatBufferSize, localization);
    else
        detail::FormatLogMessage(message, text, kFormatBufferSize, localization);
    if (text[0] == 0)
        return std::string();
    char stamp[64] = {};
    DezMessageListener::GetTimeStamp(stamp, sizeof stamp);
    std::string line(stamp);
    line += ": ";
    line += logMessage ? logMessage->GetMessagePrefix() : detail::LogMessagePrefix(message);
    line += ": ";
    line += text;
    line += '\n';
    return line;
}

} // namespace

DezLogBase::DezLogBase() : mLocalizationManager(DezNew<DezLocalizationManager>())
{
    mLocalizationManager->SetLocalizationBaseNamePrefix("ZOZIDO");
}

DezLogBase::~DezLogBase()
{
    DezDelete(mLocalizationManager);
}

DezLogConsole::DezLogConsole(const char*) {}

void DezLogConsole::ReceiveLogMessage(DezMessage* message)
{
    if (!IsLogMessage(message))
        return;
    const std::string line = BuildLine(*message, GetLocalizationManager()->GetCurrentLocalization());
    if (line.empty())
        return;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

DezLogCallback::DezLogCallback(const char*) {}

void DezLogCallback::SetCallback(Callback callback, void* userData)
{
    mCallback = callback;
    mUserData = userData;
}

void DezLogCallback::ReceiveLogMessage(DezMessage* message)
{
    if (mCallback)
        mCallback(message, mUserData);
}

DezLogFile::DezLogFile(const char*) {}

DezLogFile::~DezLogFile()
{
    CloseFile();
}

void DezLogFile::SetFile(const char* path, bool truncate)
{
    CloseFile();
    mPath = path ? path : "";
    if (!mPath.IsEmpty())
        mStream = std::fopen(mPath.Buffer(), truncate ? "w" : "a+");
}

void DezLogFile::CloseFile()
{
    if (mStream)
    {
        std::fclose(mStream);
        mStream = nullptr;
    }
}

void DezLogFile::ReceiveLogMessage(DezMessage* message)
{
    if (!mStream)
        return;
    if (!IsLogMessage(message))
        return;
    const std::string line = BuildLine(*message, nullptr);
    if (line.empty())
        return;
    // An escaped line break in the text ends the line in the file.
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n')
        {
            out += '\n';
            ++i;
        }
        else
        {
            out += line[i];
        }
    }
    std::fwrite(out.data(), 1, out.size(), mStream);
    std::fflush(mStream);
}

} // namespace diviva
