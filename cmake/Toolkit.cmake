# SPDX-License-Identifier: Apache-2.0
# The window toolkit as one target, zwl_wx: its include paths, definitions,
# flags and libraries go only to the targets that link it (the windows, the
# settings store, the tests that drive them), never to the whole tree. The
# network client and the workflow build without it; CheckLayers.cmake
# holds them to that.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base net xml adv)
if(NOT TARGET zwl_wx)
  add_library(zwl_wx INTERFACE)
  target_include_directories(zwl_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(zwl_wx INTERFACE ${wxWidgets_DEFINITIONS}
    $<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>)
  target_compile_options(zwl_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_directories(zwl_wx INTERFACE ${wxWidgets_LIBRARY_DIRS})
  target_link_libraries(zwl_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()
