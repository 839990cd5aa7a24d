#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Settings/Density.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// What the panel content shows of the application's state after a pass.
struct PanelState {
    std::vector<Server> servers;       // visible, in display order
    std::vector<Server> recentlyGone;  // in the order received
    int hiddenCount = 0;
    std::optional<Timestamp> lastScan;
    bool hasScanned = false;
    std::optional<std::string> scanError;
    Density density = Density::compact;
    bool showCommandLine = false;
};

// Which body the panel shows: the first that applies.
enum class PanelBody { looking, error, empty, list };

namespace PanelTexts {

// The panel's fixed texts.
inline constexpr std::string_view title = "Lanternfig";
inline constexpr std::string_view settings = "Settings";
inline constexpr std::string_view ghost = "Fade when pointer is away";
inline constexpr std::string_view ghostHelp = "Fade when the pointer is away";
inline constexpr std::string_view closePanel = "Close floating panel";
inline constexpr std::string_view closeHelp = "Close";
inline constexpr std::string_view looking = "Looking for servers\u2026";
inline constexpr std::string_view keepTrying = "Lanternfig will keep trying.";
inline constexpr std::string_view hiddenHelp = "Servers filtered out by your settings";
inline constexpr std::string_view quit = "Quit";

PanelBody body(const PanelState& state);
// "1 server", otherwise the count and " servers".
std::string serverCount(std::size_t count);
// "Recently stopped (3)".
std::string recentlyStopped(std::size_t count);
// "2 hidden"; empty when nothing is hidden.
std::string hidden(int count);
// A recently stopped server's name: its provider's, else its process's.
std::string goneName(const Server& server);

}  // namespace PanelTexts

}  // namespace lanternfig
