# Shared helpers for the project's CMake files.

# Links the engine with the built-in container of a game library.
function(tw_add_app name game_lib)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tw_engine ${game_lib})
endfunction()

# Builds a library several source files to one compiled unit (TW_UNITY): the
# standard and engine headers that every file includes are then read once a
# batch, which takes half or more of the compiler's time off the engine.
# A file with file-local names that meet another file's is marked
# SKIP_UNITY_BUILD_INCLUSION beside the target.
function(tw_unity target)
  if(TW_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
