# The library's resources: the dialog template and the icon, compiled into a
# resource table (DeskwardResources).  The icon file is bound in as a byte
# array, as the resource compiler would bind it into the module; a change of
# the icon reconfigures the build.
file(GLOB DESKWARD_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/deskward/resources/*.cpp)
set(DESKWARD_ICON ${CMAKE_SOURCE_DIR}/deskward/resources/programicon.ico)
set(DESKWARD_ICON_CPP ${CMAKE_BINARY_DIR}/generated/programicon_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DESKWARD_ICON})
set(INPUT ${DESKWARD_ICON})
set(OUTPUT ${DESKWARD_ICON_CPP})
include(${CMAKE_SOURCE_DIR}/deskward/resources/embed_icon.cmake)
list(APPEND DESKWARD_RESOURCE_SOURCES ${DESKWARD_ICON_CPP})
