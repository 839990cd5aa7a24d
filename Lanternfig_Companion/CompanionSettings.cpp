#include "CompanionSettings.h"

namespace lanternfig {

bool CompanionSettings::welcomed() const {
    Json json = file_.readObject();
    auto value = json.find("welcomed");
    return value != json.end() && value->is_boolean() && value->get<bool>();
}

bool CompanionSettings::setWelcomed(bool value) const {
    Json json = file_.readObject();
    json["welcomed"] = value;
    return file_.writeObject(json);
}

}  // namespace lanternfig
