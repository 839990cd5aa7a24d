#pragma once

#include <QString>

#include <string_view>

namespace lanternfig {

// A fixed text of the tabs' tables, as the views take it.
inline QString tabText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace lanternfig
