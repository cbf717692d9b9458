# Sourced by the scripts that build or test: puts the virtual environment that
# scripts/setup.sh makes (making it first when it is missing) at the front of
# PATH, so that python, cmake, ninja and pytest are its own. A set-up that
# stopped half way (say, the network failed) left a venv without its tools:
# then set-up runs again.
venv_tools=(.venv/bin/python .venv/bin/cmake .venv/bin/ninja .venv/bin/pytest)
for tool in "${venv_tools[@]}"; do
  [[ -x $tool ]] || { bash scripts/setup.sh; break; }
done
unset venv_tools tool
export PATH="$PWD/.venv/bin:$PATH"
