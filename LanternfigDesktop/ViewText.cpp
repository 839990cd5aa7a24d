#include "ViewText.h"

#include "Support/OutsideText.h"

namespace lanternfig {

QString viewText(std::string_view outside) {
    return QString::fromStdString(OutsideText::isolated(OutsideText::bounded(outside)));
}

}  // namespace lanternfig
