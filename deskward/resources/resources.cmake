# The library's resources: the dialog template and the icon, compiled into a
# resource table (DeskwardResources).  The icon file is bound in as a byte
# array, as the resource compiler would bind it into the module.  The array's
# source is made by the build from the icon, and only when the icon (or the
# script that writes it) changed: configuring again rewrites nothing, so a
# build with no change compiles and links nothing.
file(GLOB DESKWARD_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/deskward/resources/*.cpp)
set(DESKWARD_ICON ${CMAKE_SOURCE_DIR}/deskward/resources/programicon.ico)
set(DESKWARD_ICON_CPP ${CMAKE_BINARY_DIR}/generated/programicon_data.cpp)
add_custom_command(
  OUTPUT ${DESKWARD_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${DESKWARD_ICON} -DOUTPUT=${DESKWARD_ICON_CPP}
          -P ${CMAKE_SOURCE_DIR}/deskward/resources/embed_icon.cmake
  DEPENDS ${DESKWARD_ICON} ${CMAKE_SOURCE_DIR}/deskward/resources/embed_icon.cmake
  COMMENT "Binding the program icon into the library"
  VERBATIM)
list(APPEND DESKWARD_RESOURCE_SOURCES ${DESKWARD_ICON_CPP})
