# The LV2 UI: the editor over the host's channel (OmbrexaI_ui.so in the bundle). The connection
# is a library of its own so that tests can drive it without a host or a window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMBREXA_LV2_UI_DEPS REQUIRED IMPORTED_TARGET lv2 x11)

add_library(ombrexa_lv2_ui_connection STATIC ${CMAKE_CURRENT_LIST_DIR}/ui_connection.cpp)
target_include_directories(ombrexa_lv2_ui_connection PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ombrexa_lv2_ui_connection PUBLIC ombrexa_core PkgConfig::OMBREXA_LV2_UI_DEPS
                      ombrexa_flags)

if(NOT DEFINED OMBREXA_LV2_BUNDLE)
  set(OMBREXA_LV2_BUNDLE ${PROJECT_BINARY_DIR}/lv2-bundles/OmbrexaI.lv2)
endif()
add_library(ombrexa_lv2_ui MODULE ${CMAKE_CURRENT_LIST_DIR}/ui.cpp)
target_link_libraries(ombrexa_lv2_ui PRIVATE ombrexa_lv2_ui_connection ombrexa_editor)
set_target_properties(ombrexa_lv2_ui PROPERTIES PREFIX "" OUTPUT_NAME OmbrexaI_ui
                      LIBRARY_OUTPUT_DIRECTORY ${OMBREXA_LV2_BUNDLE})
# Only the descriptor is exported; the kit's and the engine's symbols stay inside, so that two
# plug-ins built from the same kit never meet in a host.
set(lv2_ui_exports ${CMAKE_CURRENT_LIST_DIR}/ui_exports.map)
target_link_options(ombrexa_lv2_ui PRIVATE -Wl,--version-script=${lv2_ui_exports} -Wl,--no-undefined
                    -Wl,--exclude-libs,ALL)
set_property(TARGET ombrexa_lv2_ui APPEND PROPERTY LINK_DEPENDS ${lv2_ui_exports})
