# The Exec= value of a desktop entry for one program path: quoted and escaped
# as the Desktop Entry specification asks, whatever characters the install
# prefix holds.
function(lanternfig_desktop_exec output program)
  set(exec "${program}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  foreach(special "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
  endforeach()
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(${output} "\"${exec}\"" PARENT_SCOPE)
endfunction()
