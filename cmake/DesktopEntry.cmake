# Sets `out` to the Exec value of a desktop entry that runs `program`: quoted
# and escaped as desktop entries require, whatever characters the install
# prefix holds.
function(lanternfig_desktop_exec out program)
  set(exec "${program}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  foreach(special "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
  endforeach()
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(${out} "\"${exec}\"" PARENT_SCOPE)
endfunction()
