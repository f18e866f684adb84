# Makes the man page of deskward from its help: help2man reads `deskward --help`
# and `--version`; the help of each command follows as a section of its own,
# as the program prints it, so the page says no more and no less than --help.
#   cmake -DHELP2MAN=... -DPROGRAM=build/bin/deskward -DOUTPUT=deskward.1.gz -P man_page.cmake

get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
set(include_file ${directory}/deskward.h2m)
set(page ${directory}/deskward.1)

# Text as roff prints it verbatim: backslashes and dashes escaped, and no line
# starting with a control character.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(sections "[COMMANDS]\n")
foreach(command init start status users "users DIR add" "users DIR change" "users DIR remove"
                "users DIR owner-password" protect "protect DIR add" "protect DIR remove")
  separate_arguments(words UNIX_COMMAND "${command}")
  # 72 columns: the page indents what it quotes by 7.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env COLUMNS=72 ${PROGRAM} ${words} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "deskward ${command} --help failed (${result})")
  endif()
  roff_text("${help}" help)
  string(APPEND sections ".SS \"deskward ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND sections
       "[FILES]\n"
       ".TP\n.I share/deskward/default_machine\n"
       "The built-in default machine that \\fBinit\\fR copies, found from the program's own "
       "directory (\\fI../share/deskward/default_machine\\fR); the Debian package installs it in "
       "\\fI/usr/share/deskward/default_machine\\fR.\n"
       ".TP\n.I DIR/machine.ini\n"
       "The description of a machine: its drives and its Windows directory.\n")
file(WRITE ${include_file} "${sections}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --source=DESKWARD
          "--name=desktop lock for shared Windows 3.1 machines, played on a machine directory"
          --include=${include_file} --output=${page} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed (${result})")
endif()
# Debian keeps man pages compressed, without a name or time in the gzip header.
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip of the man page failed (${result})")
endif()
