/*
 * Builds each sentence from two fragments chosen by the problem: what is wrong and what to do
 * about it. Both are lower case without a full stop, so they can stand in mid-sentence. The
 * builders treat refused apart, because its remedy is a clause of its own and not an instruction
 * that "and sync starts" or "then try again" could follow.
 */
#include "Sync/Trust/KeyringFailure.h"

#include <cctype>

namespace lanternfig::KeyringText {

namespace {

std::string capitalized(std::string_view text) {
    std::string sentence(text);
    // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast to unsigned char first.
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence;
}

// What the person can do about it, as the end of a sentence.
std::string_view remedy(KeyringProblem problem) {
    switch (problem) {
    case KeyringProblem::locked: return "unlock it";
    case KeyringProblem::noDefaultCollection: return "set up a default keyring";
    case KeyringProblem::noService: return "start one (such as gnome-keyring)";
    case KeyringProblem::refused: return "the connection details below say why";
    }
    // Reached only by a value outside the enumerators; it then reads as refused.
    return "the connection details below say why";
}

}  // namespace

std::string_view problem(KeyringProblem problem) {
    switch (problem) {
    case KeyringProblem::locked: return "the keyring is locked";
    case KeyringProblem::noDefaultCollection: return "no keyring is set up (no default collection)";
    case KeyringProblem::noService: return "no keyring service is running";
    case KeyringProblem::refused: return "the keyring refused the request";
    }
    return "the keyring refused the request";
}

std::string syncCannotStart(KeyringProblem which) {
    const std::string said = capitalized(problem(which));
    if (which == KeyringProblem::refused) {
        return said + "; " + std::string(remedy(which)) + ". Trying again shortly.";
    }
    // For locked: "The keyring is locked: unlock it and sync starts. Trying again shortly."
    return said + ": " + std::string(remedy(which)) + " and sync starts. Trying again shortly.";
}

std::string pairKeyNotStored(KeyringProblem which) {
    const std::string said = "Couldn't store the pairing key: " + std::string(problem(which));
    if (which == KeyringProblem::refused) return said + "; " + std::string(remedy(which)) + ".";
    // The remedy opens a sentence here, so it needs its capital: "Unlock it, then try again."
    return said + ". " + capitalized(remedy(which)) + ", then try again.";
}

std::string pairKeyUnreadable(KeyringProblem which) {
    const std::string said = "Its pairing key can't be read: " + std::string(problem(which));
    if (which == KeyringProblem::refused) return said + "; " + std::string(remedy(which)) + ".";
    return said + ". To let it connect, " + std::string(remedy(which)) + ".";
}

}  // namespace lanternfig::KeyringText
