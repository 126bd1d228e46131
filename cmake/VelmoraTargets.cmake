# Every folder under src/ is one static library named velmora_<folder>; its
# sources are the folder's .cpp files, so adding a class needs no list edit.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(velmora_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(velmora_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(velmora_${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(velmora_${name} ${scope} ${ARG_DEPS})
endfunction()

# Tests mirror the source tree: tests/<folder>/ becomes the executable
# <folder>_tests, registered with CTest case by case and labelled with the
# folder's name. TIMEOUT (seconds) and PROCESSORS apply to every case.
# Two kinds of case get a label of their own instead, so a run can pick or
# skip them (`ctest -L browser`, `-LE browser`): "browser-<folder>" for the
# cases that drive a real Chromium (BROWSER, a gtest filter of their suites;
# they may take BROWSER_TIMEOUT and count BROWSER_PROCESSORS) and
# "stress-<folder>" for the cross-thread stress cases (suites named
# *ThreadStress*), which the ThreadSanitizer run takes. A label is one word:
# CTest's test discovery cannot carry a list.
function(velmora_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS;BROWSER;BROWSER_TIMEOUT;BROWSER_PROCESSORS" "DEPS"
                        ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} velmora_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set(limits "")
  if(ARG_TIMEOUT)
    list(APPEND limits TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_PROCESSORS)
    list(APPEND limits PROCESSORS ${ARG_PROCESSORS})
  endif()
  set(stress "*ThreadStress*")
  set(others "-${stress}")
  if(ARG_BROWSER)
    set(browser_properties LABELS browser-${name})
    if(ARG_BROWSER_TIMEOUT)
      list(APPEND browser_properties TIMEOUT ${ARG_BROWSER_TIMEOUT})
    endif()
    if(ARG_BROWSER_PROCESSORS)
      list(APPEND browser_properties PROCESSORS ${ARG_BROWSER_PROCESSORS})
    endif()
    gtest_discover_tests(${name}_tests TEST_FILTER "${ARG_BROWSER}" DISCOVERY_TIMEOUT 60
                         PROPERTIES ${browser_properties})
    set(others "${others}:${ARG_BROWSER}")
  endif()
  gtest_discover_tests(${name}_tests TEST_FILTER "${stress}" DISCOVERY_TIMEOUT 60
                       PROPERTIES ${limits} LABELS stress-${name})
  gtest_discover_tests(${name}_tests TEST_FILTER "${others}" DISCOVERY_TIMEOUT 60
                       PROPERTIES ${limits} LABELS ${name})
endfunction()
