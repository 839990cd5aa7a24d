# The views' QML modules. Every module is a static library with its QML files
# compiled in and its C++ types registered by the QML_ELEMENT family of
# macros; a program or test loads a module by linking its plugin target
# (`<Name>Plugin`), whose import object pulls the module in at start-up.
#
# The modules' files go under the resource prefix Qt 6.4's engine searches
# by default, so `import Lanternfig.Style` works in every engine without
# adding an import path; the build's own copies (qmldir, type descriptions)
# land in build/qml, where qmllint finds them.
set(QT_QML_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml)
set(LANTERNFIG_QML_RESOURCE_PREFIX /qt-project.org/imports)

# lanternfig_qml_module(<target> <uri> [PLUGIN_TARGET <name>] [QML_FILES ...]
# [SOURCES ...] ...): makes <target> (made here as a static library unless it
# exists) the module `<uri> 1.0`, with the plugin target <name> (by default
# `<target>Plugin`). Other arguments go to qt_add_qml_module unchanged.
function(lanternfig_qml_module target uri)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "PLUGIN_TARGET" "")
  if(NOT ARG_PLUGIN_TARGET)
    set(ARG_PLUGIN_TARGET ${target}Plugin)
  endif()
  if(NOT TARGET ${target})
    add_library(${target} STATIC)
  endif()
  qt_add_qml_module(${target}
    URI ${uri}
    VERSION 1.0
    RESOURCE_PREFIX ${LANTERNFIG_QML_RESOURCE_PREFIX}
    PLUGIN_TARGET ${ARG_PLUGIN_TARGET}
    # The C++ types derive from and use Qt Quick's (items, colours, points):
    # qmllint and the QML compiler find those through this dependency.
    DEPENDENCIES QtQuick
    ${ARG_UNPARSED_ARGUMENTS})
  # The QML is compiled to byte code only: Qt 6.4's compiler of bindings to
  # C++ gets the bindings over the look gadgets wrong (a button's hover
  # scale and colour keep their first values; StyleQuick's tests fail with
  # it), while byte code runs every binding as the interpreter does.
  set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
endfunction()
