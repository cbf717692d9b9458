# tree-sitter, the parsing library behind the code compressor: its C runtime
# and the grammars of the eight supported languages, compiled from the source
# distributions of their Python packages into one static library,
# `brevault_tree_sitter`.
#
# pip fetches the source archives into the build directory the first time the
# project is configured; later configures find them there and fetch nothing.
#
# Every grammar is pinned at ABI 14, the newest the pinned runtime reads. The
# grammar archives do not carry the `tree_sitter/*.h` headers their sources
# include, so those come from the runtime's own copies.

set(BREVAULT_TREE_SITTER_RUNTIME "tree-sitter==0.24.0")
# Each entry: package==version, then the grammar's folder inside the archive
# ("." when its sources sit at the top).
set(BREVAULT_TREE_SITTER_GRAMMARS
  "tree-sitter-python==0.23.6|."
  "tree-sitter-javascript==0.23.1|."
  "tree-sitter-typescript==0.23.2|typescript"
  "tree-sitter-go==0.23.4|."
  "tree-sitter-rust==0.23.2|."
  "tree-sitter-java==0.23.5|."
  "tree-sitter-c==0.23.4|."
  "tree-sitter-cpp==0.23.4|.")

set(BREVAULT_TREE_SITTER_DIR "${CMAKE_BINARY_DIR}/_deps/tree-sitter")
set(BREVAULT_TREE_SITTER_DOWNLOADS "${BREVAULT_TREE_SITTER_DIR}/downloads")
set(BREVAULT_TREE_SITTER_SOURCES "${BREVAULT_TREE_SITTER_DIR}/src")

# The command that runs pip: the interpreter the build found (under an
# isolated `pip install .` that is the build environment's), else python3
# from PATH. pip's isolated build environment hides the interpreter's own
# packages, pip among them, through PYTHONPATH; without it they are back.
function(brevault_find_pip out_var)
  find_program(BREVAULT_PYTHON3 NAMES python3 python)
  foreach(environment IN ITEMS "" "--unset=PYTHONPATH")
    foreach(interpreter IN ITEMS "${Python_EXECUTABLE}" "${BREVAULT_PYTHON3}")
      if(NOT interpreter)
        continue()
      endif()
      set(command "${interpreter}" -m pip)
      if(environment)
        set(command "${CMAKE_COMMAND}" -E env ${environment} ${command})
      endif()
      execute_process(COMMAND ${command} --version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        set(${out_var} "${command}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  message(FATAL_ERROR "tree-sitter: no Python interpreter with pip found to fetch the grammar sources")
endfunction()

# Sets `out_var` to the source archive of `requirement` (name==version) in the
# download folder, or to "" when it has not been fetched. Archive names spell
# the package name as given or with underscores, depending on the release.
function(brevault_tree_sitter_archive requirement out_var)
  string(REPLACE "==" ";" parts "${requirement}")
  list(GET parts 0 name)
  list(GET parts 1 version)
  string(REPLACE "-" "_" underscored "${name}")
  set(${out_var} "" PARENT_SCOPE)
  foreach(stem IN ITEMS "${name}" "${underscored}")
    set(archive "${BREVAULT_TREE_SITTER_DOWNLOADS}/${stem}-${version}.tar.gz")
    if(EXISTS "${archive}")
      set(${out_var} "${archive}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Fetches the archives not yet in the download folder, all in one pip run,
# and unpacks each one once. Sets `out_var` to the unpacked folders in the
# order of the requirements.
function(brevault_fetch_tree_sitter requirements out_var)
  set(missing "")
  foreach(requirement IN LISTS requirements)
    brevault_tree_sitter_archive("${requirement}" archive)
    if(NOT archive)
      list(APPEND missing "${requirement}")
    endif()
  endforeach()
  if(missing)
    brevault_find_pip(pip)
    message(STATUS "tree-sitter: fetching ${missing} with pip")
    execute_process(
      COMMAND ${pip} download --quiet --disable-pip-version-check
              --no-deps --no-binary :all: --dest "${BREVAULT_TREE_SITTER_DOWNLOADS}" ${missing}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "tree-sitter: pip could not download ${missing}")
    endif()
  endif()

  set(folders "")
  foreach(requirement IN LISTS requirements)
    brevault_tree_sitter_archive("${requirement}" archive)
    if(NOT archive)
      message(FATAL_ERROR "tree-sitter: pip did not leave a source archive for ${requirement}")
    endif()
    get_filename_component(archive_name "${archive}" NAME)
    string(REGEX REPLACE "\\.tar\\.gz$" "" folder_name "${archive_name}")
    set(folder "${BREVAULT_TREE_SITTER_SOURCES}/${folder_name}")
    # The stamp marks a complete unpack; an interrupted one is redone.
    if(NOT EXISTS "${folder}.unpacked")
      file(REMOVE_RECURSE "${folder}")
      file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${BREVAULT_TREE_SITTER_SOURCES}")
      file(TOUCH "${folder}.unpacked")
    endif()
    list(APPEND folders "${folder}")
  endforeach()
  set(${out_var} "${folders}" PARENT_SCOPE)
endfunction()

set(requirements "${BREVAULT_TREE_SITTER_RUNTIME}")
foreach(grammar IN LISTS BREVAULT_TREE_SITTER_GRAMMARS)
  string(REPLACE "|" ";" fields "${grammar}")
  list(GET fields 0 requirement)
  list(APPEND requirements "${requirement}")
endforeach()
brevault_fetch_tree_sitter("${requirements}" folders)
list(POP_FRONT folders runtime_folder)
set(runtime_lib "${runtime_folder}/tree_sitter/core/lib")

# The headers a grammar includes as "tree_sitter/*.h".
set(grammar_include "${BREVAULT_TREE_SITTER_DIR}/grammar-include")
foreach(header IN ITEMS parser.h alloc.h array.h ts_assert.h)
  configure_file("${runtime_lib}/src/${header}" "${grammar_include}/tree_sitter/${header}" COPYONLY)
endforeach()

# The TypeScript archive's scanner (`typescript/src/scanner.c`) only forwards
# to a shared header, `common/scanner.h`, that the archive lacks; the
# project's own version of that header goes where the scanner includes it
# from, and the archive's scanner is compiled as it is.
set(BREVAULT_TYPESCRIPT_SCANNER_HEADER
  "${CMAKE_CURRENT_SOURCE_DIR}/src/brevault_port/transforms/code_compressor/typescript_scanner.h")

set(grammar_sources "")
foreach(grammar folder IN ZIP_LISTS BREVAULT_TREE_SITTER_GRAMMARS folders)
  string(REPLACE "|" ";" fields "${grammar}")
  list(GET fields 1 subfolder)
  set(grammar_src "${folder}/${subfolder}/src")
  list(APPEND grammar_sources "${grammar_src}/parser.c")
  if(subfolder STREQUAL "typescript")
    configure_file("${BREVAULT_TYPESCRIPT_SCANNER_HEADER}" "${folder}/common/scanner.h" COPYONLY)
  endif()
  if(EXISTS "${grammar_src}/scanner.c")
    list(APPEND grammar_sources "${grammar_src}/scanner.c")
  endif()
endforeach()

add_library(brevault_tree_sitter STATIC
  "${runtime_lib}/src/lib.c"
  ${grammar_sources})
set_target_properties(brevault_tree_sitter PROPERTIES
  C_STANDARD 11
  C_STANDARD_REQUIRED ON
  C_VISIBILITY_PRESET hidden)
target_include_directories(brevault_tree_sitter
  PUBLIC "${runtime_lib}/include"
  PRIVATE "${runtime_lib}/src" "${grammar_include}")
# Keeps the runtime and grammar symbols out of the module's exports.
target_compile_definitions(brevault_tree_sitter PUBLIC TREE_SITTER_HIDE_SYMBOLS PRIVATE TREE_SITTER_HIDDEN_SYMBOLS)
# Optimised in every build type, so that Debug builds (the sanitizer runs)
# still parse at a usable speed. The warnings are the upstream sources' own.
target_compile_options(brevault_tree_sitter PRIVATE -O2 -w)
