// hold-file.exe PATH READY RELEASE: opens PATH as a setup run opens a file it
// is writing (write access, shared for reading only, made anew), writes some
// bytes, creates the file READY, and keeps PATH open until the file RELEASE
// exists (or two minutes have passed). Stands for another run at work on the
// same product folder.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    HANDLE held = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(held, "partial", 7, &written, nullptr);
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 4;
    CloseHandle(ready);
    for (int i = 0; i < 1200 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    CloseHandle(held);
    return 0;
}
