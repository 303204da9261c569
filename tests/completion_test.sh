#!/usr/bin/env bash
# Loads the bash completion of simulator (the script given as $1) the way
# bash-completion does, completes command lines as bash would hand them
# over, and checks the candidates offered.
set -u
completion_script=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "skipped: bash-completion is not installed"
  exit 77
fi
# shellcheck disable=SC1090
source "$bash_completion" || exit 1
# shellcheck disable=SC1090
source "$completion_script" || exit 1

# Outside a real completion compopt only complains; what it would set is
# not looked at here.
compopt() { :; }

failures=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch data.csv other.csv
mkdir runs

# Completes the words given (the last one being completed, split as bash
# splits at "=") and checks that the candidates, sorted, are `expected`.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  # The line as typed: no blanks around a "=".
  COMP_LINE=""
  local word previous=""
  for word in "$@"; do
    if [[ -z "$COMP_LINE" || $word == "=" || $previous == "=" ]]; then
      COMP_LINE+=$word
    else
      COMP_LINE+=" $word"
    fi
    previous=$word
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _simulator simulator "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [[ "$got" != "$expected " ]]; then
    echo "completing '$*': got '$got', expected '$expected '"
    failures=$((failures + 1))
  fi
}

expect "--input=" simulator --in
expect "--quiet" simulator -j 2 --qu
expect "--directory=" simulator --di
expect "-C" simulator -C
expect "data.csv" simulator -i da
expect "data.csv" simulator --input = da
expect "- data.csv other.csv runs" simulator -i ""
expect "other.csv" simulator -q --output-x ot
expect "other.csv" simulator -z ot
expect "runs" simulator -C ""
expect "runs" simulator --directory = r
expect "" simulator --version ""
# Not an option: nothing, since an operand is an error.
expect "" simulator da

if ((failures > 0)); then
  echo "$failures completions wrong"
  exit 1
fi
echo "every completion as expected"
