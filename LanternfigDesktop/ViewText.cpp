#include "ViewText.h"

#include "Support/OutsideText.h"

namespace lanternfig {

QString viewText(std::string_view outside) {
    if (outside.empty()) return {};  // nothing to set apart; views test for an empty text
    return QString::fromStdString(OutsideText::isolated(OutsideText::bounded(outside)));
}

}  // namespace lanternfig
