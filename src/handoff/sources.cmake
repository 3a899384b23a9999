set(MSISTUB_HANDOFF_PORTABLE_SOURCES src/handoff/installer_command.cpp src/handoff/update_arguments.cpp)
set(MSISTUB_HANDOFF_WINDOWS_SOURCES
  src/handoff/find_installer.cpp
  src/handoff/launch_installer.cpp
  src/handoff/product_registration.cpp
  src/handoff/minor_update.cpp
  src/handoff/clean_up.cpp
  src/handoff/remove_folder_tree.cpp
  src/handoff/sweep_cached_packages.cpp)
