# The component libraries the branding tests load besides Emblor: another brand, a
# brand with an unusable logo, and libraries that fail at each step of creating the
# class. They go to tests/lib, never beside the program.
emblor_library(other_emblor ${CMAKE_CURRENT_LIST_DIR}/libraries/other_brand.cpp)
emblor_library(bad_logo_emblor ${CMAKE_CURRENT_LIST_DIR}/libraries/bad_logo_brand.cpp)
set(branding_test_libraries other_emblor bad_logo_emblor)
foreach(variant no_class_object class_not_available null_class_object factory_fails)
    set(library broken_emblor_${variant})
    add_library(${library} SHARED ${CMAKE_CURRENT_LIST_DIR}/libraries/broken_component.cpp)
    string(TOUPPER "BROKEN_${variant}" variant_define)
    target_compile_definitions(${library} PRIVATE ${variant_define})
    target_include_directories(${library} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    set_target_properties(${library} PROPERTIES
        AUTOMOC OFF CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    list(APPEND branding_test_libraries ${library})
endforeach()
set_target_properties(${branding_test_libraries} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lib)

file(GLOB branding_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(test_source ${branding_tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target branding_${test_name})
    add_dependencies(${target} emblor ${branding_test_libraries})
    target_compile_definitions(${target} PRIVATE
        EMBLOR_LIBRARY="$<TARGET_FILE:emblor>"
        OTHER_EMBLOR_LIBRARY="$<TARGET_FILE:other_emblor>"
        BAD_LOGO_EMBLOR_LIBRARY="$<TARGET_FILE:bad_logo_emblor>"
        NO_CLASS_OBJECT_LIBRARY="$<TARGET_FILE:broken_emblor_no_class_object>"
        CLASS_NOT_AVAILABLE_LIBRARY="$<TARGET_FILE:broken_emblor_class_not_available>"
        NULL_CLASS_OBJECT_LIBRARY="$<TARGET_FILE:broken_emblor_null_class_object>"
        FACTORY_FAILS_LIBRARY="$<TARGET_FILE:broken_emblor_factory_fails>")
endforeach()
