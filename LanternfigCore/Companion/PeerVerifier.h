#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Companion/PeerVerdict.h"

namespace lanternfig {

class PeerVerifier {
public:
    virtual ~PeerVerifier() = default;
    // Judges the peer of a connected socket; never reads from it.
    virtual PeerVerdict verify(int socket) const = 0;
    // Judges the same connection again once its request has been read: the
    // caller may have replaced its program (exec) since `first`.
    virtual PeerVerdict verifyAgain(int socket, const PeerVerdict& first) const {
        (void)first;
        return verify(socket);
    }
};

// Admits a caller that passes the rule every caller must pass (CallerRule:
// this user, these user and mount namespaces) and runs one of the allowed
// executables: the same file (device and inode of /proc/PID/exe, so a copy, a
// renamed file or a different build at the same path does not pass), started
// from the allowed path itself. A hard link elsewhere is the same file, but
// Qt looks for plugins and QML modules beside the path a program was started
// from, so a folder of the caller's would lend it code. Refused whatever
// their executable: a caller started with a variable or an argument that
// loads other code into it (the loader's, OpenSSL's, Qt's, the graphics
// drivers'), and a stopped or traced one, which does what whoever holds it
// wants. A variable that only names installed code (QT_QPA_PLATFORM=xcb, a
// driver's name) is fine: what it names is looked for in the system's
// folders and the allowed executable's own.
//
// This keeps out other programs, sandboxed ones included, not a determined
// program of the same user outside any sandbox: such a program can start an
// allowed executable and take it over in ways no look at /proc can see. It
// gains nothing by that which the user's own `kill` does not already give it.
class ExecutableVerifier : public PeerVerifier {
public:
    explicit ExecutableVerifier(std::vector<std::string> allowedExecutables)
        : allowedExecutables_(std::move(allowedExecutables)) {}

    // The installed `lanternfig-app` and `lanternfig`, those of the build tree,
    // and the build tree's `lanternfig-app-tests`.
    static ExecutableVerifier lanternfigApp();

    const std::vector<std::string>& allowedExecutables() const { return allowedExecutables_; }

    PeerVerdict verify(int socket) const override;
    // Also refuses a process that is not the one first judged (same pid,
    // another start: the first has ended and the pid was reused).
    PeerVerdict verifyAgain(int socket, const PeerVerdict& first) const override;

    // Variables that make the loader, OpenSSL or Qt load code from where they
    // say, refused whatever their value.
    static constexpr std::string_view codeLoadingVariables[] = {
        "LD_PRELOAD",       "LD_AUDIT",        "LD_LIBRARY_PATH",   "GCONV_PATH",
        "QT_PLUGIN_PATH",   "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS",
        "QML2_IMPORT_PATH", "QML_IMPORT_PATH", "OPENSSL_CONF",      "OPENSSL_CONF_INCLUDE",
        "OPENSSL_MODULES",  "OPENSSL_ENGINES", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR",
        "GTK_PATH",         "GTK_EXE_PREFIX",  "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE",
        "GDK_PIXBUF_MODULEDIR"};
    // Where the graphics drivers are looked for: code only a GPU scene graph
    // loads, which the programs use only when QT_QUICK_BACKEND or
    // QSG_RHI_BACKEND asks for one (otherwise they draw in software).
    static constexpr std::string_view driverVariables[] = {
        "LIBGL_DRIVERS_PATH", "LIBGL_DRIVERS_DIR", "GBM_BACKENDS_PATH", "__EGL_VENDOR_LIBRARY_DIRS",
        "__EGL_VENDOR_LIBRARY_FILENAMES", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES",
        "VK_LAYER_PATH", "VK_ADD_LAYER_PATH"};
    // Variables that name installed code, refused only when the name is a
    // path (holds a '/'), which makes it code of the caller's choice.
    static constexpr std::string_view codeNamingVariables[] = {
        "__GLX_VENDOR_LIBRARY_NAME", "MESA_LOADER_DRIVER_OVERRIDE", "GTK_MODULES", "GTK3_MODULES"};
    // Command-line options Qt reads in every program that loads plugins
    // from where they say or by the name they give; no Lanternfig program
    // is ever started with one. "--" works as well as "-".
    static constexpr std::string_view codeLoadingOptions[] = {
        "-platformpluginpath", "-platform", "-platformtheme", "-plugin", "-qmljsdebugger"};

    // The variable of `environment` (NUL-separated NAME=VALUE entries, as in
    // /proc/PID/environ) that loads code of the caller's choice, by the lists
    // above: the first of `codeLoadingVariables` set (even to nothing), then
    // of `driverVariables` under a GPU scene graph, then of
    // `codeNamingVariables` naming a path; empty when none.
    static std::string_view loaderVariable(std::string_view environment);
    // The first argument after the program's name (NUL-separated, as in
    // /proc/PID/cmdline) that is one of `codeLoadingOptions`, as written;
    // empty when none.
    static std::string loaderOption(std::string_view commandLine);

private:
    static PeerVerdict admitIfUnaltered(pid_t pid);

    std::vector<std::string> allowedExecutables_;
};

}  // namespace lanternfig
