// The loader's notifications on Windows: DllMain.
#include <windows.h>

#include "module/module_tables.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return qws::module::TheModule()(instance, reason, reserved) != 0 ? TRUE : FALSE;
}
