#pragma once

#include <stdexcept>
#include <string>

namespace lanternfig {

// Why a stop command brought no result. Every outcome the computer reports,
// a refusal included, is a result instead.
class StopError : public std::runtime_error {
public:
    enum class Case {
        signingFailed,  // encoding or the signer failed; `description` says how
        notPaired,      // not an active paired computer, revoked by it, no pair key, or not sealable
        cancelled,      // the person declined to sign
        noAnswer,       // no result within the time-out
    };

    StopError(Case c, std::string description = {});
    Case kind() const { return case_; }
    const std::string& description() const { return description_; }
    friend bool operator==(const StopError& a, const StopError& b) {
        return a.case_ == b.case_ && a.description_ == b.description_;
    }

private:
    Case case_;
    std::string description_;
};

// Why no tunnel was opened.
class TunnelError : public std::runtime_error {
public:
    enum class Case {
        denied,          // the computer refused; `description` is its sentence
        signingFailed,   // encoding or the signer failed
        notPaired,       // as for a stop, or the client was never started
        cancelled,       // the person declined to sign
        noAnswer,        // no reply within the time-out
        couldNotListen,  // no local port could be opened
    };

    TunnelError(Case c, std::string description = {});
    Case kind() const { return case_; }
    const std::string& description() const { return description_; }
    friend bool operator==(const TunnelError& a, const TunnelError& b) {
        return a.case_ == b.case_ && a.description_ == b.description_;
    }

private:
    Case case_;
    std::string description_;
};

}  // namespace lanternfig
