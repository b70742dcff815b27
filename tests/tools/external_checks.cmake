# Tests whose judge is a tool outside this project, included by
# tests/CMakeLists.txt after the suites are defined.
#
# A file written by a gtest case (the fixture step, FIXTURES_SETUP) is read by
# a Python check (FIXTURES_REQUIRED): the JSON sample by Python's json module,
# the residual map by xml.etree and rsvg-convert. A check whose tool is
# missing fails with a line that names it; the checks carry the label
# needs-tools (`ctest -LE needs-tools` leaves them out).
if(Python3_FOUND AND TARGET datumfit_calibration_output_tests)
  set(work ${CMAKE_CURRENT_BINARY_DIR})
  add_test(NAME JsonTextSample
           COMMAND datumfit_calibration_output_tests --gtest_filter=JsonText.WritesSampleFile)
  add_test(NAME JsonTextParse
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_json_text.py
                   ${work}/json_text_sample.json)
  add_test(NAME ResidualMapSample
           COMMAND datumfit_calibration_output_tests --gtest_filter=ResidualMap.WritesFixtureFile)
  add_test(NAME ResidualMapCheck
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_residual_map.py
                   ${work}/residual_map.svg ${work}/residual_map_points.json ${work}/residual_map.png)
  set_tests_properties(JsonTextSample PROPERTIES FIXTURES_SETUP json_text_sample LABELS calibration_output)
  set_tests_properties(JsonTextParse PROPERTIES FIXTURES_REQUIRED json_text_sample
                       LABELS "calibration_output;needs-tools")
  set_tests_properties(ResidualMapSample PROPERTIES FIXTURES_SETUP residual_map_sample LABELS calibration_output)
  set_tests_properties(ResidualMapCheck PROPERTIES FIXTURES_REQUIRED residual_map_sample
                       LABELS "calibration_output;needs-tools")
endif()

# The --json runs of the built program (JsonOutput.WritesRuns) parsed by
# Python's json module and checked against the text output of the same runs;
# then the map of the plotted run through the residual map's check.
if(Python3_FOUND AND TARGET datumfit_e2e_tests)
  set(runs ${CMAKE_CURRENT_BINARY_DIR}/json_output)
  add_test(NAME JsonOutputRuns COMMAND datumfit_e2e_tests --gtest_filter=JsonOutput.WritesRuns)
  add_test(NAME JsonOutputCheck
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_json_output.py ${runs})
  add_test(NAME JsonMapCheck
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_residual_map.py
                   ${runs}/points_best.svg ${runs}/points_best_map.json ${runs}/points_best.png)
  set_tests_properties(JsonOutputRuns PROPERTIES FIXTURES_SETUP json_output_runs LABELS e2e)
  set_tests_properties(JsonOutputCheck PROPERTIES FIXTURES_REQUIRED json_output_runs
                       FIXTURES_SETUP json_output_map LABELS "e2e;needs-tools")
  set_tests_properties(JsonMapCheck PROPERTIES FIXTURES_REQUIRED "json_output_runs;json_output_map"
                       LABELS "e2e;needs-tools")
endif()

# The Debian package test runs cpack on this build tree.
if(TARGET datumfit_package_tests)
  target_compile_definitions(datumfit_package_tests PRIVATE
    DATUMFIT_CPACK="${CMAKE_CPACK_COMMAND}"
    DATUMFIT_BUILD_DIR="${PROJECT_BINARY_DIR}")
endif()
