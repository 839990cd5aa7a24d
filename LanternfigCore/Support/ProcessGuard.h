#pragma once

namespace lanternfig {

// Keeps other programs of the same user from attaching to this process
// (ptrace) or reading its memory and /proc files. The Companion identifies
// its callers through those /proc files, so a caller opens itself up again
// for exactly as long as it talks to the Companion (CompanionConnection does).
class ProcessGuard {
public:
    // Marks this process not dumpable; call first thing in main().
    static void forbidAttaching();

    // While one lives, this process is dumpable again if it was closed; the
    // last one to go closes it again. Any thread; nests.
    class Inspectable {
    public:
        Inspectable();
        ~Inspectable();
        Inspectable(const Inspectable&) = delete;
        Inspectable& operator=(const Inspectable&) = delete;
    };
};

}  // namespace lanternfig
