set(MSISTUB_CORE_PORTABLE_SOURCES src/core/status.cpp src/core/launcher_texts.cpp src/core/run_log.cpp)
set(MSISTUB_CORE_WINDOWS_SOURCES src/core/error_text.cpp)
