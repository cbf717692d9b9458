# Sourced by the scripts that build or test: puts the virtual environment that
# scripts/setup.sh makes (making it first when it is missing) at the front of
# PATH, so that python, cmake, ninja and pytest are its own.
[[ -x .venv/bin/python ]] || bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"
