# What the tests run as cmake -P scripts share: their own work folder,
# emptied first, and run(), a command that must succeed.

# Each run starts from an empty work folder of its own (DIR, which must lie
# in the build under tests/UNDER): whatever an earlier run left there,
# finished, failed or cut short, is gone before anything is built.
function(fresh_work_folder dir under)
  if(NOT IS_ABSOLUTE "${dir}" OR NOT dir MATCHES "/tests/${under}/[^/]+$")
    message(FATAL_ERROR "WORK_DIR should be this test's own folder under tests/${under} of the build: \"${dir}\"")
  endif()
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(GLOB left LIST_DIRECTORIES true ${dir}/*)
  if(left)
    message(FATAL_ERROR "the work folder ${dir} could not be emptied: ${left}")
  endif()
endfunction()

# Runs the command; stops the test with its output if it fails, and leaves
# that output in out otherwise.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
