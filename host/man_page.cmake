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
# What --help has no room for: the exit codes in one place, the environment,
# the files, examples and where to read on.
string(APPEND sections
       "[EXIT STATUS]\n"
       "Every command: 0 done, 1 its work failed, 2 bad usage, refused input, a directory that "
       "is not a machine or a machine that another command holds.\n"
       ".TP\n\\fBstart\\fR\n"
       "0 the desktop was handed over, 1 the load failed, 3 Windows ended (Exit Windows), "
       "4 Windows was asked to restart, 5 the machine was switched off at the password prompt, "
       "130 Ctrl+C at the dialog; 2 also for a display asked for that cannot be opened and a "
       "screenshot that cannot be written.\n"
       ".TP\n\\fBstatus \\-\\-check\\fR\n"
       "0 unlocked, 3 locked, 4 partly locked; with several machines the worst of them.\n"
       "[ENVIRONMENT]\n"
       ".TP\n.B DISPLAY\n"
       "The X display that \\fBstart\\fR shows the screen on when no keys are given.\n"
       ".TP\n.B NO_COLOR\n"
       "Set: the dialog in the terminal is drawn without colours.\n"
       ".TP\n.B TERM\n"
       "The terminal the dialog is drawn on; a dumb one is refused.\n"
       ".TP\n.B COLUMNS\n"
       "The width of the help texts (at most 80).\n"
       ".TP\n.B DESKWARD_FONT_DIR\n"
       "A folder of the 75-dpi Helvetica bitmap fonts to draw the screen in, in place of "
       "xfonts-75dpi.\n"
       ".TP\n.B DESKWARD_MACHINE\n"
       "The machine that \\fIscripts/start.sh\\fR of the source tree starts "
       "(machines/default unless it says otherwise).\n"
       "[FILES]\n"
       ".TP\n.I share/deskward/default_machine\n"
       "The built-in default machine that \\fBinit\\fR copies, found from the program's own "
       "directory (\\fI../share/deskward/default_machine\\fR); the Debian package installs it in "
       "\\fI/usr/share/deskward/default_machine\\fR.\n"
       ".TP\n.I DIR/machine.ini\n"
       "The description of a machine, all keys optional: [Drives] C= (any letter) the folder of "
       "a drive; [Windows] Directory=, SystemDirectory=, CurrentDirectory=, Debug=, "
       "ScreenWidth=, ScreenHeight=, RefuseExit=.\n"
       ".TP\n.I DIR/C/WINDOWS\n"
       "WIN.INI, PROGMAN.INI and the group files, ORVWARD.INI (the product's settings and the "
       "scrambled owner password), ORVANE.INI (the last login's slot), WIN.LCK (WIN.INI's "
       "backup while locked); SYSTEM holds the DOS-application modules and the blockers.\n"
       ".TP\n.I DIR/C/WINDOWS/ORVANE/WARD\n"
       "The product's programs, the user file ORVWARD.CFG, the protection list ORVWARD.PRT and "
       "the login log ORVWARD.LOG. OrvaneWard is the product's name inside Windows.\n"
       "[EXAMPLES]\n"
       ".nf\n"
       "printf 'OWNER1\\en' | deskward init lab/pc01 \\-\\-owner\\-password\\-stdin\n"
       "deskward start lab/pc01 \\-\\-keys '~'\n"
       "deskward status lab/pc01\n"
       "deskward status \\-\\-check lab/*\n"
       "printf 'PUPIL\\en' | deskward users lab/pc01 add Pupil \\-\\-password\\-stdin\n"
       "deskward protect lab/pc01 add 'C:\\eWINDOWS' SOL.EXE READONLY,HIDE\n"
       ".fi\n"
       "[SEE ALSO]\n"
       "\\fBgetfattr\\fR(1), \\fBsetfattr\\fR(1) for the DOS attributes in "
       "user.DOSATTRIB; \\fBhelp2man\\fR(1); the README of the source tree.\n")
file(WRITE ${include_file} "${sections}")

# The footer names the version, as --version prints it.
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version_line
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "deskward --version failed (${result})")
endif()
string(REGEX REPLACE "^deskward " "" version "${version_line}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--source=DESKWARD ${version}"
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
