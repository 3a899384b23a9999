# Portable: built for Windows and for Linux (packing tool, sanitizers, fuzzers).
set(MSISTUB_LAUNCHER_PORTABLE_SOURCES src/launcher/command_line.cpp src/launcher/log_place.cpp
  src/launcher/extract_command.cpp)
# Windows only.
set(MSISTUB_LAUNCHER_WINDOWS_SOURCES src/launcher/common_controls_loader.cpp src/launcher/main_sequence.cpp
  src/launcher/launcher_texts_loader.cpp src/launcher/run_report.cpp src/launcher/run_outcome.cpp
  src/launcher/extraction_run.cpp)
