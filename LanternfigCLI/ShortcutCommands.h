#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "Shortcuts/ServerService.h"

// The subcommands that answer about one port: `in-use`, `open`, `copy` and
// `stop`. Each scans this computer afresh, like a desktop shortcut would.
namespace lanternfig::cli {

// The service a subcommand works with (ServerService::live); tests give their own.
using ServiceMaker = std::function<ServerService(bool probe)>;

// Exit statuses of `in-use`: 0 in use, 1 free, 2 usage, 3 the ports could not be read.
inline constexpr int exitFree = 1;
inline constexpr int exitCannotTell = 3;
// Exit statuses of `stop` besides 0 stopped, 1 not stopped and 2 usage.
inline constexpr int exitRefused = 3;       // protected, refused by the Companion, or not confirmed
inline constexpr int exitNotRunning = 4;    // nothing listens on the port
inline constexpr int exitNoCompanion = 5;   // no Companion

int inUseCommand(const std::vector<std::string>& arguments, Streams streams);
int runInUse(const std::vector<std::string>& arguments, Streams streams, const ServiceMaker& makeService);

int openCommand(const std::vector<std::string>& arguments, Streams streams);
int runOpen(const std::vector<std::string>& arguments, Streams streams, const ServiceMaker& makeService);

int stopCommand(const std::vector<std::string>& arguments, Streams streams);
int runStop(const std::vector<std::string>& arguments, Streams streams, const ServiceMaker& makeService);

// What the running application answered to a copy request.
struct AppCopy {
    enum class Kind { copied, failed, appNotRunning };
    Kind kind = Kind::appNotRunning;
    std::string text;  // copied: the address; failed: the application's sentence
};
using CopyThroughApp = std::function<AppCopy(std::int64_t port)>;
// Asks the application on the session bus; it owns the clipboard.
AppCopy copyThroughApp(std::int64_t port);

int copyCommand(const std::vector<std::string>& arguments, Streams streams);
int runCopy(const std::vector<std::string>& arguments, Streams streams, const CopyThroughApp& copy);

// Prints "lanternfig NAME: ERROR" and the command's usage line; the usage status.
int usageError(std::string_view name, const std::string& error, Streams streams);

}  // namespace lanternfig::cli
