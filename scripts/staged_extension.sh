# Sourced by the sanitizer scripts: staged_extension DIR CMAKE_OPTION...
# configures and builds the extension in DIR with the given options and
# copies it beside the package's Python files into DIR/stage, the folder to
# put on PYTHONPATH so that the interpreter imports that build.
staged_extension() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" -DPython_EXECUTABLE="$(command -v python)" >/dev/null
  cmake --build "$dir"
  local stage=$dir/stage/tolvane_tool_compress_core
  rm -rf "$stage" && mkdir -p "$stage"
  cp python/tolvane_tool_compress_core/*.py python/tolvane_tool_compress_core/py.typed "$stage"/
  cp "$dir"/_native*.so "$stage"/
}
