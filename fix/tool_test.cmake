# Runs the real zemvo-fix (through the emulator in the cross build) and checks its output and exit codes.
# -DFIX=<exe> -DEMULATOR=<emulator or empty> -DSOURCE_DIR=<fix folder> -DWORK_DIR=<scratch folder>

function(runFix)
  cmake_parse_arguments(ARG "" "INPUT" "" ${ARGN})
  set(extra "")
  if(ARG_INPUT)
    set(extra INPUT_FILE ${ARG_INPUT})
  endif()
  execute_process(COMMAND ${EMULATOR} ${FIX} ${ARG_UNPARSED_ARGUMENTS} ${extra}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect condition message)
  if(NOT ${condition})
    message(FATAL_ERROR "${message}\nexit: ${rc}\nstdout: [${out}]\nstderr: [${err}]")
  endif()
endfunction()

function(expectFound haystack needle message)
  string(FIND "${haystack}" "${needle}" at)
  if(at LESS 0)
    expect(FALSE "${message}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
set(sample ${SOURCE_DIR}/test_sample.txt)
file(READ ${SOURCE_DIR}/test_sample.expected.txt expected)

# A file, standard input, and a file with a Cyrillic name give the same corrected text.
runFix(${sample})
string(COMPARE EQUAL "${out}" "${expected}" same)
expect(same "zemvo-fix FILE: unexpected output")
runFix(INPUT ${sample})
string(COMPARE EQUAL "${out}" "${expected}" same)
expect(same "zemvo-fix < FILE: unexpected output")
file(COPY_FILE ${sample} "${WORK_DIR}/пример.txt")
runFix("${WORK_DIR}/пример.txt")
string(COMPARE EQUAL "${out}" "${expected}" same)
expect(same "zemvo-fix with a Cyrillic file name: unexpected output")

# --explain: one line per word on standard error.
runFix(--explain ${sample})
string(COMPARE EQUAL "${out}" "${expected}" same)
expect(same "zemvo-fix --explain: unexpected output")
string(REGEX MATCH "ghbdtn,\t1\t[^\t\n]+\tпривет,\n" line "${err}")
expect(line "zemvo-fix --explain: no line for «ghbdtn,»")
string(REGEX MATCH "\nok\t0\t[^\t\n]+\tok\n" line "${err}")
expect(line "zemvo-fix --explain: no line for «ok»")

# Ill-formed UTF-8: a message naming the byte offset, a failure exit and nothing on standard output.
string(ASCII 195 lead)
file(WRITE ${WORK_DIR}/invalid.txt "ghbdtn ${lead}(\n")
runFix(${sample} ${WORK_DIR}/invalid.txt)
expect(rc "zemvo-fix: ill-formed UTF-8 gave exit 0")
expectFound("${err}" "invalid.txt: not valid UTF-8 at byte offset 7" "zemvo-fix: no byte offset for ill-formed UTF-8")
string(COMPARE EQUAL "${out}" "" empty)
expect(empty "zemvo-fix: output despite an ill-formed input")

# Standard input is corrected a line at a time: ill-formed UTF-8 there stops the output after the lines
# before it, with the offset counted from the start of the input.
file(WRITE ${WORK_DIR}/invalid-stdin.txt "ghbdtn\n${lead}(\nok\n")
runFix(INPUT ${WORK_DIR}/invalid-stdin.txt)
expect(rc "zemvo-fix < ill-formed UTF-8 gave exit 0")
expectFound("${err}" "standard input: not valid UTF-8 at byte offset 7" "zemvo-fix < ill-formed UTF-8: no byte offset")
string(COMPARE EQUAL "${out}" "привет\n" same)
expect(same "zemvo-fix < ill-formed UTF-8: the lines before it are not the only output")

# --only limits the conversions to one direction; the kept word is the next one's previous word.
runFix(--only ru ${sample})
string(REGEX MATCH "^привет, руддщ\r?\nмир\tцщкдв 3.5 ok" line "${out}")
expect(line "zemvo-fix --only ru: unexpected output")
runFix(--only=en ${sample})
string(REGEX MATCH "^ghbdtn, hello\r?\nvbh\tworld 3.5 ok" line "${out}")
expect(line "zemvo-fix --only=en: unexpected output")
runFix(--only xx ${sample})
if(NOT rc EQUAL 2)
  expect(FALSE "zemvo-fix --only xx: expected exit 2")
endif()

runFix(--version)
string(REGEX MATCH "^zemvo-fix [0-9]+\\.[0-9]+\\.[0-9]+\n$" line "${out}")
if(NOT rc EQUAL 0 OR NOT line)
  expect(FALSE "zemvo-fix --version: unexpected output")
endif()

runFix(${WORK_DIR}/does-not-exist.txt)
expect(rc "zemvo-fix: a missing file gave exit 0")

runFix(--help)
string(FIND "${out}" "Usage: zemvo-fix" at)
if(NOT rc EQUAL 0 OR at LESS 0)
  message(FATAL_ERROR "zemvo-fix --help: exit ${rc}, output [${out}]")
endif()
