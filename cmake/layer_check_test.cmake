cmake_minimum_required(VERSION 3.25)
# The layer check on small trees of one file each: every case names the file, the include it holds
# and whether the check must refuse it. Run with -DCHECK=<layer_check.cmake> -DWORK=<scratch folder>.
set(cases
  # a file                              its include                      refused
  "src/router/search.cc|router/astar.h|no"
  "src/router/search.cc|model/hooks.h|no"
  "src/router/search.cc|dsn/sexpr.h|yes"              # siblings
  "src/model/hooks.cc|router/astar.h|yes"             # upwards
  "src/router/search.cc|testing/test_run.h|yes"       # the core never includes the test kit
  "src/cli/route.cc|testing/cli_run.h|yes"
  "src/app/worker.h|testing/fake_shell.h|yes"
  "src/model/hooks_test.cc|testing/test_run.h|no"     # tests may
  "src/model/hooks_test.cc|dsn/open_design.h|no"
  "src/model/hooks_test.cc|router/astar.h|yes"        # but not upwards otherwise
  "src/model/hooks_bench.cc|testing/collides_in_full.h|no"
  "src/router/latest.cc|testing/test_run.h|yes"       # a name ending in 'test' is no test
  "src/router/astar_test_boards.h|testing/test_run.h|yes"
  "src/testing/cli_run.h|cli/cli.h|no"                # the kit may include every layer
  "src/testing/fakes.h|desktop/desktop_window.h|no"
  "src/testing/fakes.h|ui/dist.h|yes"
  "bench/astar_bench.cc|testing/session_check.h|no"
  "bench/astar_bench.cc|run/run_end.h|no"
  "bench/astar_bench.cc|cli/cli.h|yes"
  "bench/astar_bench.cc|heap_counter.h|no"            # a file beside it
  "fuzz/dsn_reader_fuzz.cc|dsn/dsn_reader.h|no"
  "fuzz/dsn_reader_fuzz.cc|router/astar.h|yes"
  "src/extra/thing.cc|util/error.h|yes"               # a folder that is no layer
  "src/router/search.cc|../testing/test_run.h|yes"    # climbing out of the folder
)
set(failed "")
set(index 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  list(GET parts 2 refused)
  math(EXPR index "${index} + 1")
  set(root "${WORK}/case${index}")
  file(REMOVE_RECURSE "${root}")
  # Indented and inside a condition, as a platform's include may stand.
  file(WRITE "${root}/${file}" "#include <vector>\n#if 1\n  #  include \"${include}\"\n#endif\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${root}")
  if(refused STREQUAL "yes")
    string(FIND "${out}" "${file}: " at)
    if(code EQUAL 0 OR at EQUAL -1)
      string(APPEND failed "${file} including ${include} was not refused:\n${out}\n")
    endif()
  elseif(NOT code EQUAL 0)
    string(APPEND failed "${file} including ${include} was refused:\n${out}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
message(STATUS "The layer check refuses what it must in ${index} cases")
